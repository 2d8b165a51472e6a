// Closed trades built from ledger rows, and the figures of a list of trades: FIFO matching, prices that cannot be
// used, and the thresholds at which a figure appears.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "src/routing/perf/perf_stats.h"
#include "src/routing/perf/perf_trades.h"

namespace {

using namespace routing::perf;
using routing::event_kind;

constexpr int64_t trades_us_day = 86'400'000'000;
constexpr int64_t trades_monday = 19723 * trades_us_day;  // 2024-01-01, a Monday, 00:00 UTC
constexpr double trades_inf = std::numeric_limits<double>::infinity();

row trades_row(int64_t t, event_kind kind, double qty, double price, uint64_t pid = 1, bool long_pos = true) {
    row r;
    r.ts_recv_us = t;
    r.position_id = static_cast<int64_t>(pid);
    r.symbol = "EURUSD";
    r.kind = kind;
    r.entry = kind == event_kind::modify_position ? 1 : -1;
    r.pos_is_buy = long_pos;
    r.qty = qty;
    r.price = price;
    r.price_kind = price > 0 || std::isinf(price) ? routing::price_kind::fill : routing::price_kind::none;
    r.verdict = "copied";
    return r;
}

row trades_with_sl(row r, double sl) {
    r.sl = sl;
    return r;
}

std::vector<trade> trades_of(const std::vector<row>& rows, std::vector<open_lot>* open = nullptr) {
    return build_trades(rows, multiplier_one, open);
}

TEST(PerfTrades, FifoMatchingAgainstTheLots) {
    std::vector<open_lot> open;

    // An open of 2, a partial close of 0.5 and a close: two trades with the same entry.
    auto t = trades_of({trades_row(1, event_kind::open, 2, 10), trades_row(2, event_kind::modify_position, 0.5, 11),
                        trades_row(3, event_kind::close, 0, 12)},
                       &open);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].qty, 0.5);
    EXPECT_EQ(t[1].qty, 1.5);
    EXPECT_EQ(t[0].entry_price, t[1].entry_price);
    EXPECT_EQ(t[0].entry_time, t[1].entry_time);
    EXPECT_DOUBLE_EQ(t[0].pnl, 0.5);
    EXPECT_DOUBLE_EQ(t[1].pnl, 3.0);
    EXPECT_TRUE(open.empty());

    // A partial close of 3 against 1 closes the 1 and drops the rest.
    t = trades_of({trades_row(1, event_kind::open, 1, 10), trades_row(2, event_kind::modify_position, 3, 11)}, &open);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].qty, 1);
    EXPECT_TRUE(open.empty());

    // Two opens closed at once: oldest first, signs turned for a short.
    for (bool long_pos : {true, false}) {
        t = trades_of({trades_row(1, event_kind::open, 1, 10, 1, long_pos),
                       trades_row(2, event_kind::open, 1, 12, 1, long_pos),
                       trades_row(3, event_kind::close, 1, 11, 1, long_pos)});
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].entry_price, 10);
        EXPECT_DOUBLE_EQ(t[0].pnl, long_pos ? 1 : -1);
        EXPECT_DOUBLE_EQ(t[1].pnl, long_pos ? -1 : 1);
        EXPECT_EQ(t[0].is_long, long_pos);
    }

    // A switch of 3 against a long 1: one trade, a lot of 2 in the row's direction; of exactly 1: nothing left.
    t = trades_of({trades_row(1, event_kind::open, 1, 10), trades_row(2, event_kind::position_switch, 3, 11, 1, false)},
                  &open);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].is_long);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].qty, 2);
    EXPECT_FALSE(open[0].is_long);
    EXPECT_EQ(open[0].entry_price, 11);
    t = trades_of({trades_row(1, event_kind::open, 1, 10), trades_row(2, event_kind::position_switch, 1, 11, 1, false)},
                  &open);
    EXPECT_EQ(t.size(), 1u);
    EXPECT_TRUE(open.empty());

    // A modify-position with entry 0 adds a lot like an open.
    row add = trades_row(2, event_kind::modify_position, 1, 12);
    add.entry = 0;
    t = trades_of({trades_row(1, event_kind::open, 1, 10), add, trades_row(3, event_kind::close, 0, 13)});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].entry_price, 12);
}

