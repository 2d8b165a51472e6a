// The dashboard's data stage over a real ledger, a real registry of sources and a real orders.db.
#include <algorithm>
#include <chrono>
#include <limits>

#include "src/routing/reports/dashboard_data.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using perf_dashboard::detail::gather;

// Drives gather, the stage that turns the stores into the numbers of the dashboard, and checks its
// result field by field. The cases write closed trades to the ledger and copied orders to the
// order registry, then call gather with a window in days, publishing options and a clock value.
// That clock comes from now_us, which cuts the time to whole seconds and scales it to
// microseconds, the unit of the ledger's timestamps. The expected values follow from how the
// fixture records a trade: an entry row and an exit row, with R taken from the entry's stop. The
// later cases work out the realized profit from the booked fills, apart from the ledger's own
// prices.
int64_t now_us() {
    return int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()) *
           1'000'000;
}

struct DashboardData : vlx_test::dashboard_fixture {};

TEST_F(DashboardData, SourcesWindowScoresAndAggregatesComeFromTheLedgerAndTheRegistry) {
    trades(101, "Alpha", 30);
    // Starts at position 1000, while Alpha uses 1 to 30. Seven trades with a stop give Bravo R
    // values, but too few of them for a rating, which needs 10.
    trades(102, "Bravo", 7, 1000);
    for (int i = 0; i < 5; ++i) trade(103, "Charlie", 2000 + i, true, 100, 101, 0);  // no stop: no R
    // A source known to the registry that has no ledger row. It must still be listed, with zero
    // rows and its short fingerprint as its name, so that a connected but quiet source doesn't
    // vanish from the page.
    const auto silent = stored_mt("Broker", "555", 4, "tok-d");
    ASSERT_TRUE(silent);

    // Taken once and passed to the later calls too, so the window limits below can be compared
    // exactly instead of drifting with the clock.
    const int64_t now = now_us();
    const auto d = gather(0, {}, now);
    ASSERT_EQ(d.sources.size(), 4u);
    EXPECT_EQ(d.sources[3].source_id, silent->mtinstance_hash_signed());
    EXPECT_EQ(d.sources[3].source, silent->fingerprint_short().str());
    EXPECT_EQ(d.sources[3].rows, 0);
    // 30 + 7 + 5 = 42 closed trades, and a trade is two rows: 84.
    EXPECT_EQ(d.events, 84);
    EXPECT_GT(d.last_event_us, 0);
    ASSERT_EQ(d.scores.size(), 4u);
    EXPECT_EQ(d.scores[0].name, "Alpha");
    EXPECT_EQ(d.scores[0].rank, 1);
    // Alpha alone has the 10 trades with R that a rating needs; Bravo has 7, Charlie and the
    // silent source have none.
    EXPECT_EQ(d.rated, 1);
    // Alpha's 30 and Bravo's 7.
    EXPECT_EQ(d.scored, 37) << "Charlie's trades carry no R";
    EXPECT_TRUE(d.has_best);
    EXPECT_EQ(d.best_name, "Alpha");
    EXPECT_EQ(d.blocked, 0);
    // Sources without a single R value keep an entry in the series, so the count matches the
    // sources and not the rated ones.
    EXPECT_EQ(d.r_series.size(), 4u);
    ASSERT_EQ(d.weekday.at(101).size(), 7u);
    ASSERT_EQ(d.hours.at(101).size(), 8u);
    int in_cells = 0;
    for (const auto& c : d.weekday.at(101)) in_cells += c.n;
    // The cells of one source split its trades without loss or double counting, so their counts
    // add up to the 30 recorded, whatever weekday the run falls on.
    EXPECT_EQ(in_cells, 30);
    for (const auto& c : d.weekday.at(103)) EXPECT_EQ(c.n, 0) << "a trade without R is in no cell";
    ASSERT_EQ(d.sides.size(), 4u);
    EXPECT_EQ(d.sides[0].longs.priced, 30);
    // The fixture's trades() records longs, so the short side stays empty.
    EXPECT_EQ(d.sides[0].shorts.priced, 0);
    EXPECT_EQ(d.realized.size(), 4u) << "every source has a realized entry";
    EXPECT_FALSE(d.any_realized);

    // The window: 0 and below load everything, 7 days from now minus 604.8e9 microseconds.
    vlx_test::raw_db raw((dir / "performance.db").string());
    // Written straight into the table because perf_record offers no timestamp argument. The row
    // lies 8 days back, outside a window of 7, and raises the total from 84 to 85.
    ASSERT_TRUE(raw.exec("INSERT INTO source_events(ts_recv_us,source_id,source,oid,position_id,kind,price_kind,"
                         "verdict) VALUES(" +
                         std::to_string(now - 8 * 86'400'000'000LL) +
                         ",101,'Alpha',9,9,'open','none','copied')"));
    EXPECT_EQ(gather(0, {}, now).events, 85);
    EXPECT_EQ(gather(-3, {}, now).events, 85);
    const auto week = gather(7, {}, now);
    EXPECT_EQ(week.since_us, now - 604'800'000'000LL);
    EXPECT_EQ(week.events, 84);
}

TEST_F(DashboardData, EqualBestScoresNameTheFirstRankedAndPublishingKeepsOnlyNamedSources) {
    trades(7, "Zulu", 20);
    // The same 20 results as Zulu, hence the same score. Echo has the higher id and is recorded
    // second, so neither ascending id nor recording order would put it first; the expected order
    // fits the names.
    trades(8, "Echo", 20, 500);
    const auto d = gather(0, {}, now_us());
    ASSERT_EQ(d.rated, 2);
    EXPECT_EQ(d.scores[0].score, d.scores[1].score);
    EXPECT_EQ(d.best_name, d.scores[0].name);
    EXPECT_EQ(d.best_name, "Echo");

    perf_dashboard::publish_opts opts;
    opts.publish = true;
    // Source 8 is left out and 99 is no source at all. A publication holds the overlap of known
    // and named sources, so one remains, shown under its public name in the sources and the scores
    // alike.
    opts.public_names = {{7, "Public Z"}, {99, "nobody"}};
    opts.lang = i18n::de;
    const auto p = gather(0, opts, now_us());
    ASSERT_EQ(p.sources.size(), 1u);
    EXPECT_EQ(p.sources[0].source, "Public Z");
    ASSERT_EQ(p.scores.size(), 1u);
    EXPECT_EQ(p.scores[0].name, "Public Z");
    EXPECT_EQ(p.lang, i18n::de);
    EXPECT_TRUE(p.realized.empty()) << "a publication never shows this copier's fills";
}

TEST_F(DashboardData, TheRealizedBookReadsTheCopiesOfBothSignsOfTheRawHash) {
    // The registry books the raw instance hash; with its top bit set it is negative, and the ledger's id is its
    // magnitude.
    const int64_t raw_hash = std::numeric_limits<int64_t>::min() + 12345;
    // The negation fits because the raw value is 12345 above the minimum; the minimum itself has
    // no positive counterpart in int64_t.
    const int64_t ledger_id = -raw_hash;
    trades(ledger_id, "Top", 2);
    auto entry = vlx_test::copy_row(11, 3, raw_hash, 77, "entry", "BUY");
    entry.filled = 10;
    entry.avg_price = 5000;
    auto exit = vlx_test::copy_row(12, 3, raw_hash, 78, "exit", "SELL");
    // The exit has ticket 78 but points at position 77, the entry's. Without this link the sell
    // would look like a new short and no trade would be closed.
    exit.posid = 77;
    exit.filled = 10;
    exit.avg_price = 5010;
    ASSERT_TRUE(routing::registry().record_sent(entry));
    ASSERT_TRUE(routing::registry().record_sent(exit));

    // Asked with the positive ledger id, although both rows were booked under the negative hash.
    const auto rows = perf_dashboard::detail::filled_rows_of(ledger_id);
    ASSERT_EQ(rows.size(), 2u);
    const auto exit_row = perf_dashboard::detail::realized_row(rows[1]);
    EXPECT_FALSE(exit_row.is_buy);
    // A sell that exits belongs to a long: is_buy tells the order's own side, pos_is_buy the side
    // of the position it acts on.
    EXPECT_TRUE(exit_row.pos_is_buy);
    EXPECT_EQ(exit_row.kind, routing::event_kind::modify_position);
    EXPECT_EQ(exit_row.entry, 1);
    // The target fills the bits from 48 up and the ticket is mixed in below: 3 << 48 is
    // 844424930131968, and with 78 it becomes 844424930132046. It is the exit's own ticket that
    // goes in here, not the 77 it is booked under.
    EXPECT_EQ(exit_row.position_id, int64_t((uint64_t(3) << 48) ^ 78u));

    const auto d = gather(0, {}, now_us());
    ASSERT_EQ(d.realized.size(), 1u);
    ASSERT_EQ(d.realized[0].trades, 1) << "the exit is a ticket of its own, booked under the entry's position";
    EXPECT_TRUE(d.any_realized);
    // 10 filled at 5000 and sold at 5010: 10 * 10 = 100.
    EXPECT_DOUBLE_EQ(d.realized[0].summary.net, 100.0);
    EXPECT_DOUBLE_EQ(d.realized[0].largest, 100.0);
    EXPECT_GT(d.realized[0].last_exit_us, 0);

    // The same ticket's entry and exit close one position.
    entry.uid = 13;
    // New uids and a new ticket make this a second position beside the first, instead of a change
    // to the rows already booked.
    entry.ticket = entry.posid = 79;
    exit.uid = 14;
    exit.ticket = exit.posid = 79;
    exit.avg_price = 5020;
    ASSERT_TRUE(routing::registry().record_sent(entry));
    ASSERT_TRUE(routing::registry().record_sent(exit));
    const auto closed = gather(0, {}, now_us());
    ASSERT_EQ(closed.realized[0].trades, 2);
    // The second trade earns 10 * (5020 - 5000) = 200, which is added to the first 100 and becomes
    // the largest.
    EXPECT_DOUBLE_EQ(closed.realized[0].summary.net, 300.0);
    EXPECT_DOUBLE_EQ(closed.realized[0].largest, 200.0);
}

// One filled copy as the order registry books it.
struct booked_fill {
    // Part of a position's identity: fills of different targets don't net, even under the same
    // position number.
    int target;
    int64_t ticket;
    // The position this fill changes. It equals the ticket for an order that opens one, differs
    // for a partial close or an add, and with 0 the ticket takes its place.
    int64_t posid;
    const char* role;
    const char* action;
    double filled;
    double price;
    int64_t prev_ticket = 0;  // a reversal that gave its position a new id: the id it had
};

// The copier's realized book nets the copies' fills the way the copies are booked: an IBKR source's orders each
// come under their own perm id (a buy and the sell that takes it back are two tickets), a MetaTrader or Signal API
// source's partial closes and adds are orders of their own under the position they change, and a reversal is one
// order bigger than what it turns. Every case is its own source; the rows are booked in the order given.
TEST_F(DashboardData, TheRealizedBookNetsEachTargetsFillsAsThePositionsTheyChanged) {
    constexpr int ibkr = 100, mt5 = 5, signal_api = 200;
    // One source's bookings and the result expected from them.
    struct case_ {
        const char* what;
        int src_type;
        std::vector<booked_fill> fills;
        // Counts closed pieces, not positions: a long closed in two halves gives 2, and so does
        // one close that ends two separately opened lots.
        int32_t trades;
        // Quantity times price difference, with no contract size applied. The long closed in
        // halves gives 0.5 * 10 + 0.5 * 20 = 15.
        double net;
    };
    // The reversals show the splitting. Buy 1 at 100, then sell 3 at 110: one unit closes the long
    // for 10, the other two open a short at 110, and buying 2 back at 105 adds 2 * 5 = 10,
    // together 20. In the add, one sale of 2 at 105 closes the lots from 100 and 102 for 5 + 3 =
    // 8. The two-target cases hold opposite sides on purpose: netted together they would show a
    // trade where none is closed.
    const std::vector<case_> cases = {
        {"IBKR: a buy and the sell that takes it back are one trade",
         ibkr,
         {{3, 9001, 9001, "entry", "BUY", 100, 50}, {3, 9002, 9002, "entry", "SELL", 100, 55}},
         1,
         500},
        {"MetaTrader 5: half closed by a deal of its own, the rest by the position's close",
         mt5,
         {{3, 500, 500, "entry", "BUY", 1.0, 100},
          {3, 501, 500, "entry", "SELL", 0.5, 110},
          {3, 500, 500, "exit", "SELL", 0.5, 120}},
         2,
         15},
        {"Signal API: a partial close under its close ticket, then the rest",
         signal_api,
         {{3, 600, 600, "entry", "SELL", 4, 50},
          {3, 601, 600, "entry", "BUY", 1, 45},
          {3, 600, 600, "exit", "BUY", 3, 48}},
         2,
         11},
        {"an add and then one close of both lots",
         mt5,
         {{3, 700, 700, "entry", "BUY", 1, 100},
          {3, 701, 700, "entry", "BUY", 1, 102},
          {3, 700, 700, "exit", "SELL", 2, 105}},
         2,
         8},
        {"a reversal closes the long at its price and opens a short of the rest",
         mt5,
         {{3, 800, 800, "entry", "BUY", 1, 100},
          {3, 800, 800, "entry", "SELL", 3, 110},
          {3, 800, 800, "exit", "BUY", 2, 105}},
         2,
         20},
        {"a reversal under the position's new id turns the old one, and the new id's close ends the short",
         mt5,
         {{3, 950, 950, "entry", "BUY", 1, 100},
          {3, 951, 951, "entry", "SELL", 2, 110, 950},
          {3, 951, 951, "exit", "BUY", 1, 105}},
         2,
         15},
        {"an exit under a ticket of its own closes the position it is booked under",
         mt5,
         {{3, 850, 850, "entry", "BUY", 2, 10}, {3, 851, 850, "exit", "SELL", 2, 12}},
         1,
         4},
        {"a row booked under no position is the position of its ticket",
         mt5,
         {{3, 870, 0, "entry", "SELL", 1, 20}, {3, 870, 0, "exit", "BUY", 1, 18}},
         1,
         2},
        {"IBKR: two targets of one source hold positions of their own",
         ibkr,
         {{3, 9101, 9101, "entry", "BUY", 100, 50}, {4, 9102, 9102, "entry", "SELL", 100, 55}},
         0,
         0},
        {"MetaTrader 5: two targets of one source hold positions of their own",
         mt5,
         {{3, 900, 900, "entry", "BUY", 1, 100}, {4, 901, 900, "entry", "SELL", 1, 110}},
         0,
         0},
    };
    // Runs on across the cases, so no two booked rows share a uid.
    int64_t uid = 1000;
    for (size_t i = 0; i < cases.size(); ++i) {
        const int64_t source = int64_t(5000 + i);
        // One ledger trade makes the source known to gather under the case's text. Its own profit
        // must not leak into the realized book, which counts copied fills.
        trades(source, cases[i].what, 1);
        for (const booked_fill& f : cases[i].fills) {
            auto row = vlx_test::copy_row(++uid, f.target, source, f.ticket, f.role, f.action);
            row.src_type = cases[i].src_type;
            row.posid = f.posid;
            row.prev_ticket = f.prev_ticket;
            // The IBKR rows keep the contract copy_row gave them. The others share one symbol and
            // conid, so the source, the target and the position are left to tell their fills
            // apart.
            if (cases[i].src_type != ibkr) {
                row.symbol = "EURUSD";
                row.conid = -4242;
            }
            row.filled = f.filled;
            row.avg_price = f.price;
            ASSERT_TRUE(routing::registry().record_sent(row));
        }
    }
    const auto d = gather(0, {}, now_us());
    // The cases with no closed trade count too: open positions still give their source an entry.
    ASSERT_EQ(d.realized.size(), cases.size());
    EXPECT_TRUE(d.any_realized);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Looked up by id, because the order of the entries is not part of what is checked here.
        const auto it = std::find_if(d.realized.begin(), d.realized.end(),
                                     [&](const auto& e) { return e.source_id == int64_t(5000 + i); });
        // Must stop the test, since the iterator is dereferenced next.
        ASSERT_NE(it, d.realized.end());
        const auto& e = *it;
        EXPECT_EQ(e.trades, cases[i].trades);
        EXPECT_EQ(e.summary.priced, cases[i].trades);
        EXPECT_NEAR(e.summary.net, cases[i].net, 1e-9);
        // The time of the last exit stays 0 for a source whose positions are still open.
        EXPECT_EQ(e.last_exit_us > 0, cases[i].trades > 0);
    }
}

}  // namespace
