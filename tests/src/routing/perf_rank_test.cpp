// Breakdown keys across day, month and year edges, breakdown sums, scores and the ranking of sources.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/routing/perf/perf_buckets.h"
#include "src/routing/perf/perf_rank.h"

namespace {

using namespace routing::perf;

constexpr int64_t rank_us_minute = 60'000'000;
constexpr int64_t rank_us_day = 86'400'000'000;

// Entry and exit are the same moment, so one helper serves both the breakdowns, which go by entry,
// and the scores, which go by exit.
trade rank_entered(int64_t entry_us) {
    trade t;
    t.entry_time = entry_us;
    t.exit_time = entry_us;
    t.priced = true;
    return t;
}

TEST(PerfBuckets, KeysOfTheEntryTimeAcrossEdges) {
    const int64_t jan31_2024 = 19753 * rank_us_day;  // a Wednesday
    const int64_t feb29_2024 = 19782 * rank_us_day;
    const int64_t dec31_2023 = 19722 * rank_us_day;  // a Sunday
    struct case_ {
        const char* what;
        int64_t entry;
        int offset;
        const char *hour, *weekday, *month;
        // Cells count from 0 where the weekday key counts from 1: Wednesday has key "3" and cell
        // 2. Blocks are three hours long here, so hour 22 falls in block 22 / 3 = 7.
        int cell_day, cell_block;
    };
    // The offset is added before the time is split up: 31 January 23:30 plus 60 minutes is 1
    // February 00:30, which moves hour, weekday and month together. The row at -1 needs rounding
    // down, as division toward zero would put it on 1 January 1970 at hour 0.
    const std::vector<case_> cases = {
        {"23:30 UTC, one hour east: the next hour, day and month", jan31_2024 + (23 * 60 + 30) * rank_us_minute, 60,
         "00", "4", "02", 3, 0},
        {"23:30 UTC, one hour west", jan31_2024 + (23 * 60 + 30) * rank_us_minute, -60, "22", "3", "01", 2, 7},
        {"1970-01-01 is a Thursday", 0, 0, "00", "4", "01", 3, 0},
        {"just before 1970 is the evening before", -1, 0, "23", "3", "12", 2, 7},
        {"29 February", feb29_2024 + 12 * 60 * rank_us_minute, 0, "12", "4", "02", 3, 4},
        {"31 December 23:59, one minute east", dec31_2023 + (23 * 60 + 59) * rank_us_minute, 1, "00", "1", "01", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const trade t = rank_entered(c.entry);
        // Hour and month keys have two digits, so sorting them as text gives the order of the
        // numbers as well.
        EXPECT_EQ(by_hour(c.offset)(t), c.hour);
        EXPECT_EQ(by_weekday(c.offset)(t), c.weekday);
        EXPECT_EQ(by_month(c.offset)(t), c.month);
        EXPECT_EQ(cell_by_weekday(c.offset)(t), c.cell_day);
        EXPECT_EQ(cell_by_hour_block(c.offset, 3)(t), c.cell_block);
    }
}

TEST(PerfBuckets, GroupsOfPricedTradesInByteOrder) {
    std::vector<trade> trades;
    auto add = [&](const char* symbol, double pnl, bool priced = true) {
        trade t = rank_entered(0);
        t.symbol = symbol;
        t.pnl = pnl;
        t.priced = priced;
        trades.push_back(t);
    };
    add("eurusd", 1);
    add("EURUSD", 2);
    add("EURUSD", -1);
    add("GBPUSD", -2);
    add("XAUUSD", 5, false);  // unpriced only: no group
    add("EURUSD", 3);
    // Groups are told apart by the exact bytes of the symbol, so "eurusd" stays separate from
    // "EURUSD" and sorts after the upper-case names.
    const auto b = buckets(trades, by_symbol());
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].key, "EURUSD");
    EXPECT_EQ(b[1].key, "GBPUSD");
    EXPECT_EQ(b[2].key, "eurusd");
    EXPECT_EQ(b[0].n, 3);
    EXPECT_EQ(b[0].won, 2);
    EXPECT_DOUBLE_EQ(b[0].net, 4);
    // The EURUSD trades are 2, -1 and 3: 5 won against 1 lost gives 5, and the net of 4 over three
    // trades gives the expectancy.
    EXPECT_DOUBLE_EQ(b[0].profit_factor, 5);
    EXPECT_DOUBLE_EQ(b[0].expectancy, 4.0 / 3);
    EXPECT_TRUE(b[1].has_profit_factor);  // one loss: 0 with the flag set
    EXPECT_EQ(b[1].profit_factor, 0);
    EXPECT_EQ(b[1].win_rate, 0);
    // A group without a loss has nothing to divide by, so the flag stays off. Read the flag before
    // the value, since 0 is also a real result.
    EXPECT_FALSE(b[2].has_profit_factor);
    EXPECT_TRUE(buckets({}, by_symbol()).empty());
}

// Trades with R, one per exit time from `first_exit` on.
std::vector<trade> rank_r_trades(const std::vector<double>& rs, int64_t first_exit = 1) {
    std::vector<trade> out;
    for (size_t i = 0; i < rs.size(); ++i) {
        // Exits one microsecond apart give the trades a definite order, which the drawdown and the
        // last exit time depend on.
        trade t = rank_entered(first_exit + static_cast<int64_t>(i));
        t.has_r = true;
        t.r_multiple = rs[i];
        out.push_back(t);
    }
    return out;
}

