// The dashboard's data stage over a real ledger, a real registry of sources and a real orders.db.
#include <chrono>
#include <limits>

#include "src/routing/reports/dashboard_data.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using perf_dashboard::detail::gather;

int64_t now_us() {
    return int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()) *
           1'000'000;
}

struct DashboardData : vlx_test::dashboard_fixture {};

TEST_F(DashboardData, SourcesWindowScoresAndAggregatesComeFromTheLedgerAndTheRegistry) {
    trades(101, "Alpha", 30);
    trades(102, "Bravo", 7, 1000);
    for (int i = 0; i < 5; ++i) trade(103, "Charlie", 2000 + i, true, 100, 101, 0);  // no stop: no R
    const auto silent = stored_mt("Broker", "555", 4, "tok-d");
    ASSERT_TRUE(silent);

    const int64_t now = now_us();
    const auto d = gather(0, {}, now);
    ASSERT_EQ(d.sources.size(), 4u);
    EXPECT_EQ(d.sources[3].source_id, silent->mtinstance_hash_signed());
    EXPECT_EQ(d.sources[3].source, silent->fingerprint_short().str());
    EXPECT_EQ(d.sources[3].rows, 0);
    EXPECT_EQ(d.events, 84);
    EXPECT_GT(d.last_event_us, 0);
    ASSERT_EQ(d.scores.size(), 4u);
    EXPECT_EQ(d.scores[0].name, "Alpha");
    EXPECT_EQ(d.scores[0].rank, 1);
    EXPECT_EQ(d.rated, 1);
    EXPECT_EQ(d.scored, 37) << "Charlie's trades carry no R";
    EXPECT_TRUE(d.has_best);
    EXPECT_EQ(d.best_name, "Alpha");
    EXPECT_EQ(d.blocked, 0);
    EXPECT_EQ(d.r_series.size(), 4u);
    ASSERT_EQ(d.weekday.at(101).size(), 7u);
    ASSERT_EQ(d.hours.at(101).size(), 8u);
    int in_cells = 0;
    for (const auto& c : d.weekday.at(101)) in_cells += c.n;
    EXPECT_EQ(in_cells, 30);
    for (const auto& c : d.weekday.at(103)) EXPECT_EQ(c.n, 0) << "a trade without R is in no cell";
    ASSERT_EQ(d.sides.size(), 4u);
    EXPECT_EQ(d.sides[0].longs.priced, 30);
    EXPECT_EQ(d.sides[0].shorts.priced, 0);
    EXPECT_EQ(d.realized.size(), 4u) << "every source has a realized entry";
    EXPECT_FALSE(d.any_realized);

    // The window: 0 and below load everything, 7 days from now minus 604.8e9 microseconds.
    vlx_test::raw_db raw((dir / "performance.db").string());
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
    trades(8, "Echo", 20, 500);
    const auto d = gather(0, {}, now_us());
    ASSERT_EQ(d.rated, 2);
    EXPECT_EQ(d.scores[0].score, d.scores[1].score);
    EXPECT_EQ(d.best_name, d.scores[0].name);
    EXPECT_EQ(d.best_name, "Echo");

    perf_dashboard::publish_opts opts;
    opts.publish = true;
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
    const int64_t ledger_id = -raw_hash;
    trades(ledger_id, "Top", 2);
    auto entry = vlx_test::copy_row(11, 3, raw_hash, 77, "entry", "BUY");
    entry.filled = 10;
    entry.avg_price = 5000;
    auto exit = vlx_test::copy_row(12, 3, raw_hash, 78, "exit", "SELL");
    exit.posid = 77;
    exit.filled = 10;
    exit.avg_price = 5010;
    ASSERT_TRUE(routing::registry().record_sent(entry));
    ASSERT_TRUE(routing::registry().record_sent(exit));

    const auto rows = perf_dashboard::detail::filled_rows_of(ledger_id);
    ASSERT_EQ(rows.size(), 2u);
    const auto exit_row = perf_dashboard::detail::realized_row(rows[1]);
    EXPECT_FALSE(exit_row.is_buy);
    EXPECT_TRUE(exit_row.pos_is_buy);
    EXPECT_EQ(exit_row.kind, routing::event_kind::modify_position);
    EXPECT_EQ(exit_row.entry, 1);
    EXPECT_EQ(exit_row.position_id, int64_t((uint64_t(3) << 48) ^ 78u));

    const auto d = gather(0, {}, now_us());
    ASSERT_EQ(d.realized.size(), 1u);
    EXPECT_EQ(d.realized[0].trades, 0) << "entry and exit are two tickets: no closed copy yet";

    // The same ticket's entry and exit close one position.
    exit.uid = 13;
    exit.ticket = 77;
    exit.role = "exit";
    ASSERT_TRUE(routing::registry().record_sent(exit));
    const auto closed = gather(0, {}, now_us());
    ASSERT_EQ(closed.realized[0].trades, 1);
    EXPECT_TRUE(closed.any_realized);
    EXPECT_DOUBLE_EQ(closed.realized[0].summary.net, 100.0);
    EXPECT_DOUBLE_EQ(closed.realized[0].largest, 100.0);
    EXPECT_GT(closed.realized[0].last_exit_us, 0);
}

}  // namespace
