#pragma once
// The ledger's one store inside the routing engine, shared by the ledger's files and the filter store. Lock order:
// the open mutex, then the database's own lock; the writer takes only the queue mutex and the database's lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "liball/std/sqlite_db.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/registry/batch_write.h"

namespace routing::perf_detail {

// What a statement's step answers when it has a row (SQLITE_ROW) and when it is done (SQLITE_DONE).
inline constexpr int row_code = 100;
inline constexpr int done_code = 101;

// A source event's row as perf_record queues it: the event's values, bound by the writer (event_statement), so that
// the routing thread copies a few numbers and the symbol instead of making some twenty bound values and texts.
struct event_row {
    int64_t ts_recv_us = 0;
    long long source_id = 0;
    std::string source;
    uint64_t ticket = 0;
    uint64_t position = 0;
    std::string symbol;
    int64_t conid = 0;
    event_kind kind = event_kind::unknown;
    int32_t entry = -1;
    bool is_buy = false;
    bool pos_is_buy = false;
    bool has_src_position = false;
    double qty = 0;
    double pos_qty = 0;
    std::string qty_unit;
    double price = 0;
    int32_t pkind = 0;
    double sl = 0;
    double tp = 0;
    int32_t mt_type = 0;
    double stop_limit = 0;
    double src_position = 0;
    perf_verdict verdict = perf_verdict::none;
    ignore_reason reason = ignore_none;
    std::vector<int> targets;
};

// What waits in the writer's queue: an event's row, or a statement bound already (a fill price).
using queued = std::variant<bound_statement, event_row>;

// The insert of an event's row, every value bound.
bound_statement event_statement(const event_row& r);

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
    std::deque<queued> queue;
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
