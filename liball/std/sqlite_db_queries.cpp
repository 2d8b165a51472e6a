// The row-returning queries of a connection.
#include <sqlite3.h>

#include <string>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_query_result.h"
#include "liball/std/sqlite_statement.h"

namespace qv_sqlite {

// Common start of the queries: wipes the previous result and error, then opens the connection if
// needed. The callers already hold the connection lock. On false the error is set and no statement
// may be prepared.
bool db::query_open(const char* function) {
    last_result = 0;
    last_error = gtstring<char>("");
    if (open_on_demand() != 0 || !handle) {
        set_error(function, 1, gtstring<char>("no database"), gtstring<char>(""), true);
        return false;
    }
    return true;
}

// Prepares the text and, when params is not null, binds the values. A null params means binding is
// skipped altogether, so no count of values is checked.
bool db::prepare_for_query(sql_statement& st, const char* function, const gtstring<char>& sql,
                           const sql_params* params) {
    int rc = st.add(sql);
    if (rc != 0) {
        set_error(function, rc, gtstring<char>("#"), sql, true);
        return false;
    }
    return !params || bind_for_query(st, function, sql, *params);
}

bool db::bind_for_query(sql_statement& st, const char* function, const gtstring<char>& sql, const sql_params& params) {
    const int rc = st.param_bind_all(params);
    if (rc == 0) return true;
    // param_bind_all has already reported to the connection; this second report keeps that message
    // and adds the query's function name and text.
    set_error(function, rc, last_error, sql, true);
    return false;
}

// The statement is returned even when preparing failed. The caller learns of it from step, which
// then reports "no statement" with code 1.
std::shared_ptr<sql_statement> db::select(const gtstring<char>& sql) {
    std::lock_guard<qv_mutex> g(*this);
    auto st = request_statement();
    if (query_open("select")) st->add(sql);
    return st;
}

std::shared_ptr<sql_statement> db::select_bound(const gtstring<char>& sql, const sql_params& params) {
    std::lock_guard<qv_mutex> g(*this);
    auto st = request_statement();
    // A statement whose values cannot be bound must not run with some of them missing.
    if (query_open("select") && st->add(sql) == 0 && st->param_bind_all(params) != 0) st->finalize();
    return st;
}

// Runs the query through a row callback. Without one, the rows go into result itself, following
// those it already counts: with rows at 3, the next row is stored as row 3. A caller who wants a
// fresh table resets result first.
int db::select_cb(query_result& result, exec_callback callback, void* argument) {
    std::lock_guard<qv_mutex> g(*this);
    last_result = 0;
    last_error = gtstring<char>("");
    result.running = true;
    if (!callback) {
        callback = &query_result::callback;
        argument = &result;
    }
    exec_with(result.sql, result.params.empty() ? nullptr : &result.params, "db::select", callback, argument, true, 4);
    result.completed();
    return last_result;
}

// Joins the rows into one text, written to out when given and otherwise to result.text. Rows (1,
// a) and (2, b) with tab and newline give "1\ta\n2\tb". Text already in the target is kept, and
// the first new row follows it after a row separator.
bool db::select_str(query_result& result, const gtstring<char>& column_separator, const gtstring<char>& row_separator,
                    bool force_close, gtstring<char>* out) {
    std::lock_guard<qv_mutex> g(*this);
    result.running = true;
    bool ok = false;
    auto st = request_statement();
    if (!query_open("select_str")) {
        result.error_code = 1;
        result.error_text = gtstring<char>("no database");
    } else if (!prepare_for_query(*st, "select_str", result.sql, result.params.empty() ? nullptr : &result.params)) {
        result.error_code = last_result;
        result.error_text = last_error;
    } else {
        const int n = st->columns();
        result.columns = n;
        std::string line;
        // One buffer serves all rows; 25 bytes a column is only a starting size, so 4 columns
        // reserve 100.
        line.reserve(static_cast<size_t>(n) * 25);
        int rc;
        while ((rc = st->step(true)) == SQLITE_ROW) {
            line.clear();
            for (int c = 0; c < n; ++c) {
                if (c > 0) line += column_separator.str();
                line += st->column_text(c).str();
            }
            std::string& target = out ? out->str() : result.text.str();
            if (!target.empty()) target += row_separator.str();
            target += line;
            ++result.rows;
        }
        if (rc == SQLITE_DONE) {
            ok = true;
        } else {
            // Rows read before the failure stay in the target and in result.rows; only the false
            // return and the error fields tell that the text is incomplete.
            result.error_code = rc;
            result.error_text = last_error;
        }
    }
    // Lets go of the shared pointer before auto_close, since SQLite refuses to close a connection
    // that still has prepared statements.
    st.reset();
    auto_close(force_close);
    result.completed();
    return ok;
}

bool db::select_str(gtstring<char>& out, const gtstring<char>& sql, const gtstring<char>& column_separator,
                    const gtstring<char>& row_separator, bool force_close) {
    // This result only carries the query. Its error fields vanish on return, so the caller has the
    // bool and the connection's own error.
    query_result result(sql);
    return select_str(result, column_separator, row_separator, force_close, &out);
}

bool db::select_data(query_result& result, bool, bool force_close) {
    std::lock_guard<qv_mutex> g(*this);
    result.running = true;
    result.reset(gtstring<char>());
    // reset has just cleared the flag, so it is set again. The empty text passed to reset leaves
    // result.sql in place for the query below.
    result.running = true;
    bool ok = false;
    if (!query_open("select_data")) {
        result.error_code = 1;
        result.error_text = gtstring<char>("no database");
    } else {
        const int rc = exec_with(result.sql, result.params.empty() ? nullptr : &result.params, "db::select_data",
                                 &query_result::callback, &result, true, 4);
        ok = rc == 0;
        if (!ok) {
            set_error("select_data", 1, gtstring<char>("#"), result.sql, true);
            result.error_code = rc;
            result.error_text = last_error;
        }
        auto_close(force_close);
    }
    result.completed();
    return ok;
}

// Reads the first row only, as column number to text. A query without rows also returns true and
// leaves row untouched, so a caller who must tell the two apart passes in an empty map.
bool db::select_row_impl(std::map<int, gtstring<char>>& row, const gtstring<char>& sql, const sql_params* params,
                         bool force_close) {
    std::lock_guard<qv_mutex> g(*this);
    bool ok = false;
    auto st = request_statement();
    if (query_open("select_row") && prepare_for_query(*st, "select_row", sql, params)) {
        const int rc = st->step(true);
        if (rc == SQLITE_ROW) {
            row.clear();
            for (int c = 0; c < st->columns(); ++c) row[c] = st->column_text(c);
            ok = true;
        } else if (rc == SQLITE_DONE) {
            ok = true;
        } else {
            set_error("select_row", rc, gtstring<char>("#"), sql, true);
        }
    }
    st.reset();
    auto_close(force_close);
    return ok;
}

bool db::select_row(std::map<int, gtstring<char>>& row, const gtstring<char>& sql, bool force_close) {
    return select_row_impl(row, sql, nullptr, force_close);
}

bool db::select_row_bound(std::map<int, gtstring<char>>& row, const gtstring<char>& sql, const sql_params& params,
                          bool force_close) {
    return select_row_impl(row, sql, &params, force_close);
}

// Finds or makes the reusable statement for this exact text; the values are not part of the key. A
// null return has two meanings: with failed set, preparing or binding went wrong and is reported;
// with failed clear, the store is full and the caller uses a one-time statement. The store keeps
// ownership of the pointer.
sql_statement* db::kept_for(const char* function, const gtstring<char>& sql, const sql_params& params, bool& failed) {
    failed = false;
    auto it = kept.find(sql.str());
    if (it == kept.end()) {
        // Nothing is evicted here: at the limit, texts already stored are still served and new
        // ones are turned away.
        if (kept.size() >= k_kept_limit) return nullptr;
        auto made = std::make_unique<sql_statement>(this);
        if (!prepare_for_query(*made, function, sql, &params)) {
            failed = true;
            return nullptr;
        }
        // Stored only after preparing and binding succeeded, so a faulty text takes no place.
        return kept.emplace(sql.str(), std::move(made)).first->second.get();
    }
    sql_statement& st = *it->second;
    // Drops the values of the previous run. Binding again works because select_single_impl rewinds
    // after each run; SQLite refuses to bind while a statement is still in the middle of one.
    st.clear_params();
    failed = !bind_for_query(st, function, sql, params);
    return failed ? nullptr : &st;
}

void db::drop_kept() {
    std::lock_guard<qv_mutex> g(*this);
    // Destroys the statements and with them the pointers kept_for gave out, so such a pointer may
    // be used only under the lock hold in which it was fetched.
    kept.clear();
}

// Reads the first column of the first row. No row gives def and true; a NULL value gives an empty
// text, not def; a failure gives false and leaves out empty.
bool db::select_single_impl(const gtstring<char>& sql, const sql_params* params, gtstring<char>& out,
                            const gtstring<char>& def, bool force_close) {
    std::lock_guard<qv_mutex> g(*this);
    out = gtstring<char>();
    if (!query_open("select_single_str")) return false;
    bool failed = false;
    // Only queries with separate values are kept. Those without go through a statement made for
    // one run.
    sql_statement* const kept_st = params ? kept_for("select_single_str", sql, *params, failed) : nullptr;
    std::shared_ptr<sql_statement> once;
    if (!kept_st && !failed) {
        once = request_statement();
        failed = !prepare_for_query(*once, "select_single_str", sql, params);
    }
    sql_statement* const st = kept_st ? kept_st : once.get();
    bool ok = false;
    if (!failed) {
        // An empty text prepares to no statement and has no columns; stepping it would be reported
        // as an error, so it counts as a query without rows. The same holds for an UPDATE without
        // result columns, which is not run.
        const int rc = st->columns() == 0 ? SQLITE_DONE : st->step(true);
        if (rc == SQLITE_ROW) {
            out = st->column_text(0);
            ok = true;
        } else if (rc == SQLITE_DONE) {
            out = def;
            ok = true;
        } else {
            set_error("select_single_str", rc, gtstring<char>("#"), sql, true);
        }
    }
    // A kept statement left on its row would hold the read (and the WAL's snapshot) open until its next run.
    if (kept_st) kept_st->rewind();
    once.reset();
    auto_close(force_close);
    return ok;
}

bool db::select_single_str(const gtstring<char>& sql, gtstring<char>& out, const gtstring<char>& def,
                           bool force_close) {
    return select_single_impl(sql, nullptr, out, def, force_close);
}

// A failure, a missing row and a NULL value all come back as an empty text; use the overload with
// out where the difference matters.
gtstring<char> db::select_single_str(const gtstring<char>& sql, bool force_close) {
    gtstring<char> out;
    if (!select_single_str(sql, out, gtstring<char>(), force_close)) return gtstring<char>();
    return out;
}

bool db::select_single_str_bound(const gtstring<char>& sql, const sql_params& params, gtstring<char>& out,
                                 const gtstring<char>& def, bool force_close) {
    return select_single_impl(sql, &params, out, def, force_close);
}

}  // namespace qv_sqlite
