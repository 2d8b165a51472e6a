// The per-source report's pieces: formats, the side table's worked example, bucket tables and bar charts, and the
// Strategy Tester block's lists and cells.
#include <gtest/gtest.h>

#include "src/routing/perf/perf_bars.h"
#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_mt_block.h"
#include "src/routing/reports/perf_report.h"

namespace {

using namespace routing::perf;

// Counts matches that do not overlap. The part must not be empty, or the loop would never end.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A priced trade in EURUSD that was held for 60 seconds. Times are given in seconds and stored in
// microseconds: exit_s 1000 gives an entry at 940,000,000 and an exit at 1,000,000,000.
trade closed(bool is_long, double pnl, int64_t exit_s) {
    trade t;
    t.is_long = is_long;
    t.priced = true;
    t.pnl = pnl;
    t.entry_time = (exit_s - 60) * 1'000'000;
    t.exit_time = exit_s * 1'000'000;
    t.symbol = "EURUSD";
    return t;
}

TEST(ReportFormats, PercentHoldingTimeStampAndNames) {
    EXPECT_EQ(perf_report::pct(0.5), "50.0 %");
    EXPECT_EQ(perf_report::pct(0.1234), "12.3 %");
    EXPECT_EQ(perf_report::pct(-0.02), "-2.0 %");
    EXPECT_EQ(hold_str(45), "45 s");
    // The unit is chosen before rounding: 59.9 is still under a minute, so it is shown in seconds
    // and rounds to 60 s, while 60 itself turns into 1.0 min.
    EXPECT_EQ(hold_str(59.9), "60 s");
    EXPECT_EQ(hold_str(60), "1.0 min");
    EXPECT_EQ(hold_str(5400), "1.5 h");
    EXPECT_EQ(hold_str(86400), "1.0 d");
    // The second argument is an offset in minutes: 1,700,000,000 s is 22:13:20 UTC, and 60 minutes
    // more make it 23:13:20.
    EXPECT_EQ(stamp(1'700'000'000'000'000, 60, true), "2023-11-14 23:13:20");
    EXPECT_EQ(stamp(1'700'000'000'000'000, 60, false), "2023-11-14 23:13");
    // One microsecond before the epoch belongs to the second before it. Dividing with truncation
    // towards zero would give 1970-01-01 00:00:00 instead.
    EXPECT_EQ(stamp(-1, 0, true), "1969-12-31 23:59:59");
    EXPECT_STREQ(perf_report::weekday_name("1"), "Mon");
    // A key outside the known range comes back as it is, so a bucket with an odd key still gets a
    // label.
    EXPECT_STREQ(perf_report::weekday_name("8"), "8");
    EXPECT_STREQ(perf_report::month_name("05"), "May");
    EXPECT_STREQ(perf_report::month_name("00"), "00");
    EXPECT_STREQ(perf_report::month_name("13"), "13");
    // Slashes and backslashes become underscores while dots stay: without a separator, ".." is
    // only part of a file name.
    EXPECT_EQ(perf_report::detail::file_base("a/../..\\x"), "perf_a_.._.._x");
    EXPECT_EQ(perf_report::detail::csv_field("EUR,USD \"x\""), "\"EUR,USD \"\"x\"\"\"");
    EXPECT_EQ(perf_report::detail::csv_field("plain"), "plain");
}

TEST(ReportSideTable, TheWorkedExampleRowByRow) {
    // The longs are 10, 10, 10, -10, 30 (net 50) and the shorts -5, -5, -5, 5, -5 (net -15). Runs
    // are formed for each column on its own: the first three longs are one run of 30, although a
    // short loss lies between them in the column of all trades.
    const double results[] = {10, 10, -5, 10, -5, -5, -10, 5, 30, -5};
    const bool longs[] = {true, true, false, true, false, false, true, false, true, false};
    std::vector<trade> trades;
    // Exits lie one second apart, so the order of the array is also the order in time, on which
    // the runs depend.
    for (int i = 0; i < 10; ++i) trades.push_back(closed(longs[i], results[i], 1000 + i));
    const summary s = summarize(trades, 10000.0, 0);
    std::string out;
    perf_report::side_table(out, s);
    // Two winning runs of all trades have length 2: 10, 10 and 5, 30. The first is kept as the
    // longest, hence 2 (20.00) and not 2 (35.00). The average covers three runs: lengths 2, 1, 2
    // give 1.7 and sums 20, 10, 35 give 21.67.
    const char* rows[] = {
        "<tr><th>trades</th><td>10 (10 priced)</td><td>5 (5 priced)</td><td>5 (5 priced)</td></tr>",
        "<tr><th>won / lost</th><td>5 / 5</td><td>4 / 1</td><td>1 / 4</td></tr>",
        "<tr><th>win rate</th><td>50.0 %</td><td>80.0 %</td><td>20.0 %</td></tr>",
        "<tr><th>net</th><td class=\"pos\">35.00</td><td class=\"pos\">50.00</td><td class=\"neg\">-15.00</td></tr>",
        "<tr><th>average winner</th><td class=\"pos\">13.00</td><td class=\"pos\">15.00</td><td "
        "class=\"pos\">5.00</td></tr>",
        "<tr><th>average loser</th><td class=\"neg\">-6.00</td><td class=\"neg\">-10.00</td><td "
        "class=\"neg\">-5.00</td></tr>",
        "<tr><th>largest winner / loser</th><td>30.00 / -10.00</td><td>30.00 / -10.00</td><td>5.00 / -5.00</td></tr>",
        "<tr><th>longest winning run</th><td>2 (20.00)</td><td>3 (30.00)</td><td>1 (5.00)</td></tr>",
        "<tr><th>longest losing run</th><td>3 (-20.00)</td><td>1 (-10.00)</td><td>3 (-15.00)</td></tr>",
        "<tr><th>average winning run</th><td>1.7 (21.67, n = 3)</td><td>2.0 (30.00, n = 2)</td><td>1.0 (5.00, n = "
        "1)</td></tr>",
        "<tr><th>average losing run</th><td>1.7 (-10.00, n = 3)</td><td>1.0 (-10.00, n = 1)</td><td>2.0 (-10.00, n = "
        "2)</td></tr>",
        "<tr><th>running now</th><td class=\"neg\">1 losing</td><td class=\"pos\">1 winning</td><td class=\"neg\">1 "
        "losing</td></tr>",
    };
    for (const char* r : rows) EXPECT_NE(out.find(r), std::string::npos) << r << "\n" << out;

    // A thin column: figures only from 5 priced trades on.
    std::vector<trade> four(trades.begin(), trades.begin() + 4);
    std::string thin;
    perf_report::side_table(thin, summarize(four, 10000.0, 0));
    EXPECT_NE(thin.find("<tr><th>average winner</th><td class=\"pos\">-</td>"), std::string::npos) << thin;
    EXPECT_NE(thin.find("<tr><th>net</th><td>-</td>"), std::string::npos);
    EXPECT_NE(thin.find("fewer than 5 priced trades"), std::string::npos);
}

TEST(ReportBars, ScaleZeroLineLabelStepsAndWeakBuckets) {
    // The scale spans 0 to 100 and gets 14 % of that span on each side, hence 114 and -14. Zero
    // then lies 114/128 of the way down the plot, at 198.1, and the bar's path starts there.
    const std::string one = draw_bars({{"EURUSD", "t", 100, false}}, 2, "none");
    EXPECT_NE(one.find(">114.00</text>"), std::string::npos) << one;
    EXPECT_NE(one.find(">-14.00</text>"), std::string::npos);
    EXPECT_NE(one.find("y1=\"198.1\""), std::string::npos);
    EXPECT_NE(one.find("d=\"M65.0 198.1"), std::string::npos);
    EXPECT_NE(one.find("fill=\"var(--good)\">100.00</text>"), std::string::npos);

    // With only zeros there is no span to scale by, so the axis runs from -1 to 1 plus 14 % of 2
    // on each side: 1.28 and -1.28. Zero is in the middle, and no bar carries a value.
    const std::string zeros = draw_bars({{"a", "t", 0, false}, {"b", "t", 0, false}}, 2, "none");
    EXPECT_NE(zeros.find(">1.28</text>"), std::string::npos);
    EXPECT_NE(zeros.find(">-1.28</text>"), std::string::npos);
    EXPECT_NE(zeros.find("y1=\"120.0\""), std::string::npos);
    EXPECT_EQ(zeros.find("class=\"bval\""), std::string::npos);

    // Up to 50 bars each has its label. 51 bars label every second one, which makes 26, and 85
    // label every third, which makes 29; the first bar is always among them.
    for (const auto& [bars, labels] : std::vector<std::pair<int, size_t>>{{50, 50}, {51, 26}, {85, 29}}) {
        std::vector<bar_item> items(size_t(bars), bar_item{"x", "t", 1, false});
        EXPECT_EQ(occurrences(draw_bars(items, 2, "none"), "class=\"blab\""), labels) << bars;
    }
    EXPECT_NE(draw_bars({}, 2, "nothing here").find("nothing here"), std::string::npos);

    std::vector<bucket> buckets(2);
    buckets[0].key = "1";
    // 19 and 20 lie on either side of the limit: a bucket of 19 trades is marked weak in the table
    // and in the chart, one of 20 is not.
    buckets[0].n = 19;
    buckets[0].net = 5;
    buckets[1].key = "2";
    buckets[1].n = 20;
    buckets[1].net = -5;
    buckets[1].has_profit_factor = true;
    buckets[1].profit_factor = 0.5;
    std::string out;
    perf_report::bucket_table(out, "By weekday of entry", buckets, perf_report::weekday_name, true);
    EXPECT_EQ(occurrences(out, "<tr class=\"weak\">"), 1u);
    EXPECT_NE(out.find("<tr class=\"weak\"><td>Mon</td><td>19</td>"), std::string::npos) << out;
    EXPECT_NE(out.find("<tr><td>Tue</td><td>20</td><td class=\"neg\">-5.00</td><td>0.50</td>"), std::string::npos);
    // The wins of the bucket were never set, hence the win rate of 0.0 %. The hint on the bar uses
    // the weekday's name, as the table does.
    EXPECT_NE(out.find("Mon: net 5.00, 19 trade(s), win rate 0.0 % - too few to judge"), std::string::npos);
    EXPECT_EQ(occurrences(out, "bweak"), 1u);
    std::string empty;
    // Without a naming function the key itself is the label. An empty list gives the heading and a
    // note, with no table around nothing.
    perf_report::bucket_table(empty, "By symbol", {}, nullptr, false);
    EXPECT_EQ(empty, "<h3>By symbol</h3><p class=\"note\">no priced trade in this view</p>");
    std::vector<bucket> symbol(1);
    symbol[0].key = "A&<\"B";
    symbol[0].n = 1;
    std::string escaped;
    perf_report::bucket_table(escaped, "By symbol", symbol, nullptr, false);
    EXPECT_NE(escaped.find("<td>A&amp;&lt;&quot;B</td>"), std::string::npos);
    // The last argument decides about the chart: false leaves the table alone.
    EXPECT_EQ(escaped.find("<svg"), std::string::npos);
}

TEST(ReportStrategyTester, ListsAreCutToTheirLimitAndEmptyInputsAreWhole) {
    // 401 is one more than the default list limit of 400, the smallest input that has to be cut.
    std::vector<row> rows(401);
    std::vector<trade> trades;
    for (int i = 0; i < 401; ++i) {
        rows[size_t(i)].ts_recv_us = (1'700'000'000 + i) * 1'000'000LL;
        rows[size_t(i)].kind = routing::event_kind::modify_bracket;
        // Beyond the time, the kind and this value the rows keep their defaults, and the list
        // still has to fill their cells: "other" and "- / sell".
        rows[size_t(i)].entry = 7;
        trades.push_back(closed(i % 2, i % 3 ? 1.0 : -1.0, 1'700'000'000 + i));
    }
    mt_block_input in;
    in.name = "n<1>";
    // The input holds pointers, not copies: the vectors have to outlive it, and the changes made
    // to them below show in the next call without setting it again.
    in.rows = &rows;
    in.trades = &trades;
    const std::string cut = mt_block(in);
    EXPECT_NE(cut.find("The <b>last 400</b> of 401 events."), std::string::npos);
    EXPECT_NE(cut.find("The <b>last 400</b> of 401 closed trades."), std::string::npos);
    EXPECT_NE(cut.find("<td class=\"src\">other</td><td class=\"src\">- / sell</td>"), std::string::npos);
    EXPECT_NE(cut.find("<h3>n&lt;1&gt;</h3>"), std::string::npos);

    // Exactly 400 are left in both lists, which fit, so the note about a cut must be gone.
    rows.pop_back();
    trades.pop_back();
    const std::string exact = mt_block(in);
    EXPECT_EQ(exact.find("The <b>last"), std::string::npos);
    // Back to 401 rows, so that only the limit of 0, which means no limit, can explain the missing
    // note.
    rows.push_back(rows.back());
    in.list_limit = 0;
    EXPECT_EQ(mt_block(in).find("The <b>last"), std::string::npos);

    // A default input names no rows, no trades and no source. The block must still come out
    // complete, with notes and dashes in place of lists and ratios, and without the line that says
    // who the source is.
    const std::string none = mt_block(mt_block_input());
    EXPECT_NE(none.find("This source has sent no event in the window."), std::string::npos);
    EXPECT_NE(none.find("it is an empty book."), std::string::npos);
    EXPECT_NE(none.find("<td class=\"k\">Priced trades:</td><td class=\"v\">0 of 0</td>"), std::string::npos) << none;
    EXPECT_NE(none.find("<td class=\"k\">Short Trades (won %):</td><td class=\"v\">0 (-)</td>"), std::string::npos);
    EXPECT_NE(none.find("<td class=\"k\">Symbols</td><td class=\"v\">-</td>"), std::string::npos);
    EXPECT_EQ(none.find("class=\"who\""), std::string::npos);
    EXPECT_EQ(mtdetail::signed_v(true, -3.5, 2), "<span class=\"down\">-3.50</span>");
    // The share is passed as a fraction: 0.125 is shown as 12.50 %.
    EXPECT_EQ(mtdetail::money_pct(true, 1250.5, 0.125), "1250.50 (12.50 %)");
    // A share of nothing has no percentage, so a dash takes the place of a division by zero.
    EXPECT_EQ(mtdetail::count_pct(0, 0), "0 (-)");
    // A pair without a value gives no cells at all, not an empty row.
    EXPECT_EQ(mtdetail::kv("x", ""), "");
}

}  // namespace
