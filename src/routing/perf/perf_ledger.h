#pragma once
// The performance ledger: every event of every source with the copier's verdict on it, in performance.db (table
// source_events). One ledger per process, opened once at start and closed in the teardown.
//
// Recording (perf_record, perf_price_event) never waits: it queues the row's values, and one writer thread writes
// what has queued up in one transaction, every value bound. The recording thread (the routing thread, at every
// event) does not wake the writer: the writer looks at its queue perf_writer_pass_ms apart, sooner once
// perf_wake_rows rows wait, and a read wakes it. Nothing is lost in silence: a row the database refuses
// alone is dropped with a line naming its source and ticket; while the file refuses every write the rows are kept
// and tried again once a second (one line per outage); the queue holds at most perf_queue_limit rows, and what
// falls off is counted in one line. Reads run on the caller's thread and see what was recorded before them.
// Every operation is safe from any thread; with source id 0, or while the ledger is closed, they do nothing
// (reads answer false and an empty result).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/events/mt_event.h"
#include "src/routing/records/ignored.h"

namespace routing {

// The copier's verdict on a source event; 0 for an event that was not routed (stored as "none").
enum class perf_verdict : int32_t { none = 0, copied = 1, shadow = 2, ignored = 3, filtered = 4 };

namespace perf {

// One ledger row as read back. target_price is a price from the target side: it is not stored, so it is 0 here.
struct row {
    int64_t ts_recv_us = 0;  // microseconds since 1970 UTC, when the ledger recorded the event
    int64_t oid = 0;
    int64_t position_id = 0;
    std::string symbol;
    event_kind kind = event_kind::unknown;
    int32_t entry = -1;
    bool is_buy = false;
    bool pos_is_buy = false;
    double qty = 0;
    double pos_qty = 0;
    double price = 0;
    int32_t price_kind = price_kind::none;
    std::string verdict;
    double sl = 0;
    double target_price = 0;
    int64_t conid = 0;  // the source's contract id (rows of an IBKR source), else 0
};

}  // namespace perf

struct perf_source_row {
    int64_t source_id = 0;
    std::string source;  // the greatest name stored for the id
    int64_t rows = 0;
};

constexpr size_t perf_queue_limit = 100000;
constexpr size_t perf_wake_rows = 256;
constexpr int perf_writer_pass_ms = 200;

// Opens performance.db at `path` and starts the writer; true when the ledger is open afterwards (also when it
// already was).
bool perf_open(const std::string& path);
// Writes what is queued and closes the file. When the file refuses writes, one last attempt is made and what is
// still refused is counted in a loss line: it returns without waiting for the file.
void perf_close();

// Queues one row: `qty_unit` "lots" or "contracts"; the reason is stored only with verdict ignored; the targets
// are stored as "3,7".
void perf_record(long long source_id, const char* source, const mt_event& e, const char* qty_unit, perf_verdict verdict,
                 ignore_reason reason, std::vector<int> targets);
// Queues the fill price of the newest row of that source, position and kind that has no price yet and was recorded
// within the window; nothing for position 0 or a price not above 0.
void perf_price_event(long long source_id, long long position_id, event_kind kind, double price, long long window_us);

// The source's rows with from <= ts_recv_us and, when `to` is not 0, ts_recv_us <= to, in recording order; true
// when the query ran to its end (also with no rows), otherwise false with no rows. Runs for any source id.
bool perf_load(long long source_id, long long from_us, long long to_us, std::vector<perf::row>& out);
// One line per source id on record; true when the query ran.
bool perf_sources(std::vector<perf_source_row>& out);

long long perf_rows_at_open();  // source_events rows when the ledger was last opened
long long perf_recorded();      // events recorded since the last open

double perf_starting_equity();          // 10000.0: where money curves and drawdowns start
int perf_display_offset_minutes();      // local time's offset from UTC now
int perf_min_bucket_n();                // 20: the trades with which a breakdown cell counts as filled
const char* perf_verdict_name(perf_verdict v);  // "copied" ... "filtered", else "none"

}  // namespace routing
