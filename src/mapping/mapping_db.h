#pragma once
// The mapping store: the one SQLite file mappings.db with its mapping sets, rows, contracts, baskets and order
// defaults, and the in-memory caches that let copying an order run no statement.
//
// Contract for every operation:
// - Every value reaches SQLite as a bound parameter; statement texts hold only the program's own constants.
// - While the store is closed (before open, after close, after an open that failed) every operation answers its
//   empty value (false, 0, an empty text or list) and touches no file.
// - An operation of several statements runs in one transaction that holds the connection: a failed step rolls the
//   whole operation back and it answers its empty value.
// - A real number that is not finite (NaN, an infinity) is never stored: the operation answers 0 or false.
// - The cache lock is never held while a statement runs; the connection serialises the statements.
// - Failures are told by the answer alone; the store writes no log line of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/mapping/mapping_records.h"

namespace mapping {

class mapping_db {
public:
    mapping_db();
    ~mapping_db();
    mapping_db(const mapping_db&) = delete;
    mapping_db& operator=(const mapping_db&) = delete;

    // --- the store itself ---
    // Creates or brings forward the file at path (tables, added columns, indexes, schema_version, the nine
    // built-in order defaults); an open store is closed first. False with last_error() on failure.
    bool open(const std::string& path);
    void close();
    bool is_open() const;
    // The last problem of open or the last refusal of a change; kept until the next one.
    std::string last_error() const;
    // How long a statement waits for another connection's lock; applies at once and to later opens.
    void set_busy_timeout(int milliseconds);

    // The IB key: "conid:" and the conid when it is above 0, else symbol|sec_type|exchange|currency|expiry|strike|
    // right|multiplier with the strike in at most 10 significant digits. Compared byte for byte by its users.
    static std::string ib_key_of(const contract_row& contract);

    // --- the meta table ---
    std::string meta_get(const std::string& key);
    bool meta_set(const std::string& key, const std::string& value);

    // --- loads of one contract or basket; false (the record unchanged) when missing or unreadable ---
    bool contract_load(int64_t uid, contract_row& row);
    bool basket_load(int64_t id, basket_row& row);

    // Drops the cached answers that a change of this set can affect; 0 or less drops every cache.
    void cache_drop(int64_t set);
    // The most answers the resolution cache keeps (50,000 unless set); when full it is emptied with a main-log line.
    void set_cache_limit(size_t entries);

    // --- resolution ---
    // What the set maps the symbol to (compared by symbol_key; the oldest of rows that match alike answers). A set
    // or conid of 0 or less, an empty key or a closed store answer not found without a statement. Only definite
    // answers are cached: a row that could not be read, or whose contract or basket could not be, is asked again.
    resolved resolve(int64_t set, const std::string& symbol);
    // The same answer without a copy: the cache's own when it holds one (callers on the copy path ask per target).
    std::shared_ptr<const resolved> resolve_shared(int64_t set, const std::string& symbol);
    // The same for the row whose source contract has this conid.
    resolved resolve_conid(int64_t set, int64_t conid);
    // The order default of the first id that is not 0 (the second is not tried when the first is missing); cached.
    bool assigned_defaults(int64_t first, int64_t second, order_defaults& record);
    // The order default of the first id that is not 0, else the built-in one of the security type, else the
    // fallback default; not cached.
    order_defaults defaults_for(int64_t first, int64_t second, const std::string& sec_type);

    // --- connector-owned sets and templates (a connector is the pair source uid, target id) ---
    // The connector's own set, else the default set of the direction, else 0; cached (0 included).
    int64_t set_for_route(int64_t source, int32_t target, int32_t direction);
    int64_t set_for_route_uncached(int64_t source, int32_t target, int32_t direction);
    // Replaces the connector's own set by a copy of the template (its type and rows), named after the template with
    // " [route S->T]"; template 0 only deletes the connector's set and answers 0. 0 on failure, the old set kept.
    int64_t set_assign_to_route(int64_t template_set, int64_t source, int32_t target);
    // Hands a connector-owned set to another source; false when the set does not exist or that source already
    // owns a set for the target.
    bool set_reassign_owner(int64_t set, int64_t source);
    // Resolves every row of the set once into the cache; answers the number of rows with a symbol.
    int32_t preload_set(int64_t set);
    // True when the set has a template and their rows say different things.
    bool set_differs_from_template(int64_t set);
    // Replaces the set's rows by its template's in one transaction; false (the old rows kept) on failure.
    bool set_update_from_template(int64_t set);

    // --- contracts ---
    // The record's uid decides: 0 inserts (answers the new uid), else every column of that row is overwritten
    // (answers the uid, 0 when no row has it). 0 on failure.
    int64_t contract_save(const contract_row& row);
    // Every contract, by symbol.
    std::vector<contract_row> contracts();
    // The contract of that conid with the lowest uid.
    bool contract_by_conid(int64_t conid, contract_row& row);
    // Deletes the contract only when no mapping row (as target or source contract) and no basket leg names it.
    bool contract_delete_if_unused(int64_t uid);

