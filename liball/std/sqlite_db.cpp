/*
 * Runs SQL on one SQLite connection that is opened when first needed and may be closed again after
 * enough uses. execute and execute_bound go through exec_with, which opens the connection if
 * necessary, runs the text and records the outcome in last_result and last_error; auto_close then
 * decides whether to close. The object is its own re-entrant lock, so methods call each other
 * while holding it. Threaded queries are counted under a separate mutex, and the destructor waits
 * for that count to reach zero.
 */
#include "liball/std/sqlite_db.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "liball/std/file_qv.h"
#include "liball/std/log_qv.h"
#include "liball/std/sqlite_open_list.h"
#include "liball/std/sqlite_owner_link.h"
#include "liball/std/sqlite_statement.h"

namespace qv_sqlite {

namespace {
constexpr const char* log_source = "liball/std/sqlite_qv";
}  // namespace

// The unnamed parameters are ignored. An empty path leaves the connection closed; the result of an
// open made here is read through last_result_code or is_open.
db::db(const gtstring<char>& p, uint64_t, int32_t busy_ms, int32_t, int32_t, std::shared_ptr<qv_log> logger)
    : qv_uid::uidm_<int>(gtstring<char>("")),
      log(std::move(logger)),
      busy_timeout_ms(busy_ms),
      link(std::make_shared<owner_link>()) {
    link->owner = this;
    if (!p.empty()) open(p);
}

db::~db() {
    for (;;) {
        {
            // The count is read under its mutex, which is released before the sleep so that a
            // finishing query can count itself down.
            std::lock_guard g(query_mutex);
            if (threaded_queries <= 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    {
        // The link is cut before the connection closes, so a statement that outlives this object
        // finds no owner.
        std::unique_lock g(link->guard);
        link->owner = nullptr;
    }
    // The log is released only after cleanup, because close still writes a line to it.
    db::cleanup();
    log.reset();
}

void db::cleanup() {
    std::lock_guard<qv_mutex> g(*this);
    close();
}

// Formats into a small buffer first and falls back to the heap for longer text: 600 characters
// need a string of 601 for the terminator, which is then cut back to 600. A formatting error
// writes nothing.
void db::write_log(int level, const char* function, const char* format, ...) {
    if (!log) return;
    va_list ap;
    va_start(ap, format);
    char small[512];
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, ap2);
        text.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    if (n < 0) return;
    // The finished text is passed as an argument, not as the format, so a percent sign in a path
    // or in SQL is not interpreted.
    log->loga_v(level, log_source, function, 0, "%s", text.c_str());
}

// On an open connection an empty path or the current one changes nothing, and another path closes
// the old connection first. While closed, an empty p reopens the remembered path. The two unnamed
// parameters are ignored.
int db::open(const gtstring<char>& p, int32_t, int32_t) {
    std::lock_guard<qv_mutex> g(*this);
    if (handle) {
        if (p.empty()) return 0;
        if (p == path) return last_result;
        close();
    }
    last_result = 0;
    last_error = gtstring<char>("");
    closing_allowed = false;

    sqlite3* h = nullptr;
    int rc;
    // The marker may stand anywhere in the path. In that case path and file_name keep their
    // earlier values.
    const bool memory = p.str().find("#MEM#") != std::string::npos;
    if (memory) {
        rc = sqlite3_open(":memory:", &h);
        in_memory = true;
    } else {
        if (!p.empty()) {
            path = p;
            file_name = qv_file::file_part(p, false);
        }
        rc = sqlite3_open(path.c_str(), &h);
    }
    if (rc == SQLITE_OK) {
        // Set before any statement runs: open_on_demand then finds a handle and does not call open
        // again.
        handle = h;
        // The busy time-out comes first so that the first read of a locked file waits instead of failing.
        sqlite3_busy_timeout(handle, busy_timeout_ms);
        if (!memory) {
            in_memory = false;
            if (cached_user_version < 0) read_user_version();
        }
        std::string errors;
        for (const auto& statement : std::vector<gtstring<char>>(pragmas)) {
            int prc = execute(statement, false, true, 4);
            if (prc != 0) {
                if (!errors.empty()) errors += ", ";
                char buf[64];
                std::snprintf(buf, sizeof buf, "=%d", prc);
                errors += "pragma-error " + statement.str() + buf;
            }
        }
        if (!errors.empty()) write_log(1, "open", "+++ database [%s] opened; %s", path.c_str(), errors.c_str());
        else write_log(4, "open", "+++ database [%s] opened", path.c_str());
    } else {
        // SQLite usually hands back a handle even when opening fails, and it must be closed as
        // well.
        if (h) sqlite3_close(h);
        handle = nullptr;
        set_error("open", rc, gtstring<char>(""), gtstring<char>(""), true);
    }
    last_result = rc;
    if (rc == SQLITE_OK) last_error = gtstring<char>("");
    closing_allowed = true;
    if (rc == SQLITE_OK && handle) open_list::add(path);
    return last_result;
}

int db::auto_open() {
    std::lock_guard<qv_mutex> g(*this);
    if (handle) return last_result;
    return open(path);
}

// Answers 0 only when there is a usable handle; a missing handle with code 0 becomes 1. It reads
// handle without locking, so call it with the lock held, as exec_with and start_bulk_execute do.
int db::open_on_demand() {
    if (handle) return 0;
    int rc = open(path);
    return handle ? rc : (rc ? rc : 1);
}

int db::close() {
    std::lock_guard<qv_mutex> g(*this);
    if (!closing_allowed) return last_result;
    last_result = 0;
    last_error = gtstring<char>("");
    // Kept statements belong to this connection and have to be finalized before it closes.
    drop_kept();
    if (handle) {
        int rc = sqlite3_close_v2(handle);
        last_result = rc;
        if (rc != SQLITE_OK) set_error("close", rc, gtstring<char>("#"), gtstring<char>(""), true);
        // Cleared only after set_error, which for the message "#" reads the error text from this
        // handle.
        handle = nullptr;
        open_list::remove(path);
        if (rc != SQLITE_OK) write_log(1, "close", "--- database [%s] closed.  error code=%d", path.c_str(), rc);
        else write_log(4, "close", "--- database [%s] closed", path.c_str());
    }
    // Closing ends an open transaction, so the depth starts again from zero.
    transaction_depth = 0;
    return last_result;
}

bool db::is_open() const {
    std::lock_guard<const qv_mutex> g(*this);
    return handle != nullptr;
}

// Clears only the recorded result and error text; the connection and any transaction stay as they
// are.
void db::reset() {
    std::lock_guard<qv_mutex> g(*this);
    last_result = 0;
    last_error = gtstring<char>("");
}

bool db::in_transaction() const {
    std::lock_guard<const qv_mutex> g(*this);
    // SQLite switches autocommit off inside a transaction, so a BEGIN sent as plain SQL text
    // counts too, which transaction_depth would miss.
    return handle && sqlite3_get_autocommit(handle) == 0;
}

// Counts a use or closes the connection. With a limit of 20 the first 21 calls raise use_count to
// 21 and the 22nd finds 21 > 20 and closes; a negative limit closes only when forced.
int db::auto_close(bool force) {
    std::lock_guard<qv_mutex> g(*this);
    // The limit is atomic and can change at any time, so one reading serves all the comparisons.
    const int32_t limit = auto_close_limit;
    if (handle && (force || limit == 0 || (limit > 0 && use_count > limit))) {
        // Closing would roll back an open transaction or pull the connection from under a statement that is
        // still prepared: such a close waits for the first use after both are over. The kept statements go first
        // (they are only kept, nobody holds them).
        drop_kept();
        if (in_transaction() || link->live.load() > 0) {
            ++use_count;
            return last_result;
        }
        // An in-memory database would lose its contents on closing, so only its count restarts.
        if (!in_memory) close();
        use_count = 0;
    } else {
        ++use_count;
    }
    return last_result;
}

int db::execute(const gtstring<char>& sql, bool force_close, bool log_errors, int level) {
    std::lock_guard<qv_mutex> g(*this);
    last_result = 0;
    last_error = gtstring<char>("");
    int rc = execute_final(sql, "db::execute", nullptr, nullptr, log_errors, level);
    auto_close(force_close);
    // auto_close may have run close, which resets last_result, so the statement's own code is put
    // back.
    last_result = rc;
    return rc;
}

int db::execute_bound(const gtstring<char>& sql, const sql_params& params, bool force_close, bool log_errors,
                      int level) {
    std::lock_guard<qv_mutex> g(*this);
    last_result = 0;
    last_error = gtstring<char>("");
    int rc = exec_with(sql, &params, "db::execute", nullptr, nullptr, log_errors, level);
    auto_close(force_close);
    last_result = rc;
    return rc;
}

// Unlike execute, this does not call auto_close, so the connection stays open for what the caller
// does next. The text goes to sqlite3_exec and may hold several statements.
int db::execute_final(const gtstring<char>& sql, const char* caller, exec_callback callback, void* callback_arg,
                      bool log_errors, int level) {
    return exec_with(sql, nullptr, caller, callback, callback_arg, log_errors, level);
}

namespace {

// One statement with its parameters bound, stepped to the end; rows go to the callback in sqlite3_exec's form.
int run_prepared(sqlite3* handle, const std::string& sql, const sql_params& params, exec_callback callback,
                 void* callback_arg, std::string& message) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        message = sqlite3_errmsg(handle);
        return rc;
    }
    // Each exit after a successful prepare goes through here, so the statement is finalized once;
    // error messages are read before that.
    auto finish = [&](int code) {
        sqlite3_finalize(st);
        return code;
    };
    // SQLite prepares empty text or a lone comment successfully but gives no statement.
    if (!st) {
        message = "no statement";
        return SQLITE_MISUSE;
    }
    // Only white space and semicolons may follow the statement: "DELETE FROM t WHERE a=?; ;"
    // passes, while a second statement is refused before the first one runs.
    for (const char* t = tail; t && *t; ++t) {
        if (!std::isspace(static_cast<unsigned char>(*t)) && *t != ';') {
            message = "bound parameters take exactly one statement";
            return finish(SQLITE_MISUSE);
        }
    }
    // SQLite treats an unbound parameter as NULL, so two values for three markers are refused
    // instead of running with a silent NULL.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st)) {
        message = "the number of values does not match the statement's parameters";
        return finish(SQLITE_RANGE);
    }
    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, the vector from 0.
        const int idx = static_cast<int>(i) + 1;
        rc = bind_value(st, idx, params[i]);
        if (rc != SQLITE_OK) {
            message = sqlite3_errmsg(handle);
            return finish(rc);
        }
    }
    const int n = sqlite3_column_count(st);
    std::vector<std::string> texts;
    std::vector<char*> values, names;
    for (;;) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) break;
        // Without a callback the rows are still stepped through, so that the statement runs to its
        // end.
        if (!callback) continue;
        // Sized before the pointers are taken and not resized while they are in use. The next row
        // overwrites them, so a callback must copy what it wants to keep.
        texts.assign(n, std::string());
        values.assign(n, nullptr);
        names.assign(n, nullptr);
        for (int c = 0; c < n; ++c) {
            names[c] = const_cast<char*>(sqlite3_column_name(st, c));
            const auto* t = sqlite3_column_text(st, c);
            // A NULL column keeps a null pointer, which tells it apart from empty text.
            if (t) {
                texts[c].assign(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, c)));
                values[c] = texts[c].data();
            }
        }
        if (callback(callback_arg, n, values.data(), names.data()) != 0) {
            message = "query aborted";
            return finish(SQLITE_ABORT);
        }
    }
    if (rc == SQLITE_DONE) return finish(SQLITE_OK);
    message = sqlite3_errmsg(handle);
    return finish(rc);
}

}  // namespace

