// How the store's operations reach mappings.db: every access holds the connection's lock and first checks that
// the store is open, so a closed store is never reopened on demand and never half read.
#include <sqlite3.h>

#include "liball/std/qv_mutex.h"
#include "src/mapping/mapping_db_impl.h"

namespace mapping {

bool mapping_db::impl::query_raw(const char* sql, const qv_sqlite::sql_params& params, const row_reader& each) {
    std::lock_guard<qv_mutex> g(conn);
    auto st = conn.select_bound(gtstring<char>(sql), params);
    if (!st || !st->prepared()) return false;
    int rc;
    while ((rc = st->step(false)) == SQLITE_ROW) each(*st);
    return rc == SQLITE_DONE;
}

bool mapping_db::impl::run_raw(const char* sql, const qv_sqlite::sql_params& params) {
    std::lock_guard<qv_mutex> g(conn);
    return conn.execute_bound(gtstring<char>(sql), params, false, true, 4) == 0;
}

bool mapping_db::impl::query(const char* sql, const qv_sqlite::sql_params& params, const row_reader& each) {
    std::lock_guard<qv_mutex> g(conn);
    return opened && query_raw(sql, params, each);
}

bool mapping_db::impl::run(const char* sql, const qv_sqlite::sql_params& params) {
    std::lock_guard<qv_mutex> g(conn);
    return opened && run_raw(sql, params);
}

bool mapping_db::impl::transaction(const std::function<bool()>& steps) {
    std::lock_guard<qv_mutex> g(conn);
    if (!opened) return false;
    // Only the holder of the connection's lock can have a transaction open on it: this is our own outer one.
    if (conn.in_transaction()) return steps();
    qv_sqlite::bulk_guard tx(conn, true);
    if (tx.start_result() != 0) return false;
    // Leaving the guard unfinished rolls everything back.
    if (!steps()) return false;
    return tx.finish() == 0;
}

int64_t mapping_db::impl::write_returning_id(const char* sql, const qv_sqlite::sql_params& params) {
    int64_t id = 0;
    if (!query(sql, params, [&](qv_sqlite::sql_statement& st) {
            if (id == 0) id = st.int64(0);
        }))
        return 0;
    return id;
}

bool mapping_db::impl::single_int(const char* sql, const qv_sqlite::sql_params& params, int64_t& out) {
    bool found = false;
    const bool ran = query(sql, params, [&](qv_sqlite::sql_statement& st) {
        if (!found) out = st.int64(0);
        found = true;
    });
    return ran && found;
}

bool mapping_db::impl::single_text(const char* sql, const qv_sqlite::sql_params& params, std::string& out) {
    bool found = false;
    const bool ran = query(sql, params, [&](qv_sqlite::sql_statement& st) {
        if (!found) out = st.text(0).str();
        found = true;
    });
    return ran && found;
}

void mapping_db::impl::set_last_error(std::string text) {
    std::lock_guard g(lock);
    last_error = std::move(text);
}

void mapping_db::impl::close_connection() {
    std::lock_guard<qv_mutex> g(conn);
    opened = false;
    conn.close();
}

qv_sqlite::sql_value text_or_null(const std::string& text) {
    return text.empty() ? qv_sqlite::sql_value() : qv_sqlite::sql_value(text);
}

qv_sqlite::sql_value id_or_null(int64_t id) { return id == 0 ? qv_sqlite::sql_value() : qv_sqlite::sql_value(id); }

}  // namespace mapping