TEST(PerfTrades, RowsThatChangeNoBook) {
    std::vector<open_lot> open;
    std::vector<row> rows = {trades_row(1, event_kind::open, 1, 10)};
    for (auto k : {event_kind::modify_pending, event_kind::cancel_pending, event_kind::modify_bracket,
                   static_cast<event_kind>(42)})
        rows.push_back(trades_row(2, k, 1, 11));
    rows.push_back(trades_row(3, event_kind::close, 1, 11, 0));      // position id 0
    rows.push_back(trades_row(3, event_kind::close, trades_inf, 11));  // a quantity that is not finite
    rows.push_back(trades_row(4, event_kind::close, 1, 11, 2));      // no open lot on that position
    EXPECT_TRUE(trades_of(rows, &open).empty());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].qty, 1);
    EXPECT_EQ(open[0].position_id, 1u);
}

// Rows handed over out of time order are matched by time; rows of the same time keep the order given.
TEST(PerfTrades, RowsAreTakenInTimeOrderStably) {
    const auto t = trades_of({trades_row(5, event_kind::close, 0, 11), trades_row(1, event_kind::open, 1, 10),
                              trades_row(1, event_kind::open, 1, 9)});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].entry_price, 10);
    EXPECT_EQ(t[1].entry_price, 9);
    EXPECT_EQ(t[0].exit_time, 5);
}

TEST(PerfTrades, PricesAndStopsThatCannotBeUsed) {
    struct case_ {
        const char* what;
        double entry, exit, qty, sl;
        bool priced, has_r;
        double r;
    };
    const double huge = 1.7e308;
    const std::vector<case_> cases = {
        {"priced with a stop", 10, 12, 1, 9, true, true, 2},
        {"a stop on the wrong side still measures the distance", 10, 12, 1, 11, true, true, 2},
        {"no stop, no R", 10, 12, 1, 0, true, false, 0},
        {"unpriced entry", 0, 12, 1, 9, false, false, 0},
        {"unpriced exit", 10, 0, 1, 9, false, false, 0},
        {"infinite entry price", trades_inf, 12, 1, 9, false, false, 0},
        {"infinite exit price", 10, trades_inf, 1, 9, false, false, 0},
        {"NaN exit price", 10, std::nan(""), 1, 9, false, false, 0},
        {"a result beyond the double range", 10, huge, 2, 9, false, false, 0},
        {"an infinite stop", 10, 12, 1, trades_inf, true, false, 0},
        {"a stop of NaN", 10, 12, 1, std::nan(""), true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = trades_of({trades_with_sl(trades_row(1, event_kind::open, c.qty, c.entry), c.sl),
                                  trades_row(2, event_kind::close, c.qty, c.exit)});
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].priced, c.priced);
        EXPECT_EQ(t[0].has_r, c.has_r);
        EXPECT_DOUBLE_EQ(t[0].r_multiple, c.r);
        EXPECT_TRUE(std::isfinite(t[0].pnl));
        if (!c.priced) {
            EXPECT_EQ(t[0].pnl, 0);
        }
        const summary s = summarize(t, 10000.0, 0);
        for (double v : {s.net, s.gross_profit, s.max_dd, s.expectancy, s.ahpr, s.ghpr, s.abs_dd})
            EXPECT_TRUE(std::isfinite(v));
    }
}

// R is measured against the stop the lot was opened with; a later modify does not move it.
TEST(PerfTrades, RFromTheOpeningStopOnly) {
    row modify = trades_with_sl(trades_row(2, event_kind::modify_bracket, 0, 0), 9.5);
    const auto t = trades_of({trades_with_sl(trades_row(1, event_kind::open, 1, 10), 9), modify,
                              trades_row(3, event_kind::close, 0, 12)});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].risk, 1);
    EXPECT_DOUBLE_EQ(t[0].r_multiple, 2);
}

