/*
 * Creates the four tables of the configuration database and adds columns that existing tables
 * lack. initialize_db sets the path, opens the file and calls createTables, which makes the tables
 * in one transaction and then runs ensure_columns. A new file needs that last step too: three
 * columns of routes and eight of mtinstance stand only in the upgrade list. The database lock is
 * recursive because these methods take it again while their caller holds it.
 */
#include <string>

#include "liball/std/log_qv.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"

namespace {

struct column_def {
    const char* name;
    const char* declaration;
};

// Puts tail before the closing parenthesis, so a tail must bring its own leading comma. Table t
// with a INTEGER and b FLOAT gives "CREATE TABLE IF NOT EXISTS [t] ([a] INTEGER,[b] FLOAT)". A
// table that already exists keeps its columns as they are, whatever this text says.
std::string create_statement(const char* table, std::initializer_list<column_def> columns, const char* tail = "") {
    std::string s = std::string("CREATE TABLE IF NOT EXISTS [") + table + "] (";
    bool first = true;
    for (const auto& c : columns) {
        if (!first) s += ',';
        first = false;
        // The brackets quote the name, so that a word of the SQL language, such as right in
        // ib_contract, can serve as a column.
        s += std::string("[") + c.name + "] " + c.declaration;
    }
    s += tail;
    s += ')';
    return s;
}

// The text is built at the first call and lives until the program ends, so the reference stays
// valid. A column added only here reaches new files but not existing ones; those need an entry in
// upgrade_list.
const std::string& create_mtinstance() {
    static const std::string s = create_statement("mtinstance", {{"uid", "INTEGER UNIQUE NOT NULL PRIMARY KEY"},
                                                                 {"location", "VARCHAR(200) NULL"},
                                                                 {"company", "VARCHAR(50) NULL"},
                                                                 {"account", "VARCHAR(50) NULL"},
                                                                 {"version", "INTEGER NULL"},
                                                                 {"visible", "BOOLEAN  NULL"},
                                                                 {"pos_magic", "VARCHAR(1000) NULL"},
                                                                 {"neg_magic", "VARCHAR(1000) NULL"},
                                                                 {"multiplier", "FLOAT  NULL"},
                                                                 {"ratio_mode", "INTEGER  NULL"},
                                                                 {"type", "INTEGER NULL"},
                                                                 {"name", "VARCHAR(50) NULL"},
                                                                 {"source_token", "VARCHAR(80) NULL"},
                                                                 {"active", "BOOLEAN NULL DEFAULT 1"},
                                                                 {"created", "TIMESTAMP  NULL"}});
    return s;
}

// The default of kind is 0 both here and in upgrade_list, so a row written without it reads the
// same in a new and an upgraded file.
const std::string& create_targets() {
    static const std::string s = create_statement("targets", {{"target_id", "INTEGER UNIQUE NOT NULL PRIMARY KEY"},
                                                              {"label", "VARCHAR(100) NULL"},
                                                              {"host", "VARCHAR(100) NULL"},
                                                              {"port", "INTEGER NULL"},
                                                              {"client_id", "INTEGER NULL"},
                                                              {"master_account", "VARCHAR(50) NULL"},
                                                              {"enabled", "BOOLEAN NULL"},
                                                              {"ap_enabled", "BOOLEAN NULL"},
                                                              {"ap_pct", "FLOAT NULL"},
                                                              {"ap_ref", "VARCHAR(50) NULL"},
                                                              {"ap_baseline", "FLOAT NULL"},
                                                              {"flatten_on_flat", "INTEGER NULL"},
                                                              {"list_mode", "INTEGER NULL"},
                                                              {"symbol_list", "VARCHAR(2000) NULL"},
                                                              {"symbol_blacklist", "VARCHAR(2000) NULL"},
                                                              {"kind", "INTEGER NULL DEFAULT 0"},
                                                              {"token", "VARCHAR(80) NULL"},
                                                              {"created", "TIMESTAMP NULL"}});
    return s;
}

// upgrade_list has no entry for this table, so it must declare every column that
// config_contract_table names, including created.
const std::string& create_ib_contract() {
    static const std::string s = create_statement("ib_contract", {{"uidc", "INTEGER UNIQUE NOT NULL PRIMARY KEY"},
                                                                  {"symbol", "VARCHAR(50) NULL"},
                                                                  {"local_symbol", "VARCHAR(50) NULL"},
                                                                  {"sec_type", "VARCHAR(10) NULL"},
                                                                  {"exchange", "VARCHAR(30) NULL"},
                                                                  {"primary_exchange", "VARCHAR(30) NULL"},
                                                                  {"valid_exchanges", "VARCHAR(500) NULL"},
                                                                  {"currency", "VARCHAR(10) NULL"},
                                                                  {"expiry", "VARCHAR(20) NULL"},
                                                                  {"strike", "FLOAT NULL"},
                                                                  {"right", "VARCHAR(10) NULL"},
                                                                  {"multiplier", "VARCHAR(20) NULL"},
                                                                  {"min_tick", "FLOAT NULL"},
                                                                  {"trading_class", "VARCHAR(50) NULL"},
                                                                  {"long_name", "VARCHAR(200) NULL"},
                                                                  {"trading_hours", "VARCHAR(500) NULL"},
                                                                  {"time_zone", "VARCHAR(50) NULL"},
                                                                  {"aliases", "VARCHAR(1000) NULL"},
                                                                  {"custom_field", "VARCHAR(1000) NULL"},
                                                                  {"db_deleted", "BOOLEAN NULL"},
                                                                  {"created", "TIMESTAMP NULL"}});
    return s;
}

// The key is the pair: a source can have many targets and a target many sources, but each pair has
// one row. The upsert in save_route relies on this constraint.
const std::string& create_routes() {
    static const std::string s = create_statement("routes",
                                                  {{"source_uid", "INTEGER NOT NULL"},
                                                   {"target_id", "INTEGER NOT NULL"},
                                                   {"enabled", "BOOLEAN NULL"},
                                                   {"multiplier", "FLOAT NULL"},
                                                   {"bal_armed", "BOOLEAN NULL"},
                                                   {"alloc_type", "INTEGER NULL"},
                                                   {"alloc_name", "VARCHAR(128) NULL"},
                                                   {"list_mode", "INTEGER NULL"},
                                                   {"symbol_list", "VARCHAR(2000) NULL"},
                                                   {"created", "TIMESTAMP NULL"},
                                                   {"mapping_set_id", "INTEGER NULL DEFAULT 0"},
                                                   {"ignore_sltp", "INTEGER NULL DEFAULT -1"},
                                                   {"positions_only", "INTEGER NULL DEFAULT -1"}},
                                                  ",PRIMARY KEY(source_uid, target_id)");
    return s;
}

// A column that a table must have. The three texts are pasted into an ALTER statement, so they
// must be constants of the program. SQLite cannot add a PRIMARY KEY or UNIQUE column this way, and
// a NOT NULL one needs a default other than NULL.
struct added_column {
    const char* table;
    const char* column;
    const char* declaration;
};

// Columns that later versions added; worked through at every opening, whatever the file's version.
constexpr added_column upgrade_list[] = {
    {"routes", "multiplier", "FLOAT NULL"},
    {"routes", "bal_armed", "BOOLEAN NULL"},
    {"routes", "alloc_type", "INTEGER NULL"},
    {"routes", "alloc_name", "VARCHAR(128) NULL"},
    {"routes", "alloc_method", "VARCHAR(32) NULL"},
    {"routes", "alloc_pct", "FLOAT NULL"},
    {"routes", "list_mode", "INTEGER NULL"},
    {"routes", "symbol_list", "VARCHAR(2000) NULL"},
    {"routes", "symbol_blacklist", "VARCHAR(2000) NULL"},
    {"routes", "mapping_set_id", "INTEGER NULL DEFAULT 0"},
    {"routes", "ignore_sltp", "INTEGER NULL DEFAULT -1"},
    {"routes", "positions_only", "INTEGER NULL DEFAULT -1"},
    {"targets", "ap_baseline", "FLOAT NULL"},
    {"targets", "flatten_on_flat", "INTEGER NULL DEFAULT -1"},
    {"targets", "list_mode", "INTEGER NULL"},
    {"targets", "symbol_list", "VARCHAR(2000) NULL"},
    {"targets", "kind", "INTEGER NULL DEFAULT 0"},
    {"targets", "token", "VARCHAR(80) NULL"},
    {"mtinstance", "source_token", "VARCHAR(80) NULL"},
    {"mtinstance", "active", "BOOLEAN NULL DEFAULT 1"},
    {"mtinstance", "source_kind", "INTEGER NULL DEFAULT 0"},
    {"mtinstance", "ib_host", "VARCHAR(64) NULL"},
    {"mtinstance", "ib_port", "INTEGER NULL"},
    {"mtinstance", "ib_client_id", "INTEGER NULL"},
    {"mtinstance", "ib_account", "VARCHAR(64) NULL"},
    {"mtinstance", "label", "VARCHAR(64) NULL"},
    {"mtinstance", "published", "BOOLEAN NULL DEFAULT 0"},
    {"mtinstance", "remote_key", "VARCHAR(600) NULL"},
};

}  // namespace