TEST(PerfRank, ScoresOfOneSource) {
    EXPECT_FALSE(score_trades(rank_r_trades({1, 2, 1, 2, 1, 2, 1, 2, 1}), 1, "a").rated);  // 9 with R
    EXPECT_FALSE(score_trades(rank_r_trades(std::vector<double>(10, 1.0)), 1, "a").rated);  // deviation 0
    // Ten trades are just enough for a rating. The gains add up to 13 and the loss to 2, so the
    // sum is 11 and the mean 1.1.
    const source_score s = score_trades(rank_r_trades({1, 2, 1, 2, 1, 2, 1, 2, 1, -2}), 7, "a");
    EXPECT_TRUE(s.rated);
    EXPECT_EQ(s.with_r, 10);
    EXPECT_DOUBLE_EQ(s.mean_r, 1.1);
    // The score is the mean times the root of the count over the deviation, with the deviation
    // taken from the result itself.
    EXPECT_NEAR(s.score, 1.1 * std::sqrt(10.0) / s.sd_r, 1e-12);
    EXPECT_DOUBLE_EQ(s.profit_factor, 13.0 / 2);
    // The running sum peaks at 13 and ends at 11. The drop of 2 is the deepest one and is still
    // open at the end, so the current drawdown equals the maximum.
    EXPECT_DOUBLE_EQ(s.max_dd_r, 2);
    EXPECT_DOUBLE_EQ(s.cur_dd_r, 2);
    // The largest single gain, 2, is measured against the net sum of 11 and not against the gains
    // of 13.
    EXPECT_DOUBLE_EQ(s.top_share, 2.0 / 11);
    EXPECT_EQ(s.last_exit_us, 10);

    const source_score one = score_trades(rank_r_trades({-1}), 1, "a");
    EXPECT_TRUE(one.has_drawdown);
    EXPECT_EQ(one.sd_r, 0);
    // The running sum starts from 0, so a first trade of -1 already counts as a drawdown of 1.
    EXPECT_EQ(one.max_dd_r, 1);
    EXPECT_EQ(one.cur_dd_r, 1);
    EXPECT_FALSE(one.has_top_share);

    const source_score none = score_trades({}, 1, "a");
    EXPECT_FALSE(none.rated || none.has_drawdown || none.has_profit_factor || none.has_top_share);
}

TEST(PerfRank, RankingOrder) {
    auto score = [](const char* name, bool rated, double value, int with_r) {
        source_score s;
        s.name = name;
        s.rated = rated;
        s.score = value;
        s.with_r = with_r;
        return s;
    };
    // Rated sources come first, by score, then by the larger with_r, then by name. Unrated ones
    // follow by name alone with rank 0: "ab" with score 0 stands before "z-unrated" with score 9.
    std::vector<source_score> s = {score("z-unrated", false, 9, 50), score("b", true, 1, 10),
                                   score("ab", false, 0, 0),         score("a", true, 2, 10),
                                   score("c", true, 1, 20),          score("a", true, 1, 10)};
    assign_ranks(s);
    const std::vector<std::pair<std::string, int>> want = {{"a", 1}, {"c", 2}, {"a", 3}, {"b", 4}, {"ab", 0},
                                                           {"z-unrated", 0}};
    ASSERT_EQ(s.size(), want.size());
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].name, want[i].first) << i;
        EXPECT_EQ(s[i].rank, want[i].second) << i;
    }
    EXPECT_EQ(s[0].score, 2);  // of the two "a" with equal with_r, the higher score
}

TEST(PerfRank, AverageRankOverTheLastTenPoints) {
    // "steady": 25 trades with R at times 1..25, always rated from its tenth.
    // "late": 12 trades with R, all closed at time 25.
    std::vector<double> steady_r;
    // Two different values alternate because a deviation of 0 would leave the source unrated.
    for (int i = 0; i < 25; ++i) steady_r.push_back(i % 2 ? 1.0 : 0.5);
    source_trades steady{1, "steady", rank_r_trades(steady_r, 1)};
    std::vector<trade> late_trades;
    for (int i = 0; i < 12; ++i) {
        // All twelve exits share time 25, so the source goes from no trades to twelve in a single
        // point and has no rank at the points before.
        trade t = rank_entered(25);
        t.has_r = true;
        t.r_multiple = i % 2 ? 3.0 : 2.0;
        late_trades.push_back(t);
    }
    source_trades late{2, "late", late_trades};
    source_trades empty{3, "empty", {}};

    // The source without trades is passed first to show that the result is sorted and does not
    // keep the order of the input.
    const auto ranked = rank_sources({empty, steady, late});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].name, "late");  // the higher score
    EXPECT_EQ(ranked[0].rank, 1);
    // late was rated only at the last point (25), first there.
    EXPECT_TRUE(ranked[0].has_avg_rank);
    // Points at which a source was unrated are left out of its average: one point with rank 1
    // gives 1, not a tenth of it.
    EXPECT_DOUBLE_EQ(ranked[0].avg_rank, 1);
    // steady: first at points 16..24, second at 25.
    EXPECT_EQ(ranked[1].name, "steady");
    // The 25 different exit times are the points, and the last ten are 16 to 25: nine first places
    // and one second give 11 / 10 = 1.1.
    EXPECT_DOUBLE_EQ(ranked[1].avg_rank, (9 * 1 + 2) / 10.0);
    EXPECT_EQ(ranked[2].name, "empty");
    EXPECT_FALSE(ranked[2].has_avg_rank);
    EXPECT_EQ(ranked[2].rank, 0);
    EXPECT_TRUE(rank_sources({}).empty());
}

}  // namespace
