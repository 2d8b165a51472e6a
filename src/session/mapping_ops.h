#pragma once
// The operations behind the symbol-mapping page: they read the mapping store into page-ready records, check an edit
// before it reaches the store, refuse what came from a sending copier, ask before a change that reaches several
// connectors, and report every outcome in one `answer` with a title and a message in the caller's interface
// language.
//
// Contract for every operation:
// - No lock and no state of its own: any thread may run them, two at once. A check and the change it guards are not
//   atomic (another request may change the set in between); the store keeps its own data consistent.
// - Nothing throws to report an outcome; a store that is closed or fails gives code 1 (or an empty list, 0, false).
// - Ids that name nothing give empty lists, empty texts and code 1, never a change elsewhere.
// - Connector counts come from the running global state (none running: 0 connectors); the confirmation switch
//   "/Confirm/edit_shared_mapping" from the session's configuration (none: on).
#include <cstdint>
#include <string>
#include <vector>

#include "src/mapping/mapping_records.h"

namespace core::mapping_ops {

// The outcome of a changing operation. A fresh answer is "done" with zeros and empty texts.
struct answer {
    enum : int32_t { done = 0, failed = 1, refused = 2, question = 3 };
    int32_t code = done;
    int64_t id = 0;       // done: what was changed
    int32_t count = 0;    // question: connectors that use the set; bulk add: contracts added
    int32_t skipped = 0;  // bulk add: contracts not mapped
    std::string title;
    std::string message;
};

// One set as the page lists it.
struct set_view {
    int64_t id = 0;
    std::string name;
    std::string display;  // name, "  -  ", the type's tag, then the read-only and default marks
    int32_t count = 0;    // rows
    int32_t type = 0;
    bool is_template = false;  // no connector owns it
    bool modified = false;     // owned by a connector and its rows differ from its template's
    bool hub = false;          // received from a sending copier
    bool is_default = false;
    int32_t used_by = 0;  // connectors whose set this is
};

// One row of a set as the page shows it; the s_ fields come from the source contract (sets of type 2 and 3), the
// t_ fields from the target contract (sets of type 0 and 3, contract rows), each only when that contract loads.
struct row_view {
    int64_t id = 0;
    std::string symbol;
    bool is_basket = false;
    double conv_fac = 1.0;
    bool invert = false;
    int64_t source_ref = 0;
    int64_t target_ref = 0;
    std::string target_symbol;
    std::string source;  // the source contract's description (sets of type 2 and 3)
    std::string target;  // the target symbol, the basket's name or the target contract's description
    std::string s_symbol;
    std::string s_type;
    std::string s_curr;
    int64_t s_conid = 0;
    std::string t_local;
    std::string t_underlying;
    std::string t_type;
    std::string t_curr;
    std::string t_exchange;  // with " (primary exchange)" when there is one
    std::string t_expiry;
    std::string t_right;
    double t_strike = 0;
    int64_t t_conid = 0;
    int64_t order_default_id = 0;
    std::string order_default;
};

// One row as the operator entered it (texts already trimmed by the caller).
struct row_edit {
    std::string symbol;
    std::string target_symbol;
    int64_t source_ref = 0;
    int64_t target_ref = 0;  // contract uid, or basket id when is_basket
    bool is_basket = false;
    double conv_fac = 1.0;
    bool invert = false;
    int64_t order_default = 0;
};

// One possible target of a row: a contract or a basket.
struct target_choice {
    int64_t id = 0;
    bool is_basket = false;
    std::string text;
    int32_t legs = 0;
};

struct basket_view {
    int64_t id = 0;
    std::string name;
    int32_t kind = 0;  // 1: every leg trades the same contract
    int32_t legs = 0;
    bool in_use = false;  // some row of some set targets it
    bool hub = false;
};

// One leg of a basket, listed and handed back for saving (its id is not used when saving).
struct leg_view {
    int64_t id = 0;
    int64_t contract_uid = 0;
    std::string contract;
    bool action_is_buy = true;
    double conv_fac = 1.0;
    double default_size = 1.0;
    int64_t order_default_id = 0;
    std::string order_default;
};

// --- helpers ---
bool src_kind(int type);  // the source side is an IB contract (types 2, 3)
bool tgt_kind(int type);  // the target side is an IB contract or basket (types 0, 3)
// The set's type; 0 when no set has that id.
int set_direction_of(int64_t set);
// "SYMBOL TYPE @EXCHANGE CURRENCY EXPIRY" of the stored contract, or "<contract missing>".
std::string contract_desc(int64_t uid);
// The name of the order default; empty for 0 or an id not in the list.
std::string order_default_name(int64_t id);

// --- gates ---
// Code 2 for a set received from a sending copier, else done.
answer hub_gate(int64_t set);
// The hub gate's refusal, or code 3 when two or more connectors use the set, the change is not yet confirmed and
// the confirmation switch is on; else done.
answer change_gate(int64_t set, bool confirmed);

// --- sets ---
std::vector<set_view> sets();
int64_t set_add(const std::string& name, int type);
int64_t set_copy(int64_t set, const std::string& name);
answer set_rename(int64_t set, const std::string& name);
answer set_retype(int64_t set, int type, bool confirmed);
// Refused while a connector uses the set; a received set that nothing uses may be deleted.
answer set_delete(int64_t set);
// Makes the set the default of its own type's direction.
answer set_use_as_default(int64_t set);
answer set_update_from_template(int64_t set);

// --- rows ---
std::vector<row_view> rows(int64_t set);
// Every stored contract, then every basket.
std::vector<target_choice> targets();
// The first problem of the edit for a set of this type, or empty.
std::string row_invalid(int type, const row_edit& edit);
// row 0 adds a row (hub gate only); another id edits that row of this set (change gate). The set's type decides
// which fields are kept. In a contract-sourced set the row's symbol is the source contract's symbol (the edit's own
// only when that contract cannot be loaded). A row id of another set fails.
answer row_save(int64_t set, int64_t row, const row_edit& edit, bool confirmed);
answer row_delete(int64_t row, bool confirmed);

// --- baskets ---
std::vector<basket_view> baskets();
// Empty when the basket cannot be loaded.
std::vector<leg_view> basket_legs(int64_t basket);
// basket 0 creates one; another id renames and re-kinds it, keeping its legs and comment. Kind 1 or else 0.
answer basket_save(int64_t basket, const std::string& name, int kind);
// Refused while a row targets the basket; a received basket that nothing uses may be deleted.
answer basket_delete(int64_t basket);
std::string leg_invalid(const leg_view& leg);
// The first problem of the legs (each leg, then the basket's existence and its single-contract rule), or empty.
std::string legs_invalid(int64_t basket, const std::vector<leg_view>& legs);
// Replaces the basket's legs by the list, in order; does not check them (call legs_invalid first).
answer basket_legs_save(int64_t basket, const std::vector<leg_view>& legs);

// --- order defaults ---
std::vector<mapping::order_defaults> order_defaults();
// False (out untouched) when no order default has that id.
bool order_default_load(int64_t id, mapping::order_defaults& out);
answer order_default_save(const mapping::order_defaults& record);
// Refused for a received or a built-in default.
answer order_default_delete(int64_t id);

}  // namespace core::mapping_ops