// The common path of bound and unbound execution. It answers -1 when no connection can be opened,
// otherwise SQLite's code, and leaves closing to the caller.
int db::exec_with(const gtstring<char>& sql, const sql_params* params, const char* caller, exec_callback callback,
                  void* callback_arg, bool log_errors, int level) {
    std::lock_guard<qv_mutex> g(*this);
    if (open_on_demand() != 0 || !handle) {
        set_error("execute_final", -1, gtstring<char>("no database"), sql, true);
        return -1;
    }
    std::string message;
    int rc;
    if (params) {
        rc = run_prepared(handle, sql.str(), *params, callback, callback_arg, message);
    } else {
        char* msg = nullptr;
        rc = sqlite3_exec(handle, sql.c_str(), callback, callback_arg, &msg);
        if (msg) {
            message = msg;
            // sqlite3_exec allocates the message, and SQLite's own function has to free it.
            sqlite3_free(msg);
        }
    }
    last_result = rc;
    if (rc != SQLITE_OK) {
        set_error("execute_final", rc, gtstring<char>(message), sql, log_errors);
    } else if (log) {
        // The statement only: bound values never reach the log, and literals are masked.
        write_log(level, "execute_final", "(%s),sql=%s", caller ? caller : "", sql_for_log(sql).c_str());
    }
    // Failed statements count as well; calls that found no database do not get this far.
    ++statements_run;
    return last_result;
}