    // --- mapping rows ---
    // The rows of one set, by symbol.
    std::vector<mapping_row> mappings(int64_t set);
    // id 0 inserts into set_id; any other id updates that row of set_id only (0 when the row is not in that set).
    // The IB key is computed from the target contract; the symbol is stored exactly as given. Answers the row's id,
    // 0 on failure (among others a target contract already in the set). Refused (last_error says so) when another
    // row of the set has the same symbol_key: resolution would keep answering with the older one. Only the oldest
    // of such rows that a file kept from before may still be updated, and only keeping its key.
    int64_t mapping_save(const mapping_row& row);
    bool mapping_delete(int64_t id);
    int64_t set_of_mapping(int64_t id);
    // The source symbols of kind-0 rows whose target contract has the conid, united with the target symbols of
    // rows whose source contract has it; sorted, each once. Empty on any failure.
    std::vector<std::string> mt_symbols_for_conid(int64_t conid);

    // --- mapping sets ---
    // A new empty set (an empty comment is stored as NULL); 0 when the name is taken or the insert fails.
    int64_t set_create(const std::string& name, const std::string& comment, int32_t type);
    // False when the name is taken or no set has the id.
    bool set_rename(int64_t id, const std::string& name);
    // Refused while the set has rows (last_error says so).
    bool set_retype(int64_t id, int32_t type);
    // A new own set with the source's type and rows; no comment, owner, template, default or hub mark.
    int64_t set_copy(int64_t source, const std::string& name);
    bool set_clear(int64_t id);
    // The set's rows, then the set; connectors that use it are not looked at.
    bool set_delete(int64_t id);
    // Sets without an owner first, then the connector-owned ones; each group by name in byte order.
    std::vector<set_row> sets();
    // Marks a set as received from a sending copier; an empty sender clears the mark.
    bool set_mark_hub(int64_t id, const std::string& sender, const std::string& name);
    bool set_is_hub(int64_t id);
    // The default set of a direction (set type), 0 when it has none.
    int64_t default_set_for(int32_t direction);
    // Makes the set the only default of the direction; set 0 leaves the direction without a default. False (and
    // the former default kept) when the set does not exist or a step fails.
    bool set_default_for(int64_t set, int32_t direction);
    // The default set of direction 3, made from the lowest-id set of type 3 or created as "Ident"; 0 on failure.
    int64_t ensure_ident_set();

    // --- baskets ---
    // The header and all legs (seq = position in the list) in one transaction; an update keeps the hub mark.
    // 0 when a step fails, the name is taken, the id names no basket or a leg's factor or size is not finite.
    int64_t basket_save(const basket_row& basket);
    // Refused while a kind-1 row targets the basket (last_error says so).
    bool basket_delete(int64_t id);
    // Every basket with its legs, by name.
    std::vector<basket_row> baskets();
    // The number of mapping rows that target the basket.
    int32_t basket_uses(int64_t id);
    bool basket_mark_hub(int64_t id, const std::string& sender, const std::string& name);
    bool basket_is_hub(int64_t id);

    // --- order defaults ---
    // Built-in defaults first, then the others; each group by name in byte order.
    std::vector<order_defaults> order_default_list();
    // id 0 inserts every field at once, any other id updates that row (0 when it does not exist). The hub mark is
    // never written. 0 on failure.
    int64_t order_default_save(const order_defaults& od);
    // Refused for a built-in default (last_error says so). Any other is deleted whatever its uses: the mapping rows
    // and basket legs that name it go back to no default in the same transaction.
    bool order_default_delete(int64_t id);
    // Mapping rows plus basket legs that name the default.
    int32_t order_default_uses(int64_t id);
    bool order_default_mark_hub(int64_t id, const std::string& sender, const std::string& name);
    bool order_default_is_hub(int64_t id);

    struct impl;

private:
    // resolve_shared, telling whether the answer is definite (cached, or read to its end).
    std::shared_ptr<const resolved> resolve_held(int64_t set, const std::string& symbol, bool& definite);
    // Saves copies of the rows as new rows of the set, oldest first and as they stand (rows alike that a file kept
    // from before are copied too, so the copy answers as the source does); false at the first that cannot be saved.
    bool copy_rows(const std::vector<mapping_row>& rows, int64_t set);

    std::unique_ptr<impl> d;
};

// The process-wide store, created closed on first use.
mapping_db& db();

// A source symbol as resolution compares it: blanks, tabs, line feeds and carriage returns cut at both ends, the
// ASCII letters in upper case, every other byte kept.
std::string symbol_key(const std::string& symbol);

// The fingerprint of a list of rows: one line per row (symbol, source_ref, target_kind, target_ref,
// target_symbol, conv_fac in 12 digits, invert, order_default_id, joined by 0x1F), sorted, each ended by "\n".
// Ids, sets and IB keys take no part, so two sets whose rows say the same thing have the same fingerprint.
std::string set_fingerprint(const std::vector<mapping_row>& rows);

}  // namespace mapping
