#pragma once
// The ledger's one store inside the routing engine, shared by the ledger's files and the filter store. Lock order:
// the open mutex, then the database's own lock; the writer takes only the queue mutex and the database's lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "liball/std/sqlite_db.h"
#include "src/routing/registry/batch_write.h"

namespace routing::perf_detail {

struct store {
    store();
    ~store();
    store(const store&) = delete;
    store& operator=(const store&) = delete;

    qv_sqlite::db db;
    std::string path;
    std::atomic<bool> open{false};
    std::atomic<long long> rows_at_open{0};

    std::mutex open_m;  // open, close, reads and the filter store's writes

    std::mutex queue_m;  // everything below
    std::condition_variable wake;
    std::condition_variable done;  // the queue was taken and its batch written
    std::deque<bound_statement> queue;
    size_t in_flight = 0;
    long long recorded = 0;
    long long fell_off = 0;  // rows given up since the last line about it
    bool stop = false;
    write_outage outage;
    std::thread writer;
    statement_cache statements;  // the writer's; the database's lock guards it
};

store& S();

// Stops the writer after everything queued was written (or given up); open mutex held.
void stop_writer(store& s);
void start_writer(store& s);

// Waits until every row queued so far is written, about two seconds at most; returns at once while the file
// refuses writes, since the rows cannot reach it then.
void drain_queue();

long long now_us();
long long now_ms_whole_seconds();

}  // namespace routing::perf_detail
