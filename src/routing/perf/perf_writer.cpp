// The ledger's writer thread: whatever queued up while the last batch was written goes in one transaction.
#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <string_view>

#include "liball/std/qv_thread_name.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/perf/perf_store.h"
#include "src/routing/perf/perf_texts.h"

namespace routing::perf_detail {

namespace {

// Names what a dropped row was about: its source and ticket (a price update: its source and position).
void log_dropped(const bound_statement& st, int code, const std::string& error) {
    // By text, not by address: a constant's literal need not be one object across the program's files (a build with
    // the address sanitizer keeps each apart), and an event read as a price update threw, which stalled every row.
    if (std::string_view(st.sql) == insert_sql)
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "performance ledger: the event of source %s (id %lld) ticket %lld was refused (code %d: "
                           "%s) - this row alone is not written",
                           st.params[2].text(), static_cast<long long>(st.params[1].integer()),
                           static_cast<long long>(st.params[3].integer()), code, error);
    else
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "performance ledger: the fill price of source id %lld position %lld was refused (code %d: "
                           "%s) - that row stays unpriced",
                           static_cast<long long>(st.params[1].integer()),
                           static_cast<long long>(st.params[2].integer()), code, error);
}

// The statement of a queued row: an event's row is bound here, on the writer's thread, not on the routing thread.
bound_statement statement_of(const queued& q) {
    if (const auto* st = std::get_if<bound_statement>(&q)) return *st;
    return event_statement(std::get<event_row>(q));
}

batch_result write(store& s, std::deque<queued>& batch) {
    if (s.outage.active()) {
        // A reader may have opened the file again while it refused writes, and SQLite keeps a connection opened on a
        // read-only file read-only for good: each attempt of an outage starts from a fresh connection.
        std::lock_guard<qv_mutex> g(s.db);
        s.statements.clear();
        s.db.close();
    }
    if (!s.db.is_open()) {
        // Closed after an outage: the file is taken as it is now.
        if (s.db.open(gtstring<char>(s.path), 4096, 0) != 0 || !s.db.is_open()) {
            batch_result r;
            r.code = s.db.last_result_code() != 0 ? s.db.last_result_code() : SQLITE_CANTOPEN;
            r.error = s.db.last_error_text().str();
            return r;  // kept_from 0: everything is kept
        }
        s.db.auto_close_limit = -1;
    }
    return write_batch(
        s.db, s.statements, batch.size(), [&](size_t i) { return statement_of(batch[i]); },
        [&](size_t i, int code, const std::string& error) { log_dropped(statement_of(batch[i]), code, error); });
}

// After a write, queue mutex held: ends or begins an outage and puts back what the file refused.
void settle(store& s, std::deque<queued>& batch, const batch_result& r, bool last_attempt) {
    if (r.kept_from >= batch.size()) {
        if (s.outage.end())
            zorbex_log::printa(core::main_log(), 3, "writer", true,
                               "performance ledger: performance.db takes writes again - the kept rows are written");
        if (s.fell_off > 0 && s.queue.size() < perf_queue_limit / 2) {
            zorbex_log::printa(core::main_log(), 1, "writer", true,
                               "performance ledger: %lld source event(s) were LOST while the queue was full",
                               s.fell_off);
            s.fell_off = 0;
        }
        return;
    }
    const size_t kept = batch.size() - r.kept_from;
    if (s.outage.begin())
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "performance ledger: performance.db refuses writes (code %d: %s) - %zu row(s) are kept in "
                           "memory and written as soon as it takes them again",
                           r.code, r.error, kept);
    s.queue.insert(s.queue.begin(), std::make_move_iterator(batch.begin() + static_cast<long>(r.kept_from)),
                   std::make_move_iterator(batch.end()));
    if (s.queue.size() > perf_queue_limit) {
        const size_t drop = s.queue.size() - perf_queue_limit;
        s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<long>(drop));
        if (s.fell_off == 0)
            zorbex_log::printa(core::main_log(), 1, "writer", true,
                               "performance ledger: %zu source event(s) wait to be written - the oldest are LOST "
                               "until the writer catches up",
                               perf_queue_limit);
        s.fell_off += static_cast<long long>(drop);
    }
    if (last_attempt) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "performance ledger: performance.db still refuses writes at close (code %d: %s) - %zu "
                           "source event(s) are LOST",
                           r.code, r.error, s.queue.size());
        s.queue.clear();
    }
}

void writer_loop(store& s) {
    qv::set_thread_name_a("routing::perf::writer");
    std::unique_lock<std::mutex> lk(s.queue_m);
    for (;;) {
        if (s.queue.empty()) {
            if (s.stop) break;
            s.wake.wait_for(lk, std::chrono::milliseconds(perf_writer_pass_ms));
            continue;
        }
        if (std::chrono::steady_clock::time_point until; !s.stop && s.outage.must_wait(until)) {
            s.wake.wait_until(lk, until);
            continue;
        }
        const bool last_attempt = s.stop;
        std::deque<queued> batch;
        batch.swap(s.queue);
        s.in_flight = batch.size();
        lk.unlock();
        batch_result r;
        try {
            r = write(s, batch);
        } catch (const std::exception& e) {
            zorbex_log::printa(core::main_log(), 1, "writer", true,
                               "performance ledger: writing %zu row(s) threw: %s - they are tried again", batch.size(),
                               e.what());
            r.kept_from = 0;
            r.code = SQLITE_ERROR;
            r.error = e.what();
        }
        lk.lock();
        s.in_flight = 0;
        settle(s, batch, r, last_attempt);
        s.done.notify_all();
    }
    s.done.notify_all();
}

}  // namespace

void start_writer(store& s) { s.writer = std::thread([&s] { writer_loop(s); }); }

void stop_writer(store& s) {
    {
        std::lock_guard<std::mutex> g(s.queue_m);
        s.stop = true;
    }
    s.wake.notify_all();
    if (s.writer.joinable()) s.writer.join();
    std::lock_guard<qv_mutex> g(s.db);
    s.statements.clear();
}

void drain_queue() {
    auto& s = S();
    std::unique_lock<std::mutex> lk(s.queue_m);
    if (!s.queue.empty()) s.wake.notify_one();  // the writer may be between its passes
    for (int i = 0; i < 2000 && (!s.queue.empty() || s.in_flight > 0) && !s.outage.active(); ++i)
        s.done.wait_for(lk, std::chrono::milliseconds(1));
}

}  // namespace routing::perf_detail