int db::set_error(const char* function, int code, const gtstring<char>& message, const gtstring<char>& sql,
                  bool do_log) {
    std::lock_guard<qv_mutex> g(*this);
    last_result = code;
    // The message "#" asks SQLite for the text: from the connection while there is one, otherwise
    // the general text for the code.
    if (message == "#") last_error = gtstring<char>(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code));
    else last_error = message;
    // Codes from 100 up, such as SQLITE_ROW (100) and SQLITE_DONE (101), are recorded but not
    // logged.
    if (code != 0 && code <= 99 && do_log && log)
        write_log(1, "set_error", "error db=%s ,fn=%s code=%d: %s sql=%s", path.c_str(), function ? function : "", code,
                  last_error.c_str(), sql_for_log(sql).c_str());
    return code;
}

std::shared_ptr<sql_statement> db::request_statement() { return std::make_shared<sql_statement>(this); }

int db::read_user_version() {
    std::lock_guard<qv_mutex> g(*this);
    // A negative cache means not read yet; a failed read leaves it so, and the next call tries
    // again.
    if (cached_user_version < 0) {
        gtstring<char> text;
        if (select_single_str(gtstring<char>("PRAGMA user_version"), text, gtstring<char>(""), false))
            cached_user_version = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    }
    return cached_user_version;
}

