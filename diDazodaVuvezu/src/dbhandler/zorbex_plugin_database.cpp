/*
 * Keeps command texts in two SQLite tables: commands, keyed by ticket and position id, and
 * commands2, keyed by a hash of the text alone. The methods that reach the database take the
 * recursive db_lock_ first, so one can call another, or be called from initialize_db, while the
 * lock is held. They then open the file on demand through open_db and hand values over as bound
 * parameters, so quotes in a command cannot change the statement. Age is judged by the detected
 * text, on which stale_days deletes from commands.
 */
#include "diDazodaVuvezu/src/dbhandler/zorbex_plugin_database.h"

#include <strings.h>

#include <bits/hash_bytes.h>
#include <ctime>
#include <mutex>
#include <string>

#include "liball/std/log_qv.h"

namespace {

using text = zorbex_database::text;
using qv_sqlite::sql_params;

// Ticket and position id are kept as unsigned decimal texts.
std::string dec(uint64_t v) { return std::to_string(v); }

// Follows the word WHERE in three statements. Its placeholders take the ticket first and the
// position id second, so these two must come last in the bound values, in that order.
const char* const where_ticket = " ticket=? and positionid=? ";

}  // namespace

// The store name is fixed here and the plug-in flag is true, so createDBName falls back to the
// same name when it is given an empty one.
zorbex_plugin_database::zorbex_plugin_database(std::shared_ptr<qv_log> log, const text& env_folder, uint64_t n)
    : zorbex_database(text("metatrader"), std::move(log), env_folder, true, n) {}

// The seed must stay as it is: the hashes are stored, and another seed would make every row
// already in commands2 unfindable. The length is passed along, so zero bytes inside the text count
// too.
uint64_t zorbex_plugin_database::command_hash(const text& command) {
    return std::_Hash_bytes(command.data(), command.size(), 0xc70f6907UL);
}

bool zorbex_plugin_database::createTables() {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return true;
    // One transaction covers both tables, so either both are there afterwards or neither was
    // added. IF NOT EXISTS lets this run on every start without touching existing rows.
    beginTransaction();
    bool ok = createTable(
        text("CREATE TABLE IF NOT EXISTS [commands] ([ticket] VARCHAR(20) NOT NULL,[positionid] VARCHAR(20) NOT NULL,"
             "[command] VARCHAR(150),[detected] VARCHAR(25),[received] VARCHAR(25),[transid] VARCHAR(25),"
             "PRIMARY KEY (ticket, positionid))"));
    // A failure on the first table skips this one and leads to the rollback. An INTEGER primary
    // key in SQLite is a signed 64-bit number, which is why the hash is passed as int64_t.
    ok = ok && createTable(text("CREATE TABLE IF NOT EXISTS [commands2] ([hash]  INTEGER  UNIQUE NOT NULL PRIMARY "
                                "KEY,[command] VARCHAR(200),[detected] VARCHAR(25))"));
    if (ok) {
        commitTransaction();
    } else {
        rollbackTransaction();
        if (log) log->loga_v(1, __FILE__, "createTables", __LINE__, "Failed to create database tables");
    }
    return true;
}

// The hash is the primary key, so a second insert of the same hash is refused and gives false. The
// time is not bound: sql_now_ms is put into the statement as SQL and evaluated by SQLite.
bool zorbex_plugin_database::insert_plugin_command(int64_t hash, const text& command) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    return execute_bound(text(std::string("insert into commands2 (hash,command,detected) values(?,?,") +
                              qv_sqlite::sql_now_ms + ") "),
                         sql_params{hash, command}, false, true) == 0;
}

// Test and record in one step: the first call with a text stores it and answers false, and the
// next call with the same text finds its hash and answers true. An empty text counts as already
// known, so it is never stored.
bool zorbex_plugin_database::command_in_database(const text& command) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (command.empty() || !open_db()) return true;
    // Hashes of 2^63 and above turn negative here. Lookup and insert use the same converted value,
    // so they still meet on the same key.
    const int64_t hash = static_cast<int64_t>(command_hash(command));
    text found;
    if (select_single_str_bound(text("SELECT hash FROM commands2 WHERE hash=?"), sql_params{hash}, found) &&
        !found.empty())
        return true;
    insert_plugin_command(hash, command);
    return false;
}

bool zorbex_plugin_database::need_update_command(uint64_t, uint64_t, const text& command, bool) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (command.empty() || !open_db()) return true;
    // The hash of the text serves as both ticket and position id, which lets a text without ids of
    // its own fit the primary key of commands.
    const uint64_t hash = command_hash(command);
    text found;
    if (select_single_str_bound(text(std::string("SELECT ticket FROM commands WHERE") + where_ticket),
                                sql_params{dec(hash), dec(hash)}, found) &&
        !found.empty())
        return true;
    insert_command(hash, hash, command, text(), text());
    return true;
}

// A pair that already has a row is refused by the primary key and gives false;
// insert_or_update_command looks first to choose between insert and update.
bool zorbex_plugin_database::insert_command(uint64_t ticket, uint64_t position_id, const text& command,
                                            const text& detected, const text& transid) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    const int rc =
        execute_bound(text("insert into commands (ticket,positionid,command,detected,transid) values(?,?,?,?,?) "),
                      sql_params{dec(ticket), dec(position_id), command, detected, transid}, false, false);
    if (rc != 0) auto_close(false);
    return rc == 0;
}

bool zorbex_plugin_database::update_command(uint64_t ticket, uint64_t position_id, const text& command,
                                            const text& detected, const text& transid) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    // The three new values are bound before the two keys because the SET placeholders come first
    // in the statement.
    const int rc =
        execute_bound(text(std::string("update commands  set command=?, detected=?, transid=? WHERE") + where_ticket),
                      sql_params{command, detected, transid, dec(ticket), dec(position_id)}, false, true);
    auto_close(false);
    return rc == 0;
}

bool zorbex_plugin_database::insert_or_update_command(uint64_t ticket, uint64_t position_id, const text& command,
                                                      const text& detected, const text& transid) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    text stored;
    // No row, or a failed lookup, leads to an insert. An existing row is rewritten only when the
    // command differs beyond letter case: with "BUY 1" stored, "buy 1" changes nothing, and the
    // row keeps its earlier detected and transid.
    if (!select_single_str_bound(text(std::string("SELECT lower(command) FROM commands WHERE") + where_ticket),
                                 sql_params{dec(ticket), dec(position_id)}, stored) ||
        stored.empty())
        insert_command(ticket, position_id, command, detected, transid);
    else if (::strcasecmp(stored.c_str(), command.c_str()) != 0)
        update_command(ticket, position_id, command, detected, transid);
    return true;
}

// Zero or negative days delete nothing and answer 0. Otherwise the answer is 1 when the delete
// ran, however many rows it removed. With days 30 the cutoff lies 2592000 seconds back.
int zorbex_plugin_database::stale_days(int days) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (days <= 0) return 0;
    // The cutoff is local time, the form the callers write into detected.
    std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    localtime_r(&cutoff, &tm);
    char when[32];
    // Fixed-width fields from year down to second make text order equal time order, so the plain
    // <= on detected works as a time comparison. A detected text in another layout would be
    // compared wrongly.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    return execute_bound(text("DELETE FROM COMMANDS WHERE detected <= ?"), sql_params{std::string(when)}, true, true) ==
                   0
               ? 1
               : 0;
}
