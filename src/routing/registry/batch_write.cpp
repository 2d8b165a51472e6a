/*
 * Tries a batch as one transaction and goes over to single statements only when that fails, so the
 * usual case pays for one commit and a failure is traced to its statement. The prepared statements
 * come from a cache that is emptied after a failed batch. The outage state keeps only the pace
 * between attempts; its owner has to ask it before writing and tell it the outcome.
 */
#include "src/routing/registry/batch_write.h"

#include <sqlite3.h>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"

namespace routing {

namespace {

// Runs a prepared statement with new values; a failure reaches the connection (and so ends the batch it runs in).
int run(qv_sqlite::sql_statement& st, const qv_sqlite::sql_params& params) {
    if (!st.prepared()) return SQLITE_ERROR;
    int rc = st.param_bind_all(params);
    if (rc == SQLITE_OK) rc = st.step() == SQLITE_DONE ? SQLITE_OK : st.last_result_code();
    st.rewind();
    return rc == SQLITE_OK ? 0 : (rc ? rc : SQLITE_ERROR);
}

}  // namespace

qv_sqlite::sql_statement& statement_cache::get(qv_sqlite::db& db, const char* sql) {
    // The map compares the pointer, not the text: the same SQL at two addresses is prepared twice.
    auto& st = statements_[sql];
    if (!st) {
        st = db.request_statement();
        st->add(gtstring<char>(sql));
    }
    return *st;
}

bool is_write_outage(int code) {
    // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778
    // & 0xff gives 10, SQLITE_IOERR. SQLITE_CONSTRAINT (19) reaches the default and is no outage.
    switch (code & 0xff) {
        case SQLITE_PERM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOLFS:
        case SQLITE_AUTH:
        case SQLITE_NOTADB: return true;
        default: return code < 0;
    }
}

batch_result write_batch(qv_sqlite::db& db, statement_cache& cache, size_t count,
                         const std::function<bound_statement(size_t)>& at,
                         const std::function<void(size_t, int, const std::string&)>& dropped) {
    batch_result r;
    r.kept_from = count;
    if (count == 0) return r;
    int rc;
    {
        std::lock_guard<qv_mutex> hold(db);  // also over the kept statements
        qv_sqlite::bulk_guard g(db, count >= 2);
        if (g.start_result() == 0)
            for (size_t i = 0; i < count; ++i) {
                const bound_statement st = at(i);
                if (run(cache.get(db, st.sql), st.params) != 0) break;
            }
        rc = g.finish();
        if (rc != 0) cache.clear();
    }
    if (rc == 0) return r;
    // The batch was rolled back: one statement at a time tells a refusing database from one bad statement.
    for (size_t i = 0; i < count; ++i) {
        // Statement i is built a second time here, so `at` must give the same statement when
        // called again.
        const bound_statement st = at(i);
        const int one = db.execute_bound(st.sql, st.params, false, false);
        if (one == 0) continue;
        const std::string error = db.last_error_text().str();
        if (is_write_outage(one)) {
            // With count 5 and the outage at i = 3, statements 0 to 2 are written or dropped, and
            // 3 and 4 stay with the caller.
            r.kept_from = i;
            r.code = one;
            r.error = error;
            std::lock_guard<qv_mutex> g(db);
            // The statements go before the connection, because SQLite does not fully close one
            // that still has prepared statements.
            cache.clear();
            db.close();
            return r;
        }
        dropped(i, one, error);
    }
    return r;
}

bool write_outage::must_wait(std::chrono::steady_clock::time_point& until) const {
    until = retry_at_;
    return active_ && std::chrono::steady_clock::now() < retry_at_;
}

bool write_outage::begin() {
    retry_at_ = std::chrono::steady_clock::now() + retry_;
    if (active_) return false;
    active_ = true;
    return true;
}

bool write_outage::end() {
    if (!active_) return false;
    active_ = false;
    return true;
}

}  // namespace routing