TEST(PerfTrades, TheExitPriceFallsBackToTheTargetPrice) {
    row close = trades_row(2, event_kind::close, 0, 0);
    close.target_price = 12;
    auto t = trades_of({trades_row(1, event_kind::open, 1, 10), close});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].priced);
    EXPECT_TRUE(t[0].exit_from_target);
    EXPECT_EQ(t[0].exit_price, 12);
    close.price = 11;  // a price of its own, but no price kind: still the target's
    t = trades_of({trades_row(1, event_kind::open, 1, 10), close});
    EXPECT_EQ(t[0].exit_price, 12);
}

// One row of an IBKR source: every fill is an open under its order's perm id; price 0 is the announcement of a
// market order at its submission.
row trades_ib_row(int64_t t, uint64_t perm, bool buy, double qty, double price, int64_t conid = 265598,
                  const char* symbol = "AAPL") {
    row r;
    r.ts_recv_us = t;
    r.oid = r.position_id = static_cast<int64_t>(perm);
    r.symbol = symbol;
    r.conid = conid;
    r.kind = event_kind::open;
    r.entry = 0;
    r.is_buy = r.pos_is_buy = buy;
    r.qty = r.pos_qty = qty;
    r.price = price;
    r.price_kind = price > 0 ? routing::price_kind::fill : routing::price_kind::none;
    r.verdict = "copied";
    return r;
}

