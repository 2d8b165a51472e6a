/*
 * Runs a group of statements under one hold of the connection lock, optionally as one transaction.
 * start_bulk_execute takes the lock, bulk_execute runs statements until one fails, and
 * end_bulk_execute commits or rolls back and releases the lock. last_result carries the first
 * failure between these calls, so the same thread must not call execute or reset in between, as
 * both overwrite it. bulk_guard ties the sequence to a scope.
 */
#include <sqlite3.h>

#include "liball/std/sqlite_db.h"

namespace qv_sqlite {

int db::start_bulk_execute(bool begin) {
    // The lock stays held even when this method answers an error, so end_bulk_execute must follow
    // in either case.
    lock();  // held until end_bulk_execute, on this thread
    last_result = 0;
    last_error = gtstring<char>("");
    bulk_began = false;
    if (open_on_demand() != 0 || !handle) {
        set_error("start_bulk_execute", 1, gtstring<char>("no database"), gtstring<char>(""), true);
        return last_result;
    }
    if (begin) bulk_began = beginTransaction() == 0;
    return last_result;
}

int db::bulk_execute(const gtstring<char>& sql) {
    std::lock_guard<qv_mutex> g(*this);
    // After a failure the rest is skipped: if the second of three statements fails with 19, the
    // third does not run and also answers 19.
    if (last_result != 0) return last_result;
    return execute_final(sql, "db::bulk_execute", nullptr, nullptr, true, 4);
}

int db::bulk_execute(const gtstring<char>& sql, const sql_params& params) {
    std::lock_guard<qv_mutex> g(*this);
    if (last_result != 0) return last_result;
    return exec_with(sql, &params, "db::bulk_execute", nullptr, nullptr, true, 4);
}

// With finish false it neither commits nor rolls back; it only releases the lock and answers the
// last code.
int db::end_bulk_execute(bool finish) {
    if (finish) {
        const int failure = last_result;
        const gtstring<char> failure_text = last_error;
        if (failure != 0) {
            // The batch is all or nothing: what ran before the failure is undone, and the caller hears the
            // failure's own code (the rollback's success must not read as the batch's).
            if (bulk_began || in_transaction()) {
                rollbackTransaction();
                write_log(1, "end_bulk_execute", "batch on [%s] failed with code=%d and was rolled back", path.c_str(),
                          failure);
            }
            last_result = failure;
            last_error = failure_text;
        } else if (bulk_began || in_transaction()) {
            const int rc = commitTransaction();
            if (rc != 0) {
                const gtstring<char> text = last_error;
                // A failed COMMIT can leave the transaction open, for example on a busy database,
                // or already ended, so this is checked first.
                if (in_transaction()) rollbackTransaction();
                write_log(1, "end_bulk_execute", "batch on [%s] could not be committed, code=%d, rolled back",
                          path.c_str(), rc);
                last_result = rc;
                last_error = text;
            }
        }
    }
    bulk_began = false;
    // Read before unlocking, since another thread may change last_result right after.
    const int rc = last_result;
    unlock();
    return rc;
}

bulk_guard::bulk_guard(db& database, bool transaction) : db_(database), transaction_(transaction) {
    start_ = db_.start_bulk_execute(transaction_);
}

bulk_guard::~bulk_guard() {
    if (!open_) return;
    // Left without finish (an exception, an early return): nothing of the batch may be kept half done.
    if (db_.last_result_code() == 0)
        db_.set_error("bulk_guard", SQLITE_ABORT, gtstring<char>("batch left unfinished"), gtstring<char>(""), true);
    finish();
}

int bulk_guard::execute(const gtstring<char>& sql) { return db_.bulk_execute(sql); }

int bulk_guard::execute(const gtstring<char>& sql, const sql_params& params) { return db_.bulk_execute(sql, params); }

int bulk_guard::finish() {
    if (!open_) return db_.last_result_code();
    // Marks the batch as ended, so that a second finish or the destructor does not release the
    // lock again.
    open_ = false;
    return db_.end_bulk_execute(transaction_);
}

}  // namespace qv_sqlite
