#pragma once
// Writing a batch of bound statements so that nothing is lost in silence, shared by the writer threads of the
// copier's books (orders.db, performance.db). The batch runs in one transaction; when that fails, the statements
// go again one at a time, which tells a database that refuses every write (an outage: what is left is kept for a
// later attempt) from one statement that fails alone (dropped, and reported to the caller's `dropped`).
// The caller holds nothing; write_batch takes the connection's lock for the batch.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "liball/std/sqlite_value.h"

namespace qv_sqlite {
class db;
class sql_statement;
}  // namespace qv_sqlite

namespace routing {

struct bound_statement {
    const char* sql;  // a constant of the program; it keys the prepared statement
    qv_sqlite::sql_params params;
};

// Prepared statements of one connection, kept while it stays open; the connection's lock guards every use.
class statement_cache {
public:
    qv_sqlite::sql_statement& get(qv_sqlite::db& db, const char* sql);
    void clear() { statements_.clear(); }

private:
    std::map<const char*, std::shared_ptr<qv_sqlite::sql_statement>> statements_;
};

struct batch_result {
    size_t kept_from = 0;  // statements from here on were refused by an outage; == count when none was
    int code = 0;          // the outage's code
    std::string error;
};

// Failures of the database as a whole, after which no later statement can be written either.
bool is_write_outage(int code);

// Writes statements 0..count-1 (`at` builds statement i); on an outage the connection is closed, so that the next
// attempt opens the file as it is then.
batch_result write_batch(qv_sqlite::db& db, statement_cache& cache, size_t count,
                         const std::function<bound_statement(size_t)>& at,
                         const std::function<void(size_t, int code, const std::string& error)>& dropped);

// The pace of a writer during an outage: one attempt per `retry` after a refusal; begin and end answer whether the
// state changed, so that each outage is logged once when it begins and once when it ends.
class write_outage {
public:
    explicit write_outage(std::chrono::milliseconds retry) : retry_(retry) {}
    bool active() const { return active_; }
    // True while an attempt has to wait; `until` is the time of the next one.
    bool must_wait(std::chrono::steady_clock::time_point& until) const;
    bool begin();  // a write was refused: the next attempt waits for the pace
    bool end();    // a write went through

private:
    std::chrono::milliseconds retry_;
    bool active_ = false;
    std::chrono::steady_clock::time_point retry_at_{};
};

}  // namespace routing
