/*
 * Moves contracts between qv_ib_contract objects and their table rows. The column list, values_of
 * and the positions read in load_contracts share one order, so a new column has to be entered in
 * all three at the same place. Each operation takes the database lock before it opens the database
 * and reports failure when the opening fails. Loading normalizes some fields, so a contract that
 * is loaded and saved again can be stored with other text than before.
 */
#include "src/dbinterface/config_contract_table.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "diDazodaVuvezu/src/dbhandler/zorbex_database.h"
#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"
#include "src/contracts/contract_log.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/contracts/text_forms.h"

namespace {

// SQLite's step results: a row is ready, or the statement has run to its end.
constexpr int row = 100;
constexpr int done = 101;

// The columns after uidc, in the order of the table and of the statements below.
const char* const columns =
    "symbol,local_symbol,sec_type,exchange,primary_exchange,valid_exchanges,currency,expiry,strike,right,"
    "multiplier,min_tick,trading_class,long_name,trading_hours,time_zone,aliases,custom_field,db_deleted";

// Markers are bound by position, so these 19 values must follow the 19 names in columns exactly.
// An empty exchange is stored as SMART, the same default that loading applies.
qv_sqlite::sql_params values_of(qv_ib_contract& c) {
    return {c.symbol,
            c.local_symbol,
            c.sec_type(),
            c.exchange.empty() ? gtstring<char>("SMART") : c.exchange,
            c.primary_exchange,
            c.valid_exchanges(),
            c.currency,
            c.expiry,
            c.strike,
            c.right,
            c.multiplier,
            c.mintick(),
            c.trading_class,
            c.long_name,
            c.trading_hours,
            c.time_zone,
            c.aliases(),
            c.custom_field_to_db(),
            c.db_deleted ? 1 : 0};
}

}  // namespace

config_contract_table::config_contract_table(zorbex_database& database) : db(database) {}

int config_contract_table::load_contracts(std::vector<std::shared_ptr<qv_ib_contract>>& out) {
    std::lock_guard<std::recursive_mutex> hold(db.db_lock());
    if (!db.open_db()) return -1;
    std::string sql = std::string("SELECT uidc,") + columns + " FROM " + table + "  ORDER BY uidc";
    // A table that cannot be read answers -1, never a count: the take-over would mark itself done and the old
    // contracts would never be read again.
    const size_t before = out.size();
    // Cuts the list back to its earlier length, so the caller never sees a half-read table. The
    // error text is fetched before the database is closed.
    auto failed = [&](int rc) {
        db.set_error("load_contracts", rc, db.last_error_text(), sql, true);
        out.resize(before);
        db.auto_close(true);
        return -1;
    };
    auto st = db.select(sql);
    // When no statement or no result code is at hand, 1, SQLite's general error, is recorded.
    if (!st || !st->prepared()) return failed(st && st->last_result_code() != 0 ? st->last_result_code() : 1);
    for (;;) {
        int rc = st->step();
        if (rc == done) break;
        // Any other result, such as a busy database, discards the rows already read in this call.
        if (rc != row) return failed(rc);
        int64_t uid = st->int64(0);
        // Contract ids are positive 32-bit numbers; a row with any other key cannot name a contract.
        if (uid <= 0 || uid > INT32_MAX) continue;
        auto c = std::make_shared<qv_ib_contract>(static_cast<int32_t>(uid));
        c->symbol = st->text(1);
        c->local_symbol = upper_text(trimmed_blanks(st->text(2).str()));
        c->sec_type(st->text(3));
        std::string exchange = upper_text(st->text(4).str());
        c->exchange = exchange.empty() ? std::string("SMART") : exchange;
        c->primary_exchange = st->text(5);
        c->valid_exchanges(st->text(6));
        c->currency = st->text(7);
        c->SetExpiry(st->text(8));
        c->strike = st->dbl(9);
        c->right = st->text(10);
        c->multiplier = st->text(11);
        // strtod gives 0 for text without a number, so "", "abc" and "-5" all yield 1.0, while
        // "50" yields 50. The multiplier text itself is kept as stored.
        double m = std::strtod(c->multiplier.c_str(), nullptr);
        c->multiplier_value = m > 0 ? m : 1.0;
        c->mintick(st->dbl(12));
        c->trading_class = st->text(13);
        c->long_name = st->text(14);
        c->trading_hours = st->text(15);
        c->time_zone = st->text(16);
        c->aliases(st->text(17));
        c->custom_field_from_db(st->text(18));
        c->db_deleted = st->bol(19);
        out.push_back(std::move(c));
    }
    db.auto_close(true);
    // Entries that were in out before the call count too: two of them and three rows read give 5.
    return static_cast<int>(out.size());
}

// Looks for the row first and then chooses UPDATE or INSERT; the lock is held across both, so no
// other holder of it can add or delete the row in between.
bool config_contract_table::save_contract(std::shared_ptr<qv_ib_contract> contract) {
    if (!contract || contract->uidc <= 0) return false;
    std::lock_guard<std::recursive_mutex> hold(db.db_lock());
    if (!db.open_db()) return false;
    int32_t uid = contract->uidc;
    gtstring<char> found;
    bool exists =
        db.select_single_str_bound(std::string("SELECT uidc FROM ") + table + " WHERE uidc=?", {uid}, found) &&
        !found.empty();
    qv_sqlite::sql_params params = values_of(*contract);
    std::string sql;
    if (exists) {
        // Builds "symbol=?, local_symbol=?" and so on from the name list. The created column is
        // not in that list, so an update keeps its value.
        sql = std::string("update ") + table + "  set ";
        std::string names = columns;
        size_t start = 0;
        for (;;) {
            size_t comma = names.find(',', start);
            if (start != 0) sql += ", ";
            sql += names.substr(start, comma == std::string::npos ? std::string::npos : comma - start) + "=?";
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        sql += " WHERE uidc=?";
        // The WHERE marker is the last one, so uidc goes to the end here; the INSERT names it
        // first and puts it at the front.
        params.push_back(uid);
    } else {
        sql = std::string("insert into ") + table + " (uidc," + columns + ",created) values(?";
        // One marker per column value. The marker for uidc is already in the text, so uidc may
        // join params only after this loop.
        for (size_t i = 0; i < params.size(); ++i) sql += ",?";
        sql += std::string(",") + qv_sqlite::sql_now_ms + ") ";
        params.insert(params.begin(), uid);
    }
    bool ok = db.execute_bound(sql, params, true) == 0;
    if (!ok) contract_log::printa(1, "save_contract", true, "Contract store: saving contract %d failed", uid);
    return ok;
}

bool config_contract_table::delete_contract(int uidc) {
    if (uidc <= 0) return false;
    std::lock_guard<std::recursive_mutex> hold(db.db_lock());
    if (!db.open_db()) return false;
    // A DELETE that matches no row is a success in SQLite, so true does not prove that the
    // contract was stored.
    return db.execute_bound(std::string("DELETE FROM ") + table + " WHERE uidc=?", {uidc}, true) == 0;
}

bool config_contract_table::exec_contract_sql(const gtstring<char>& sql) {
    if (sql.empty()) return false;
    std::lock_guard<std::recursive_mutex> hold(db.db_lock());
    if (!db.open_db()) return false;
    return db.execute(sql, true) == 0;
}