// An IBKR source's fills net per contract: a fill against the held lots closes them oldest first and opens only
// what is left; the announcement of a market order is no entry (its fill follows).
TEST(PerfTrades, IbkrFillsNetPerContract) {
    struct want_trade {
        uint64_t position_id;
        bool is_long;
        double qty, entry, exit, pnl;
    };
    struct want_lot {
        uint64_t position_id;
        bool is_long;
        double qty, entry;
    };
    struct case_ {
        const char* what;
        std::vector<row> rows;
        std::vector<want_trade> trades;
        std::vector<want_lot> open;
    };
    const std::vector<case_> cases = {
        {"bought and sold as market orders",
         {trades_ib_row(1, 1, true, 100, 0), trades_ib_row(2, 1, true, 100, 10), trades_ib_row(3, 2, false, 100, 0),
          trades_ib_row(4, 2, false, 100, 11)},
         {{1, true, 100, 10, 11, 100}},
         {}},
        {"a sale of 150 against 100 held reverses to a short of 50, which a buy of 50 closes",
         {trades_ib_row(1, 1, true, 100, 10), trades_ib_row(2, 2, false, 150, 11), trades_ib_row(3, 3, true, 50, 9)},
         {{1, true, 100, 10, 11, 100}, {2, false, 50, 11, 9, 100}},
         {}},
        {"a sale of 40 against two buys closes part of the oldest",
         {trades_ib_row(1, 1, true, 30, 10), trades_ib_row(2, 2, true, 30, 12), trades_ib_row(3, 3, false, 40, 13)},
         {{1, true, 30, 10, 13, 90}, {2, true, 10, 12, 13, 10}},
         {{2, true, 20, 12}}},
        {"fills of another contract are a position of their own",
         {trades_ib_row(1, 1, true, 100, 10), trades_ib_row(2, 2, false, 100, 20, 4391, "MSFT")},
         {},
         {{1, true, 100, 10}, {2, false, 100, 20}}},
        {"a fill without a contract id nets by its symbol",
         {trades_ib_row(1, 1, true, 100, 10), trades_ib_row(2, 2, true, 5, 30, 0, "SPY"),
          trades_ib_row(3, 3, false, 5, 31, 0, "SPY")},
         {{2, true, 5, 30, 31, 5}},
         {{1, true, 100, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<open_lot> open;
        const auto t = trades_of(c.rows, &open);
        ASSERT_EQ(t.size(), c.trades.size());
        for (size_t i = 0; i < t.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t[i].position_id, c.trades[i].position_id);
            EXPECT_EQ(t[i].is_long, c.trades[i].is_long);
            EXPECT_DOUBLE_EQ(t[i].qty, c.trades[i].qty);
            EXPECT_DOUBLE_EQ(t[i].entry_price, c.trades[i].entry);
            EXPECT_DOUBLE_EQ(t[i].exit_price, c.trades[i].exit);
            EXPECT_TRUE(t[i].priced);
            EXPECT_DOUBLE_EQ(t[i].pnl, c.trades[i].pnl);
        }
        ASSERT_EQ(open.size(), c.open.size());
        for (size_t i = 0; i < open.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(open[i].position_id, c.open[i].position_id);
            EXPECT_EQ(open[i].is_long, c.open[i].is_long);
            EXPECT_DOUBLE_EQ(open[i].qty, c.open[i].qty);
            EXPECT_DOUBLE_EQ(open[i].entry_price, c.open[i].entry);
        }
    }
}

// Fills in books the caller names: each on the side of its own action whatever position side the row names, netted
// only within its book; a list of books that does not match the rows nets nothing.
TEST(PerfTrades, FillsNetOnlyWithinTheBooksTheCallerNames) {
    std::vector<row> rows = {trades_ib_row(1, 1, true, 10, 100), trades_ib_row(2, 2, false, 4, 110),
                             trades_ib_row(3, 3, false, 10, 90), trades_ib_row(4, 4, false, 10, 95)};
    rows[1].kind = event_kind::modify_position;  // shaped as a partial close of the long it takes back
    rows[1].pos_is_buy = true;
    const std::vector<fill_book> books = {{3, 1, ""}, {3, 1, ""}, {4, 1, ""}, {3, 1, ""}};
    std::vector<open_lot> open;
    const auto t = net_fills(rows, books, multiplier_one, &open);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].is_long);
    EXPECT_DOUBLE_EQ(t[0].qty, 4);
    EXPECT_DOUBLE_EQ(t[0].pnl, 40);
    EXPECT_DOUBLE_EQ(t[1].qty, 6);
    EXPECT_DOUBLE_EQ(t[1].exit_price, 95);
    EXPECT_DOUBLE_EQ(t[1].pnl, -30);
    ASSERT_EQ(open.size(), 2u) << "the other book's short, and what the last sale turned into a short";
    EXPECT_EQ(open[0].position_id, 3u);
    EXPECT_FALSE(open[0].is_long);
    EXPECT_DOUBLE_EQ(open[0].qty, 10);
    EXPECT_EQ(open[1].position_id, 4u);
    EXPECT_FALSE(open[1].is_long);
    EXPECT_DOUBLE_EQ(open[1].qty, 4);
    EXPECT_DOUBLE_EQ(open[1].entry_price, 95);

    EXPECT_TRUE(net_fills(rows, {books[0]}, multiplier_one, &open).empty());
    EXPECT_TRUE(open.empty());
}

trade trades_result(double pnl, int64_t exit_time, bool is_long = true, double r = 0) {
    trade t;
    t.priced = true;
    t.pnl = pnl;
    t.exit_time = exit_time;
    t.entry_time = exit_time - 60'000'000;
    t.is_long = is_long;
    if (r != 0) t.has_r = true, t.r_multiple = r;
    return t;
}