int db::user_version() const {
    std::lock_guard<const qv_mutex> g(*this);
    return cached_user_version;
}

// Only raises the version, compared with the cached one: with 3 cached, 3 answers false without
// running SQL, and 4 is written and cached. A failed write also answers false, but is logged.
bool db::update_user_version(int version) {
    std::lock_guard<qv_mutex> g(*this);
    if (cached_user_version >= version) return false;
    char sql[64];
    std::snprintf(sql, sizeof sql, "PRAGMA user_version = %d", version);
    if (execute_final(gtstring<char>(sql), "db::update_user_version", nullptr, nullptr, true, 4) == 0) {
        cached_user_version = version;
        return true;
    }
    write_log(1, "update_user_version", "failed to update user version. code=%d", last_result);
    return false;
}

// Only stores the statement; it runs at the next open, in the order added, and answers the new
// length of the list.
int db::add_pragma(const gtstring<char>& statement) {
    std::lock_guard<qv_mutex> g(*this);
    pragmas.push_back(statement);
    return static_cast<int>(pragmas.size());
}

void db::clear_pragma() {
    std::lock_guard<qv_mutex> g(*this);
    pragmas.clear();
}

// Appends to the caller's list and answers its whole length, earlier entries included, whereas
// import_pragma replaces the stored list.
int db::export_pragma(std::vector<gtstring<char>>& list) const {
    std::lock_guard<const qv_mutex> g(*this);
    list.insert(list.end(), pragmas.begin(), pragmas.end());
    return static_cast<int>(list.size());
}

