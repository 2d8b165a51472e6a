#pragma once
// The data stage of the dashboard: which sources take part, the window, the ledger rows and trades, the scores and
// their aggregates, the curves, the weekday and hour-block cells and the realized book from the order registry.
// Everything is read afresh; nothing outlives the call.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/config/i18n.h"
#include "src/routing/perf/perf_buckets.h"
#include "src/routing/perf/perf_rank.h"
#include "src/routing/perf/perf_stats.h"
#include "src/routing/perf/perf_trades.h"
#include "src/routing/registry/order_row.h"
#include "src/routing/reports/perf_dashboard.h"

namespace perf_dashboard::detail {

// What the copies of one source earned at the broker.
struct realized_entry {
    int64_t source_id = 0;
    std::string name;
    int32_t trades = 0;
    routing::perf::summary summary;
    int64_t last_exit_us = 0;
    double largest = 0;  // the largest money result of a priced trade, from 0
    series money;
};

struct side_pair {
    int64_t source_id = 0;
    std::string name;
    routing::perf::side_stats longs;
    routing::perf::side_stats shorts;
};

struct dashboard_data {
    std::vector<routing::perf_source_row> sources;
    int days = 0;
    int64_t now_us = 0;
    int64_t since_us = 0;
    int offset = 0;
    int64_t events = 0;
    int64_t last_event_us = 0;
    std::vector<routing::perf::source_trades> trades;
    std::vector<routing::perf::source_score> scores;
    i18n::lang lang = i18n::en;
    int rated = 0;
    int scored = 0;
    bool has_best = false;
    double best = 0;
    std::string best_name;
    int blocked = 0;
    std::vector<series> r_series;
    std::vector<side_pair> sides;  // rank order
    std::map<int64_t, std::vector<routing::perf::cell>> weekday;
    std::map<int64_t, std::vector<routing::perf::cell>> hours;
    std::vector<realized_entry> realized;  // source-list order; empty in publish mode
    bool any_realized = false;
    // Each source's hover key, which ties its legend entry to its chart line: its id on the operator's page, its
    // position in the source list ("1", "2", ...) in a publication - an id can be traced back to the account behind
    // the public name.
    std::map<int64_t, std::string> keys;
};

dashboard_data gather(int days, const publish_opts& opts, int64_t now_us);

// A registry row of a copy turned into a ledger row, so that the trade builder's fill netting reads the broker's fills.
routing::perf::row realized_row(const routing::order_row& r);
// The book each copy's fill nets in at its target. An IBKR source sends each order as an opening under its own perm
// id, the sale that takes a purchase back among them: its copies net per contract (the contract id, else the
// symbol). Any other source books every order of a position, its partial closes and adds under deals of their own,
// under the position: its copies net per position, a row booked under none as the position of its own ticket; a
// reversal that gave the position a new id (the row's prev_ticket) keeps it in the book of the position it turned.
// The books of the rows, in their order.
std::vector<routing::perf::fill_book> realized_books(const std::vector<routing::order_row>& rows);
// The registry's filled rows of a source: the registry books the raw instance hash, of which the ledger's id is
// the magnitude, so both signs are asked (-2^63 has no other sign).
std::vector<routing::order_row> filled_rows_of(int64_t source_id);

}  // namespace perf_dashboard::detail