TEST(PerfSummary, AWorkedExample) {
    std::vector<trade> t;
    const double results[] = {2, -1, -3, 4};
    for (int i = 0; i < 4; ++i) t.push_back(trades_result(results[i], trades_monday + i, i % 2 == 0));
    t.push_back(trade{});  // unpriced
    t.back().exit_time = trades_monday + 10;
    const summary s = summarize(t, 100, 0);
    EXPECT_EQ(s.trades, 5);
    EXPECT_EQ(s.priced, 4);
    EXPECT_EQ(s.unpriced, 1);
    EXPECT_DOUBLE_EQ(s.net, 2);
    EXPECT_DOUBLE_EQ(s.profit_factor, 1.5);
    EXPECT_DOUBLE_EQ(s.win_rate, 0.5);
    EXPECT_DOUBLE_EQ(s.max_dd, 4);
    EXPECT_DOUBLE_EQ(s.max_dd_rel, 4.0 / 102);
    EXPECT_DOUBLE_EQ(s.abs_dd, 2);
    EXPECT_DOUBLE_EQ(s.rel_dd_money, 4);
    EXPECT_DOUBLE_EQ(s.recovery_factor, 0.5);
    EXPECT_DOUBLE_EQ(s.ahpr, (102.0 / 100 + 101.0 / 102 + 98.0 / 101 + 102.0 / 98) / 4);
    EXPECT_DOUBLE_EQ(s.ghpr, std::pow(1.02, 0.25));
    EXPECT_DOUBLE_EQ(s.avg_hold_s, 60);
    EXPECT_EQ(s.all.win_runs, 2);
    EXPECT_EQ(s.all.loss_runs, 1);
    EXPECT_EQ(s.all.longest_loss_run, 2);
    EXPECT_DOUBLE_EQ(s.all.worst_loss_run_money, -4);
    EXPECT_DOUBLE_EQ(s.all.best_win_run_money, 4);
    EXPECT_EQ(s.all.best_win_run_len, 1);
    EXPECT_EQ(s.current_win_run, 1);
    EXPECT_DOUBLE_EQ(s.all.largest_loss, -3);
    EXPECT_EQ(s.longs.priced, 2);  // +2 and -3
    EXPECT_DOUBLE_EQ(s.longs.net, -1);
    EXPECT_EQ(s.shorts.won, 1);
    EXPECT_TRUE(s.has_lr);

    const summary empty = summarize({}, 10000, 0);
    EXPECT_EQ(empty.starting_equity, 10000);
    EXPECT_FALSE(empty.has_equity || empty.has_profit_factor || empty.has_sharpe || empty.has_z_score ||
                 empty.has_hold || empty.has_hpr || empty.has_lr || empty.all.has_extremes);
}

// A result of exactly 0 neither ends nor extends a run; the earlier of two equal runs is kept.
TEST(PerfSummary, RunsIgnoreZeroResultsAndKeepTheEarlierTie) {
    std::vector<trade> t;
    const double results[] = {1, 0, 2, -1, 0, 1, 2};
    for (int i = 0; i < 7; ++i) t.push_back(trades_result(results[i], i));
    const auto ptrs = by_exit_time(t);
    const side_stats s = stats_of(ptrs, stat_unit::money);
    EXPECT_EQ(s.priced, 7);
    EXPECT_EQ(s.win_runs, 2);
    EXPECT_EQ(s.loss_runs, 1);
    EXPECT_EQ(s.longest_win_run, 2);
    EXPECT_DOUBLE_EQ(s.longest_win_run_money, 3);  // the first of the two runs of length 2
    EXPECT_DOUBLE_EQ(s.best_win_run_money, 3);
    EXPECT_EQ(s.current_win_run, 2);
    EXPECT_DOUBLE_EQ(s.avg_win_run, 2);
    const side_stats r = stats_of(ptrs, stat_unit::r);
    EXPECT_EQ(r.priced, 0);
    EXPECT_FALSE(r.has_extremes);
}

// Trades of the same exit time stay in the order they were built in runs, drawdowns and the curve.
TEST(PerfSummary, EqualExitTimesKeepTheBuildOrder) {
    std::vector<trade> t;
    for (double v : {1.0, -1.0, 1.0, 1.0}) t.push_back(trades_result(v, 5, true, v));
    const summary s = summarize(t, 10000, 0);
    EXPECT_EQ(s.all.win_runs, 2);
    EXPECT_EQ(s.all.loss_runs, 1);
    EXPECT_DOUBLE_EQ(s.max_dd, 1);
    const auto curve = equity_curve(t, true);
    ASSERT_EQ(curve.size(), 4u);
    EXPECT_EQ(curve[1].value, 0);
    EXPECT_EQ(curve[3].value, 2);
}

