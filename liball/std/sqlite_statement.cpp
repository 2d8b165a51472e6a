/*
 * Wraps one prepared SQLite statement: add prepares it, the bind functions set its values, step
 * moves through the rows, and the readers take columns of the current row. Errors travel to the
 * connection through the shared link, whose guard is held while the connection is in use so that
 * it is not cut off midway. Locks are taken in the order statement, link, connection. Parameters
 * count from 1, columns from 0.
 */
#include "liball/std/sqlite_statement.h"

#include <sqlite3.h>

#include <mutex>
#include <shared_mutex>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_owner_link.h"

namespace qv_sqlite {

// Shares the link rather than the connection pointer. Without a connection the link is null, and
// add answers SQLITE_MISUSE.
sql_statement::sql_statement(db* o) : owner(o ? o->link : nullptr) {}

sql_statement::~sql_statement() { finalize(); }

void sql_statement::cleanup() { finalize(); }

// May be called repeatedly: only a call that finds a handle lowers the live count, matching the
// one increase in add. The returned code repeats the error of the last step; the statement is
// released either way.
int sql_statement::finalize() {
    std::lock_guard<qv_mutex> g(*this);
    int rc = 0;
    if (handle) {
        rc = sqlite3_finalize(handle);
        handle = nullptr;
        if (owner) --owner->live;
    }
    column_count = 0;
    return rc;
}

// Keeps the code in last_result even when there is no connection left to tell.
int sql_statement::report(const char* function, int code, const gtstring<char>& message, const gtstring<char>& sql) {
    last_result = code;
    if (!owner) return code;
    std::shared_lock g(owner->guard);
    if (owner->owner) owner->owner->set_error(function, code, message, sql, true);
    return code;
}

int sql_statement::set_error(const char* function, int code, const gtstring<char>& message, const gtstring<char>& sql,
                             bool log) {
    last_result = code;
    // Success stops here, so it does not overwrite the connection's last error.
    if (code == 0) return 0;
    if (!owner) return code;
    std::shared_lock g(owner->guard);
    if (!owner->owner) return code;
    owner->owner->set_error(function, code, message, sql, log);
    return last_result;
}

int sql_statement::add(const gtstring<char>& sql) {
    std::lock_guard<qv_mutex> g(*this);
    // Reusing the object releases its earlier statement first, so handle is not overwritten while
    // it still owns one.
    cleanup();
    if (!owner) {
        last_result = SQLITE_MISUSE;
        return last_result;
    }
    std::shared_lock link_guard(owner->guard);
    db* o = owner->owner;
    if (!o) {
        last_result = SQLITE_MISUSE;
        return last_result;
    }
    // The connection's lock keeps it from closing while the statement is prepared on it.
    std::lock_guard<qv_mutex> connection(*o);
    if (!o->handle) {
        last_result = SQLITE_MISUSE;
        // Calls the connection directly: report would lock the link guard a second time on this
        // thread, which std::shared_mutex does not allow.
        o->set_error("add", last_result, gtstring<char>(sqlite3_errstr(SQLITE_MISUSE)), sql, true);
        return last_result;
    }
    // Only the first statement of the text is prepared, as no tail pointer is asked for: "SELECT
    // 1; SELECT 2" runs just SELECT 1.
    last_result = sqlite3_prepare_v2(o->handle, sql.c_str(), static_cast<int>(sql.size()), &handle, nullptr);
    if (last_result != SQLITE_OK) {
        if (handle) sqlite3_finalize(handle);
        handle = nullptr;
        o->set_error("add", last_result, gtstring<char>("#"), sql, true);
        return last_result;
    }
    // An empty text or a lone comment prepares successfully to a null handle. It is not counted as
    // live, and a later step reports "no statement".
    if (handle) {
        ++owner->live;
        column_count = sqlite3_column_count(handle);
    }
    return last_result;
}

int sql_statement::step(bool wait) {
    if (wait) {
        lock();
        unlock();
    }
    if (!handle) return report("step", 1, gtstring<char>("no statement"), gtstring<char>(""));
    const int rc = sqlite3_step(handle);
    // Both are normal outcomes and leave last_result as it was.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
    last_result = rc;
    if (rc != SQLITE_OK) report("step", rc, gtstring<char>(""), gtstring<char>(""));
    return rc;
}

// Clears the stored code only. Going back to the first row is the work of rewind.
void sql_statement::reset() { last_result = 0; }

int sql_statement::param_bind(int index, const sql_value& v) {
    if (!handle) return report("param_bind", 1, gtstring<char>("no statement"), gtstring<char>(""));
    const int rc = bind_value(handle, index, v);
    if (rc != SQLITE_OK) return report("param_bind", rc, gtstring<char>("#"), gtstring<char>(sqlite3_sql(handle)));
    last_result = 0;
    return rc;
}

int sql_statement::param_bind_all(const sql_params& params) {
    if (!handle) return report("param_bind", 1, gtstring<char>("no statement"), gtstring<char>(""));
    // Checked before the first bind, so three values for two markers give SQLITE_RANGE with
    // nothing bound.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(handle))
        return report("param_bind", SQLITE_RANGE,
                      gtstring<char>("the number of values does not match the statement's parameters"),
                      gtstring<char>(sqlite3_sql(handle)));
    for (size_t i = 0; i < params.size(); ++i) {
        // Vector positions start at 0 and SQLite's parameters at 1, so params[0] goes to parameter
        // 1.
        const int rc = param_bind(static_cast<int>(i) + 1, params[i]);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

int sql_statement::param_count() { return handle ? sqlite3_bind_parameter_count(handle) : 0; }

// Makes the statement ready to run again with the same values; bindings survive a reset until
// clear_params sets them to NULL.
int sql_statement::rewind() {
    if (!handle) return report("rewind", 1, gtstring<char>("no statement"), gtstring<char>(""));
    // sqlite3_reset repeats the last step's error; the step has reported that already.
    sqlite3_reset(handle);
    last_result = 0;
    return SQLITE_OK;
}

int sql_statement::clear_params() {
    if (!handle) return report("clear_params", 1, gtstring<char>("no statement"), gtstring<char>(""));
    return sqlite3_clear_bindings(handle);
}

bool sql_statement::check_read(const char* function, int col) {
    if (!handle) {
        report(function, 1, gtstring<char>("no statement"), gtstring<char>(""));
        return false;
    }
    // column_count was taken when the statement was prepared: with 3 columns, 0 to 2 pass. Whether
    // a row is current is not tested, so value readers belong after a step that gave SQLITE_ROW.
    if (col < 0 || col >= column_count) {
        report(function, 1, gtstring<char>("invalid col"), gtstring<char>(""));
        return false;
    }
    return true;
}

// The value belongs to the statement and must not be used after the next step, rewind or finalize.
sqlite3_value* sql_statement::value(int col) {
    return check_read("value", col) ? sqlite3_column_value(handle, col) : nullptr;
}

namespace {
gtstring<char> column_as_text(sqlite3_stmt* st, int col) {
    const auto* t = sqlite3_column_text(st, col);
    if (!t) return gtstring<char>();
    // The length is asked for after the text, since converting to text can change it. Passing it
    // on keeps zero bytes inside the value.
    return gtstring<char>(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col)));
}
}  // namespace

// def stands in for a missing statement or a column out of range; a NULL value reads as empty text
// instead.
gtstring<char> sql_statement::text(int col, const gtstring<char>& def) {
    return check_read("text", col) ? column_as_text(handle, col) : def;
}

bool sql_statement::text(gtstring<char>& out, int col, const gtstring<char>& def) {
    if (!check_read("text", col)) {
        out = def;
        return false;
    }
    out = column_as_text(handle, col);
    return true;
}

// SQLite keeps the low 32 bits of a larger number, so 4294967297 reads as 1; use int64 for such
// columns.
int32_t sql_statement::int32(int col) { return check_read("int32", col) ? sqlite3_column_int(handle, col) : 0; }

int64_t sql_statement::int64(int col) { return check_read("int64", col) ? sqlite3_column_int64(handle, col) : 0; }

double sql_statement::dbl(int col) { return check_read("dbl", col) ? sqlite3_column_double(handle, col) : 0.0; }

// Only numbers above 0 are true: -1, NULL and the text "true", which converts to 0, all read as
// false.
bool sql_statement::bol(int col) { return check_read("bol", col) && sqlite3_column_int(handle, col) > 0; }

// 0 is none of SQLite's type codes, which run from 1 to 5, so it marks a failed read.
int sql_statement::type(int col) { return check_read("type", col) ? sqlite3_column_type(handle, col) : 0; }

sql_value::bytes sql_statement::blob(int col) {
    if (!check_read("blob", col)) return {};
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(handle, col));
    const int n = sqlite3_column_bytes(handle, col);
    // SQLite gives a null pointer for a blob of length zero as well as for NULL; both become an
    // empty vector.
    return p ? sql_value::bytes(p, p + n) : sql_value::bytes();
}

