// The import of an older contract database into a mapping set.
#include "src/mapping/import_legacy.h"

#include "src/config/i18n.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <vector>

#include "src/mapping/import_text.h"
#include "src/mapping/mapping_db.h"
#include "src/mapping/mapping_sizing.h"

namespace mapping {
namespace {

// Columns are read by position: contract_of_row takes 0 to 15, the import loop takes 16 (ALIASES)
// and 17 (DELETED), so a change of order here must be made there as well. A source that lacks one
// of these columns fails at prepare, just like one without the table.
const char* const contract_query =
    "SELECT CONID,SYMBOL,SECTYPE,CURRENCY,EXCHANGE,MINTICK,EXPIRY,MULTIPLIER,[RIGHT],STRIKE,PRIMARY_EXCHANGE,"
    "TRADING_CLASS,TRADING_HOURS,LONG_NAME,TIMEZONEID,CUSTOM_FIELD,ALIASES,DELETED FROM contract";

// sqlite3_close refuses to close while a statement is still open, so a statement has to be
// destroyed before its handle; the import gets this by declaring the handle first.
struct close_db {
    void operator()(sqlite3* h) const { sqlite3_close(h); }
};
struct finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using db_handle = std::unique_ptr<sqlite3, close_db>;
using statement = std::unique_ptr<sqlite3_stmt, finalize>;

// Read-only, and defensive: the file comes from outside, so neither its schema's functions nor a write to the
// schema may run.
db_handle open_untrusted(const std::string& path) {
    sqlite3* h = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 usually hands out a handle even when it fails, so it is owned before the
    // result code is looked at and gets closed on both paths.
    db_handle db(h);
    if (rc != SQLITE_OK) return nullptr;
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return db;
}

// NULL becomes an empty string. The text is fetched before its byte count because fetching may
// convert the value, and the count must be that of the converted text.
std::string column_text(sqlite3_stmt* st, int i) {
    const auto* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}

// Leaves uid and local_symbol unset; the import loop fills them when the store already holds the
// contract.
contract_row contract_of_row(sqlite3_stmt* st) {
    contract_row c;
    c.conid = sqlite3_column_int64(st, 0);
    c.symbol = column_text(st, 1);
    c.sec_type = column_text(st, 2);
    c.currency = column_text(st, 3);
    c.exchange = column_text(st, 4);
    c.min_tick = sqlite3_column_double(st, 5);
    c.expiry = column_text(st, 6);
    c.multiplier = column_text(st, 7);
    c.right = column_text(st, 8);
    c.strike = sqlite3_column_double(st, 9);
    c.primary_exchange = column_text(st, 10);
    c.trading_class = column_text(st, 11);
    c.trading_hours = column_text(st, 12);
    c.long_name = column_text(st, 13);
    c.time_zone = column_text(st, 14);
    c.custom = column_text(st, 15);
    return c;
}

// The pieces of the list between ";" and ",", trimmed of blanks and tabs, empty ones dropped.
std::vector<std::string> aliases_of(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes list.size() so that the piece after the last separator is seen too. "ES;
    // NQ,," gives "ES" and "NQ": the empty pieces at 7 and 8 are dropped, then start becomes 9 and
    // the loop ends.
    while (start <= list.size()) {
        size_t end = list.find_first_of(";,", start);
        if (end == std::string::npos) end = list.size();
        const std::string piece = list.substr(start, end - start);
        const size_t first = piece.find_first_not_of(" \t");
        if (first != std::string::npos) out.push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return out;
}

// Returns 0 when the set could not be made. The path only goes into the text given to a new set; a
// set found by name is left as it is.
int64_t find_or_make_set(mapping_db& store, const std::string& name, const std::string& path) {
    for (const auto& s : store.sets())
        if (s.name == name) return s.id;
    return store.set_create(name, "imported from " + path, symbol_to_contract);
}

}  // namespace

import_result import_legacy_contract_db(mapping_db& store, const std::string& path, const std::string& set_name) {
    import_result out;
    if (!store.is_open()) {
        detail::say(out.error, out.error_tr, i18n::mark("the mapping store is not open"), {});
        return out;
    }
    const db_handle source = open_untrusted(path);
    if (!source) {
        detail::say(out.error, out.error_tr, i18n::mark("cannot open #1"), {path});
        return out;
    }
    // Done only after the source has opened, so a path that cannot be opened leaves no new set
    // behind. The later prepare can still fail with into_set already filled, so success is told by
    // the empty error, not by into_set.
    out.into_set = find_or_make_set(store, set_name, path);
    if (out.into_set == 0) {
        detail::say(out.error, out.error_tr, i18n::mark("cannot create the mapping set"), {});
        return out;
    }
    if (store.set_for_route(0, 0, 0) == 0) store.set_default_for(out.into_set, symbol_to_contract);

    // Both maps are loaded once and kept in step as the loop saves, so a contract listed twice in
    // the source finds the uid of its first save.
    std::map<std::string, int64_t> uid_by_key;
    for (const auto& c : store.contracts()) uid_by_key[mapping_db::ib_key_of(c)] = c.uid;
    // Whole rows are kept, not just ids, because the loop overwrites only some of their fields.
    std::map<std::string, mapping_row> row_by_alias;
    for (auto& r : store.mappings(out.into_set)) row_by_alias[r.symbol] = r;

    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(source.get(), contract_query, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        detail::say(out.error, out.error_tr, i18n::mark("the source has no `contract` table"), {});
        return out;
    }
    const statement st(raw);
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        contract_row c = contract_of_row(st.get());
        // Checked before the store is touched: a deleted contract is neither saved nor removed
        // from the store if it is there already.
        if (sqlite3_column_int(st.get(), 17) != 0) {
            ++out.deleted_skipped;
            continue;
        }
        const std::string key = mapping_db::ib_key_of(c);
        const auto known = uid_by_key.find(key);
        if (known != uid_by_key.end()) {
            c.uid = known->second;
            // The older file has no local symbol: the stored one stays.
            contract_row stored;
            if (store.contract_load(c.uid, stored)) c.local_symbol = stored.local_symbol;
        }
        c.uid = store.contract_save(c);
        // A contract the store refuses takes its aliases with it, since their rows would have no
        // uid to target.
        if (c.uid == 0) continue;
        uid_by_key[key] = c.uid;
        ++out.contracts_saved;

        const double factor = cf_shares_per_lot(c.custom);
        const auto aliases = aliases_of(column_text(st.get(), 16));
        if (aliases.empty()) ++out.without_alias;
        for (const auto& alias : aliases) {
            const auto held = row_by_alias.find(alias);
            // Starting from the held row keeps its id and the fields not assigned below; an alias
            // new to the set starts from a default row.
            mapping_row row = held != row_by_alias.end() ? held->second : mapping_row();
            row.set_id = out.into_set;
            row.symbol = alias;
            row.target_kind = target_contract;
            row.target_ref = c.uid;
            row.conv_fac = factor;
            if (store.mapping_save(row) == 0) continue;
            ++out.mappings_saved;
            row_by_alias[alias] = row;
        }
    }
    // Clears the set's cached resolutions and the cached route sets once, after the last row, so
    // lookups stop answering from before the import.
    store.cache_drop(out.into_set);
    return out;
}

}  // namespace mapping