TEST(PerfSummary, FiguresAppearAtTheirThresholds) {
    const int64_t noon = 12 * 3'600'000'000LL;
    // Weekday results: Monday of week 1 on; w weeks of five days.
    auto weekdays = [&](int count) {
        std::vector<trade> t;
        for (int i = 0, day = 0; i < count; ++day) {
            if (day % 7 >= 5) continue;
            t.push_back(trades_result(i % 3 == 0 ? -1 : 2, trades_monday + day * trades_us_day + noon));
            ++i;
        }
        return t;
    };
    EXPECT_FALSE(summarize(weekdays(19), 10000, 0).has_sharpe);
    EXPECT_EQ(summarize(weekdays(19), 10000, 0).sharpe_days, 19);
    const summary twenty = summarize(weekdays(20), 10000, 0);
    EXPECT_TRUE(twenty.has_sharpe);
    EXPECT_EQ(twenty.sharpe_days, 20);

    // A Friday 23:30 UTC exit counts for Saturday two hours east, and leaves the series.
    auto friday_first = weekdays(19);
    friday_first.push_back(trades_result(1, trades_monday - 3 * trades_us_day + noon + 11 * 3'600'000'000LL + 1'800'000'000LL));
    EXPECT_EQ(summarize(friday_first, 10000, 0).sharpe_days, 20);
    EXPECT_TRUE(summarize(friday_first, 10000, 0).has_sharpe);
    EXPECT_EQ(summarize(friday_first, 10000, 120).sharpe_days, 19);
    EXPECT_FALSE(summarize(friday_first, 10000, 120).has_sharpe);

    // Z-score from 30 decided trades on; zero results are not decided.
    auto alternating = [](int count) {
        std::vector<trade> t;
        for (int i = 0; i < count; ++i) t.push_back(trades_result(i % 2 ? -1 : 1, i));
        t.push_back(trades_result(0, count));
        return t;
    };
    EXPECT_FALSE(summarize(alternating(29), 10000, 0).has_z_score);
    const summary z = summarize(alternating(30), 10000, 0);
    ASSERT_TRUE(z.has_z_score);
    // 30 runs of one: (30 x 29.5 - 450) / sqrt(420 x 450 / 29)
    EXPECT_NEAR(z.z_score, (30 * 29.5 - 450) / std::sqrt(420.0 * 450 / 29), 1e-12);

    // No profit factor without a loss; regression from three points and not on a flat curve.
    const std::vector<trade> two = {trades_result(1, 1), trades_result(2, 2)};
    EXPECT_FALSE(summarize(two, 10000, 0).has_profit_factor);
    EXPECT_FALSE(summarize(two, 10000, 0).has_lr);
    EXPECT_TRUE(summarize({trades_result(1, 1), trades_result(2, 2), trades_result(1, 3)}, 10000, 0).has_lr);
    EXPECT_FALSE(summarize({trades_result(1, 1), trades_result(0, 2), trades_result(0, 3)}, 10000, 0).has_lr);

    // Starting equity 0: no equity figures at all.
    const summary no_equity = summarize({trades_result(-5, 1), trades_result(2, 2)}, 0, 0);
    EXPECT_FALSE(no_equity.has_equity || no_equity.has_hpr || no_equity.has_recovery);
    EXPECT_EQ(no_equity.max_dd, 0);
    EXPECT_EQ(no_equity.abs_dd, 0);
    EXPECT_TRUE(no_equity.has_hold);

    // Equity that reaches 0 stops counting ratios; a final equity of 0 gives no holding-period returns.
    const summary recovered = summarize({trades_result(-100, 1), trades_result(50, 2)}, 100, 0);
    ASSERT_TRUE(recovered.has_hpr);
    EXPECT_DOUBLE_EQ(recovered.ahpr, 0);
    EXPECT_DOUBLE_EQ(recovered.ghpr, 0.5);
    EXPECT_FALSE(summarize({trades_result(-100, 1)}, 100, 0).has_hpr);
    EXPECT_DOUBLE_EQ(summarize({trades_result(-100, 1)}, 100, 0).max_dd_rel, 1);
}

}  // namespace