qv_date_time sql_statement::ctime(int col) {
    qv_date_time t;
    if (check_read("ctime", col)) t.parse_idx(column_as_text(handle, col), 20);
    return t;
}

gtstring<char> sql_statement::name(int col, const gtstring<char>& def) {
    if (!check_read("name", col)) return def;
    const char* n = sqlite3_column_name(handle, col);
    return n ? gtstring<char>(n) : def;
}

// Reads from the given statement, or from its own when none is given. Having neither gives an
// empty text without an error report.
gtstring<char> sql_statement::column_text(int col, sqlite3_stmt* statement) {
    sqlite3_stmt* st = statement ? statement : handle;
    return st ? column_as_text(st, col) : gtstring<char>();
}

bool sql_statement::column_text2(gtstring<char>& out, int col, sqlite3_stmt* statement) {
    sqlite3_stmt* st = statement ? statement : handle;
    // out keeps its old content here, while text with an out argument writes def on failure.
    if (!st) return false;
    out = column_as_text(st, col);
    return true;
}

gtstring<char> sql_statement::column_name(int col, sqlite3_stmt* statement) {
    sqlite3_stmt* st = statement ? statement : handle;
    const char* n = st ? sqlite3_column_name(st, col) : nullptr;
    return gtstring<char>(n);
}

}  // namespace qv_sqlite