// Opens nothing; initialize_db names the file and opens it.
zorbex_config_database::zorbex_config_database(std::shared_ptr<qv_log> log)
    : zorbex_database(text(), std::move(log), text(), false, 0) {}

// Takes only main_log_lock_, so replacing the log does not have to wait for the database lock.
void zorbex_config_database::main_log(std::shared_ptr<qv_log> log) {
    std::lock_guard<std::mutex> g(main_log_lock_);
    main_log_ = std::move(log);
}

// Falls back to the base class's log while no main log is set. The pointer is returned by value,
// so the log stays alive for the caller even if another thread replaces it meanwhile.
std::shared_ptr<qv_log> zorbex_config_database::main_log() const {
    std::lock_guard<std::mutex> g(main_log_lock_);
    return main_log_ ? main_log_ : log;
}

// True means that the file was opened and the tables were committed. A column that could not be
// added is logged and does not change the answer.
bool zorbex_config_database::initialize_db(const text& file) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    {
        // names_lock_ is held just for the assignment. It is taken while db_lock_ is held, so code
        // that needs both must take them in this order to avoid a deadlock.
        std::lock_guard<std::recursive_mutex> n(names_lock_);
        path = file;
    }
    int rc = open_private();
    if (rc != 0 || !is_open()) {
        if (log)
            log->loga_v(1, __FILE__, "initialize_db", __LINE__, "failed to open database=%s code=%d", file.c_str(), rc);
        return false;
    }
    // The result is kept first so that auto_close runs after success and failure alike.
    bool ok = createTables();
    auto_close(false);
    return ok;
}

