// Reading the ledger back, on the caller's thread, after the rows recorded so far are written.
#include <cstring>

#include "liball/std/sqlite_statement.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/perf/perf_store.h"

namespace routing {

namespace {

// perf_load reads these columns by position, 0 to 14, so a column added or moved here must be
// matched there. Both time bounds are inclusive and a ?3 of 0 means no upper bound. Ordering by id
// after the time settles rows received in the same microsecond.
constexpr const char* load_sql =
    "SELECT ts_recv_us,oid,position_id,symbol,kind,entry,is_buy,pos_is_buy,qty,pos_qty,price,price_kind,verdict,sl,"
    "conid FROM source_events WHERE source_id=?1 AND ts_recv_us>=?2 AND (?3=0 OR ts_recv_us<=?3) ORDER BY ts_recv_us,id";

// Rows of one source_id may carry different names. MAX picks the one that sorts last, which need
// not be the most recent.
constexpr const char* sources_sql = "SELECT source_id, MAX(source), COUNT(*) FROM source_events GROUP BY source_id";

using perf_detail::done_code;
using perf_detail::row_code;

// Inverts event_kind_name by trying codes 1 to 8, so a kind numbered 9 would load as unknown until
// the bound is raised.
event_kind kind_of(const std::string& text) {
    for (int k = 1; k <= 8; ++k)
        if (text == event_kind_name(static_cast<event_kind>(k))) return static_cast<event_kind>(k);
    return event_kind::unknown;
}

int32_t price_kind_of(const std::string& text) {
    for (int32_t k = 1; k <= 5; ++k)
        if (text == pkind_name(k)) return k;
    return price_kind::none;
}

}  // namespace

bool perf_load(long long source_id, long long from_us, long long to_us, std::vector<perf::row>& out) {
    out.clear();
    auto& s = perf_detail::S();
    if (!s.open.load()) return false;
    perf_detail::drain_queue();
    std::lock_guard<std::mutex> g(s.open_m);
    // The store can close between the first test and the lock, so open is tested again before s.db
    // is used. The lock is then held until the last row is read.
    if (!s.open.load()) return false;
    const auto st = s.db.select_bound(gtstring<char>(load_sql), {source_id, from_us, to_us});
    if (!st || !st->prepared()) return false;
    int code = 0;
    while ((code = st->step()) == row_code) {
        perf::row r;
        r.ts_recv_us = st->int64(0);
        r.oid = st->int64(1);
        r.position_id = st->int64(2);
        r.symbol = st->text(3).str();
        r.kind = kind_of(st->text(4).str());
        r.entry = st->int32(5);
        r.is_buy = st->int64(6) != 0;
        r.pos_is_buy = st->int64(7) != 0;
        r.qty = st->dbl(8);
        r.pos_qty = st->dbl(9);
        r.price = st->dbl(10);
        r.price_kind = price_kind_of(st->text(11).str());
        r.verdict = st->text(12).str();
        r.sl = st->dbl(13);
        r.conid = st->int64(14);
        out.push_back(std::move(r));
    }
    // A read that stopped before the end (busy, an I/O error) is not the source's history.
    if (code == done_code) return true;
    // Rows already gathered are dropped, so every false return leaves out empty.
    out.clear();
    return false;
}

// An empty ledger gives true with no rows, which a caller can tell from a failed read, where the
// result is false.
bool perf_sources(std::vector<perf_source_row>& out) {
    out.clear();
    auto& s = perf_detail::S();
    if (!s.open.load()) return false;
    perf_detail::drain_queue();
    std::lock_guard<std::mutex> g(s.open_m);
    if (!s.open.load()) return false;
    const auto st = s.db.select_bound(gtstring<char>(sources_sql), {});
    if (!st || !st->prepared()) return false;
    int code = 0;
    while ((code = st->step()) == row_code) out.push_back({st->int64(0), st->text(1).str(), st->int64(2)});
    if (code == done_code) return true;
    out.clear();
    return false;
}

}  // namespace routing