int db::import_pragma(const std::vector<gtstring<char>>& list) {
    std::lock_guard<qv_mutex> g(*this);
    pragmas = list;
    return static_cast<int>(pragmas.size());
}

bool db::pragma_synchronous(bool on) {
    std::lock_guard<qv_mutex> g(*this);
    return execute_final(gtstring<char>(on ? "PRAGMA synchronous = ON" : "PRAGMA synchronous = OFF"),
                         on ? "db::pragma_synchronous ON" : "db::pragma_synchronous OFF", nullptr, nullptr, true,
                         4) == 0;
}

bool db::pragma_journal_mode(const gtstring<char>& mode) {
    std::lock_guard<qv_mutex> g(*this);
    // SQLite keeps an in-memory database's journal in memory or off, so there is nothing to set
    // and this counts as success.
    if (in_memory) return true;
    return execute_final(gtstring<char>("PRAGMA journal_mode = ") + mode, "db::pragma_journal_mode", nullptr, nullptr,
                         true, 4) == 0;
}

bool db::pragma_page_size(int n) {
    std::lock_guard<qv_mutex> g(*this);
    // Values below 1 leave SQLite's setting alone and count as success.
    if (n < 1) return true;
    return execute_final(gtstring<char>("PRAGMA page_size = " + std::to_string(n)), "db::pragma_page_size", nullptr,
                         nullptr, true, 4) == 0;
}

bool db::pragma_cache_size(int n) {
    std::lock_guard<qv_mutex> g(*this);
    if (n < 1) return true;
    return execute_final(gtstring<char>("PRAGMA cache_size = " + std::to_string(n)), "db::pragma_cache_size", nullptr,
                         nullptr, true, 4) == 0;
}

int db::beginTransaction() {
    std::lock_guard<qv_mutex> g(*this);
    // The auto_close inside execute sees the transaction just begun and leaves the connection
    // open.
    int rc = execute(gtstring<char>("BEGIN TRANSACTION"), false, true, 4);
    if (rc == 0) ++transaction_depth;
    return rc;
}

int db::commitTransaction() {
    std::lock_guard<qv_mutex> g(*this);
    int rc = execute(gtstring<char>("COMMIT TRANSACTION"), false, true, 4);
    // With the transaction over, auto_close may have closed the connection and set the depth to 0
    // already; the check keeps it from reaching -1. A failed commit leaves the depth unchanged.
    if (rc == 0 && transaction_depth > 0) --transaction_depth;
    return rc;
}

int db::rollbackTransaction() {
    std::lock_guard<qv_mutex> g(*this);
    int rc = execute(gtstring<char>("ROLLBACK TRANSACTION"), false, true, 4);
    if (rc == 0 && transaction_depth > 0) --transaction_depth;
    return rc;
}

// Each call with true needs a later one with false, or the destructor waits forever. A surplus
// false leaves the count at 0.
int db::count_threaded_queries_running(bool up) {
    std::lock_guard g(query_mutex);
    if (up || threaded_queries > 0) threaded_queries += up ? 1 : -1;
    return threaded_queries;
}

int db::last_result_code() const {
    std::lock_guard<const qv_mutex> g(*this);
    return last_result;
}

// The getters answer copies made under the lock, so a result stays valid when another thread runs
// a statement.
gtstring<char> db::last_error_text() const {
    std::lock_guard<const qv_mutex> g(*this);
    return last_error;
}

gtstring<char> db::get_path() const {
    std::lock_guard<const qv_mutex> g(*this);
    return path;
}

gtstring<char> db::get_file_name() const {
    std::lock_guard<const qv_mutex> g(*this);
    return file_name;
}

bool db::is_in_memory() const {
    std::lock_guard<const qv_mutex> g(*this);
    return in_memory;
}

int32_t db::get_use_count() const {
    std::lock_guard<const qv_mutex> g(*this);
    return use_count;
}

int32_t db::get_transaction_depth() const {
    std::lock_guard<const qv_mutex> g(*this);
    return transaction_depth;
}

uint64_t db::get_statements_run() const {
    std::lock_guard<const qv_mutex> g(*this);
    return statements_run;
}

}  // namespace qv_sqlite
