#pragma once
// The connector form of the setup page: a connector read into the form (defaults when the pair has none), the
// mapping direction of a pair and the mapping tables it may use, the check and the store of the form, the one-click
// switch of a source into or out of a Client Mode group, and the fixed texts of the matrix's dialogs. Core thread
// (the page calls them inside core::run_sync); the stores go through core::actions.
//
// The page's save: route_form_of, overwrite the received fields, drop a mapping_set_id that is not among
// mapping_choices(direction) to 0, route_form_problem, and only when that is empty save_route_form; a non-empty
// answer of save_route_form is a failed store (a server fault), never a refusal of the form.
#include <cstdint>
#include <string>
#include <vector>

namespace core::setup {

struct route_form {
    int64_t source = 0;  // signed source id
    int target = 0;
    bool exists = false;
    bool enabled = false;
    double multiplier = 1.0;
    bool bal_armed = false;
    double bal_factor = 0;  // always 0 when read
    int alloc_type = 0;     // 0 account, 1 FA group
    std::string alloc_name;
    std::string alloc_method;
    double alloc_pct = 0;
    int list_mode = 0;  // 0 none, 1 whitelist, 2 blacklist
    std::string whitelist;
    std::string blacklist;
    int ignore_sltp = -1;     // -1 house, 0 copy, 1 ignore
    int positions_only = -1;  // -1 house, 0 pending orders too, 1 positions only
    bool house_ignore_sltp = false;
    bool house_positions_only = false;
    int direction = 0;
    int64_t mapping_set_id = 0;
    std::string source_name;
    std::string target_name;
    bool group = false;  // the target is a Client Mode group
};

// One selectable mapping table.
struct set_choice {
    int64_t id = 0;  // 0: no table
    std::string name;
    int rows = 0;
    int users = 0;
};

// 0 symbol to contract, 1 symbol to symbol, 2 contract to symbol (IBKR source to a MetaTrader target), 3 contract to
// contract (IBKR source to a TWS/Gateway target).
int route_direction(long long source_id, int target_id);
route_form route_form_of(long long source_id, int target_id, const std::string& source_name,
                         const std::string& target_name);
// "<no mapping table>" first, then the tables of the direction.
std::vector<set_choice> mapping_choices(int direction);
// The refusal of the form; empty when it is acceptable. The multiplier must be a finite number above 0, and a
// received signal (a remote source) is never switched on into a Client Mode group (toggle_group's text).
std::string route_form_problem(const route_form& form);
// Normalises and stores the connector; empty when stored, else the refusal (a multiplier that is not a finite
// number, a received signal switched on into a group) or the failure text of a store that did not happen.
std::string save_route_form(const route_form& form);
// A click on a Client Mode group cell: 0 the target is no group (an ordinary cell), 1 switched or created, 2 refused
// with text (no such source; a received signal is never sent on; or the connector could not be stored).
int toggle_group(long long source_id, int target_id, std::string& text);

std::string all_connectors_off_question();
// The number of account protections; with one at least, the first one's switch, percentage and trailing flag.
int ap_all_seed(bool& on, double& pct, bool& trail);
std::string ap_none_text();

}  // namespace core::setup