bool zorbex_config_database::createTables() {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    // From here on, each way out has to commit or roll back.
    if (beginTransaction() != 0) return false;
    read_user_version();
    bool ok = true;
    // The list holds addresses, which stay valid because each function returns a static string.
    for (const std::string* sql : {&create_mtinstance(), &create_targets(), &create_ib_contract(), &create_routes()}) {
        if (!createTable(text(*sql))) {
            ok = false;
            break;
        }
    }
    // The creates stand or fall together: if the third fails, tables newly made by the first two
    // are undone as well.
    if (!ok) {
        rollbackTransaction();
        return false;
    }
    // Reached only when all four creates succeeded, and placed before the commit so that the
    // version belongs to the same transaction as the tables.
    update_user_version(schema_version);
    // A commit refused because the database is busy leaves SQLite's transaction open, so it is
    // ended here.
    if (commitTransaction() != 0) {
        rollbackTransaction();
        return false;
    }
    // Runs after the commit, so a column that cannot be added does not undo the tables.
    ensure_columns();
    return true;
}

// Checks the tables themselves, entry by entry. A second run finds the columns present and changes
// nothing, and a run that was cut short is completed at the next opening.
void zorbex_config_database::ensure_columns() {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    const text count_sql("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2");
    for (const auto& c : upgrade_list) {
        text answer;
        select_single_str_bound(count_sql, {c.table, c.column}, answer);
        // Only a plain "0" leads to an ALTER. An empty answer does not prove that the column is
        // missing, so that entry is passed over.
        if (answer.str() != "0") continue;
        text alter;
        // SQLite cannot bind names or declarations, hence the formatted text, such as "ALTER TABLE
        // routes ADD COLUMN alloc_pct FLOAT NULL". Rows already stored read the declared default,
        // -1 for ignore_sltp, or NULL where none is declared, as for alloc_pct.
        alter.format_v("ALTER TABLE %s ADD COLUMN %s %s", c.table, c.column, c.declaration);
        bool added = createTable(alter);
        // The table is asked again, so success is reported only when the column can really be
        // seen.
        if (added) {
            text again;
            select_single_str_bound(count_sql, {c.table, c.column}, again);
            added = again.str() != "0";
        }
        // show is true because a successful upgrade is logged at level 3, which by itself does not
        // reach the live view.
        zorbex_log::printa(main_log(), added ? 3 : 1, text("ensure_columns"), true, "db upgrade: %s.%s %s", c.table,
                           c.column, added ? "added" : "COULD NOT BE ADDED - reading that table will fail");
    }
}

bool zorbex_config_database::open_for_read() { return open_db(); }

// An empty answer counts as no row, so the query should select something that is never empty text,
// such as a key column.
bool zorbex_config_database::row_exists(const char* sql, const qv_sqlite::sql_params& params) {
    text answer;
    select_single_str_bound(text(sql), params, answer);
    return !answer.empty();
}
