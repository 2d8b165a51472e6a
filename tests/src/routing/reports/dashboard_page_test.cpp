// The dashboard page: its pieces (stamp, colours, cell tables, curves), its sections from crafted data, and the
// whole page written from a real ledger.
#include <cstdlib>
#include <ctime>
#include <thread>

#include "src/routing/reports/dashboard_pieces.h"
#include "src/routing/reports/dashboard_sections.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/node_check.h"

namespace {

using namespace perf_dashboard::detail;
using routing::perf::cell;
using routing::perf::source_score;

// Checks the dashboard as HTML, from its smallest pieces up to the file on disk. The first tests
// call the drawing functions with hand-made scores, cells and curves and compare exact fragments,
// so escaping, rounding and the limits for thin or noisy numbers are pinned down without any
// store. The fixture tests then fill the ledger and the order registry, let page_of write and read
// back the page, and search its text; one hands the written page to a script in a browser. The
// helper here counts occurrences that don't overlap, moving on by the length of the part, which
// must not be empty.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The other fields keep their defaults, so the source counts as unrated until a test says
// otherwise.
source_score score(int64_t id, const std::string& name) {
    source_score s;
    s.source_id = id;
    s.name = name;
    return s;
}

TEST(DashboardPieces, StampsColoursAndCellTables) {
    EXPECT_EQ(stamp(0, 0), "1970-01-01 00:00");
    // The second argument is an offset in minutes, and one minute before the epoch has to land on
    // the previous day.
    EXPECT_EQ(stamp(0, -1), "1969-12-31 23:59");
    EXPECT_EQ(stamp(60'000'000 + 59'900'000, 0), "1970-01-01 00:01") << "seconds are cut, not rounded";
    // 1,700,000,000 seconds are 2023-11-14 22:13:20 UTC; 330 minutes more pass midnight and give
    // 03:43 on the 15th.
    EXPECT_EQ(stamp(1'700'000'000'000'000, 330), "2023-11-15 03:43");
    // One microsecond before the epoch belongs to the minute before it. Division that cuts toward
    // zero would show 1970-01-01 00:00 instead.
    EXPECT_EQ(stamp(-1, 0), "1969-12-31 23:59");

    // Colours repeat after eight ids, so a source keeps its colour whichever other sources are on
    // the page.
    EXPECT_EQ(colour(1), colour(9));
    EXPECT_EQ(colour(3), colour(11));
    EXPECT_EQ(colour(0), "var(--series-1)");
    EXPECT_EQ(colour(-3), "var(--series-4)");
    // The sign is dropped first: 13 leaves 5 when divided by 8, and the numbering starts at 1,
    // hence series 6.
    EXPECT_EQ(colour(-13), "var(--series-6)");
    EXPECT_EQ(colour(16), "var(--series-1)");
    // The magnitude of this value doesn't fit in int64_t, so plain negation would overflow. It is
    // a multiple of 8 and lands on the first colour.
    EXPECT_EQ(colour(std::numeric_limits<int64_t>::min()), "var(--series-1)");

    const std::vector<std::string> labels{"Mon", "<Tue>"};
    std::map<int64_t, std::vector<cell>> cells;
    // A cell is a trade count and an average. 20 trades are just enough to show the average; with
    // 19 the cell shows the count alone, in the thin style.
    cells[9] = {{20, 0.354}, {19, 1.0}};
    // No trades give a middle dot. The class follows the unrounded average, so -0.001 is printed
    // as -0.00 and still marked negative.
    cells[1] = {{0, 0}, {25, -0.001}};
    cells[5] = {{30, 0.0}, {0, 0}};  // has cells, not ranked: no row
    // The ranking decides which rows appear and in what order; source 4 is ranked but has no cells
    // and gets no row either.
    const std::vector<source_score> ranked{score(9, "a<&\"b"), score(1, "one"), score(4, "no cells")};
    const std::string t = cell_table("W & H", ranked, cells, labels, i18n::en);
    // rfind with position 0 tests for a prefix: the heading has to open the table's text.
    EXPECT_EQ(t.rfind("<h3 style=\"font-size:13px;font-weight:600;margin:16px 0 5px\">W &amp; H</h3>", 0), 0u);
    EXPECT_NE(t.find("<th>&lt;Tue&gt;</th>"), std::string::npos);
    EXPECT_NE(t.find("<span class=\"cdot\" style=\"background:var(--series-2)\"></span>a&lt;&amp;&quot;b</td>"
                     "<td class=\"pos\">0.35<span class=\"nn\">20n</span></td>"
                     "<td class=\"thin\">19<span class=\"nn\">n</span></td></tr>"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("one</td><td class=\"thin\">&middot;</td><td class=\"neg\">-0.00<span class=\"nn\">25n</span>"),
              std::string::npos)
        << t;
    EXPECT_EQ(count_of(t, "<tr>"), 3u) << "the header and two sources";
    EXPECT_EQ(t.find("no cells"), std::string::npos);

    // With nobody ranked the table still closes properly after its header row.
    const std::string empty = cell_table("Weekday", {}, cells, labels, i18n::en);
    EXPECT_EQ(count_of(empty, "<tr>"), 1u);
    EXPECT_EQ(empty.substr(empty.size() - 13), "</tr></table>");

    std::string unit;
    // Two points a day apart, which makes the axis unit a day; the unit comes back through the
    // reference argument. The map after the curves gives the key written to data-k for a source
    // id.
    const std::string chart =
        draw_curves({{1, "<b>x", {{86'400'000'000, 1.0}, {2 * 86'400'000'000LL, 2.0}}}}, {{1, "1"}}, true, 0, unit,
                    i18n::en);
    EXPECT_NE(chart.find("&lt;b&gt;x"), std::string::npos);
    EXPECT_EQ(chart.find("<b>x"), std::string::npos);
    EXPECT_NE(chart.find("data-k=\"1\""), std::string::npos);
    EXPECT_EQ(unit, "day");
    // The flag picks the explanation for an empty chart: true for the curves in R, false for those
    // from the copier's own fills.
    EXPECT_NE(draw_curves({}, {}, true, 0, unit, i18n::en).find("there is nothing to draw"), std::string::npos);
    EXPECT_NE(draw_curves({}, {}, false, 0, unit, i18n::en).find("both a filled entry and a filled exit"),
              std::string::npos);
}

TEST(DashboardSections, RankingRowsNoiseUnratedSidesAndTheEmptyBook) {
    dashboard_data d;
    auto rated = [](int64_t id, const char* name, double s) {
        source_score sc = score(id, name);
        sc.rated = true;
        sc.score = s;
        sc.with_r = 12;
        sc.rank = 1;
        return sc;
    };
    // The limit is a score of 2 in either direction: 1.99 is called noise, while 2.00 and -2.00
    // count. The negative id -13 must take its colour by the same rule as above.
    d.scores = {rated(1, "noise", 1.99), rated(2, "good", 2.00), rated(3, "bad", -2.00), score(-13, "young")};
    // Too few for a rating, so the row tells how far the source has come instead of showing a
    // score.
    d.scores[3].with_r = 7;
    const std::string r = ranking_section(d);
    EXPECT_NE(r.find("<td class=\"flat\">1.99 <span class=\"nn\">noise</span></td>"), std::string::npos) << r;
    EXPECT_NE(r.find("<td class=\"pos\">2.00</td>"), std::string::npos);
    EXPECT_NE(r.find("<td class=\"neg\">-2.00</td>"), std::string::npos);
    EXPECT_NE(r.find("<td colspan=\"2\" class=\"unrated\">unrated &mdash; 7 of 10 trades</td><td "
                     "class=\"unrated\">-</td>"),
              std::string::npos);
    EXPECT_NE(r.find("background:var(--series-6)\"></span>young"), std::string::npos);

    side_pair p;
    p.name = "s";
    // Four trades are too few for this side's statistics: the count is shown and the five other
    // columns hold a dash, although the fields behind them are zeros.
    p.longs.priced = 4;
    p.shorts.priced = 12;
    // With 12 trades a zero is a result, printed as 0.00 in the flat style. 6 won of 12 gives
    // 50.0.
    p.shorts.net = 0;
    p.shorts.won = 6;
    // An average exists only where its flag is set. The average loss has no flag here and shows a
    // dash, while the loss run of 4 is printed with its money.
    p.shorts.has_avg_win = true;
    p.shorts.avg_win = 1;
    p.shorts.longest_loss_run = 4;
    p.shorts.worst_loss_run_money = -3.1;
    d.sides = {p};
    const std::string s = sides_section(d);
    EXPECT_NE(s.find("<td class=\"src\">s</td><td>4</td><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td>"
                     "<td>12</td><td class=\"flat\">0.00</td><td>50.0</td><td class=\"pos\">1.00</td>"
                     "<td class=\"neg\">-</td><td class=\"neg\">4 (-3.10)</td></tr>"),
              std::string::npos)
        << s;
    EXPECT_NE(cells_section(d).find("A cell below 20 trades"), std::string::npos);

    // An entry without trades still gets its row, with dashes for results. The section then
    // explains the empty book and draws no chart.
    realized_entry e;
    e.source_id = 16;
    e.name = "n";
    d.realized = {e};
    const std::string book = realized_section(d);
    EXPECT_NE(book.find("<p class=\"empty\">The order book holds no filled entry"), std::string::npos);
    EXPECT_NE(book.find("n</td><td>0</td><td class=\"flat\">-</td><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td>"),
              std::string::npos)
        << book;
    EXPECT_EQ(book.find("<svg"), std::string::npos);
}

struct DashboardPage : vlx_test::dashboard_fixture {};

TEST_F(DashboardPage, NoSourcesStillWriteThePageWithItsEmptyTiles) {
    const std::string page = page_of();
    EXPECT_EQ(written, (dir / "root" / "data" / "reports" / "performance_dashboard.html").string());
    EXPECT_NE(page.find(">Didiz-Report</h1>"), std::string::npos);
    EXPECT_NE(page.find("0 rated &middot; 0 not enough history"), std::string::npos);
    EXPECT_NE(page.find("&ndash;"), std::string::npos);
    EXPECT_NE(page.find("no source has 10 trades yet"), std::string::npos);
    EXPECT_NE(page.find("all sources are copying"), std::string::npos);
    EXPECT_NE(page.find("0 event(s), none yet"), std::string::npos);
    EXPECT_NE(page.find("What the copies actually earned"), std::string::npos);
    EXPECT_NE(page.find("<b>Switched off.</b>"), std::string::npos);
    // The log is closed before its file is read back, so that the line just written can be found
    // in it.
    main()->close_log();
    EXPECT_NE(slurp(log_folder() / "main.log").find("[PERF] dashboard: 0 source(s), 0 rated"), std::string::npos);
}

TEST_F(DashboardPage, TheSubLineShowsTheDisplayOffset) {
    // POSIX zone strings count hours west of Greenwich, so their sign is the reverse of the one
    // displayed: UTC+4 is four hours behind, UTC-5:30 is five and a half ahead.
    const struct {
        const char* tz;
        const char* shown;
    } cases[] = {{"UTC+4", "(UTC-4.0 h)"}, {"UTC0", "(UTC+0.0 h)"}, {"UTC-5:30", "(UTC+5.5 h)"}};
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // The C library has to reread the variable, or the conversion could go on using the zone
        // it already knows.
        tzset();
        EXPECT_NE(page_of().find(c.shown), std::string::npos) << c.tz;
    }
    // The zone belongs to the whole process; left set, it would shift local times in tests that
    // run afterwards.
    unsetenv("TZ");
    tzset();
}

TEST_F(DashboardPage, NamesFromTheLedgerAreEscapedEverywhereAndTheBookIsDrawn) {
    // The name holds the characters that matter in HTML text and attributes. 24 trades give the 48
    // events expected below and are enough for a rating.
    trades(16, "<b>&\"x\"", 24);
    auto entry = vlx_test::copy_row(11, 3, 16, 77, "entry", "BUY");
    entry.filled = 10;
    entry.avg_price = 5000;
    auto exit = vlx_test::copy_row(12, 3, 16, 77, "exit", "SELL");
    exit.filled = 10;
    // Sold 10 below the entry with 10 filled: the loss of 100 shown in the book.
    exit.avg_price = 4990;
    ASSERT_TRUE(routing::registry().record_sent(entry));
    ASSERT_TRUE(routing::registry().record_sent(exit));
    const std::string page = page_of(30);
    EXPECT_EQ(page.find("<b>&\"x\""), std::string::npos);
    EXPECT_GE(count_of(page, "&lt;b&gt;&amp;&quot;x&quot;"), 6u) << "legend, ranking, sides, two cell tables, book";
    EXPECT_NE(page.find("last 30 day(s)"), std::string::npos);
    EXPECT_NE(page.find("48 event(s), last one"), std::string::npos);
    EXPECT_EQ(page.find("The order book holds no filled entry"), std::string::npos);
    EXPECT_NE(page.find("Cumulative money from the copier's own fills"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"neg\">-100.00</td>"), std::string::npos);
}

TEST_F(DashboardPage, TwoWritersLeaveOneWholePage) {
    trades(5, "Alpha", 12);
    // Calls write directly and not page_of, which stores the path in the fixture's member and
    // would race with the main thread.
    std::thread other([] {
        gtstring<char> p;
        for (int i = 0; i < 5; ++i) perf_dashboard::write(0, p);
    });
    for (int i = 0; i < 5; ++i) page_of();
    // Both writers must be done before the file is read, so that what is checked is the final
    // state.
    other.join();
    const std::string page = slurp(written);
    // Mixed output of two writers would show up as a second opening tag or as an end other than
    // the closing tag.
    EXPECT_EQ(count_of(page, "<html"), 1u);
    EXPECT_EQ(page.substr(page.size() - 7), "</html>");
}

TEST_F(DashboardPage, TheBrowserOpenerGetsThePathAsOneArgumentAndNoShell) {
    // Has to exist before the first call, since it puts its own xdg-open at the front of PATH.
    const vlx_test::recording_opener opener(dir.path());
    EXPECT_FALSE(perf_dashboard::open_in_browser(gtstring<char>()));
    // A legal file name that a shell would take apart: the blanks would split it into several
    // arguments and the $( ) part would run a command creating x.
    const std::string tricky = (dir / "a \"$(touch x)\" b.html").string();
    ASSERT_TRUE(perf_dashboard::open_in_browser(gtstring<char>(tricky)));
    // Waits for the detached opener, so the two checks for a stray x come after it has run. The
    // leading 1 is its argument count.
    EXPECT_EQ(opener.seen(), "1\n" + tricky + "\n");
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST_F(DashboardPage, InChromiumEachSourceHasItsCurveTheLegendPointsAndTheThemeSwitches) {
    ASSERT_TRUE(vlx_test::node_check_ready());
    trades(1, "Alpha", 14);
    trades(2, "Bravo & Co", 11, 100);
    trades(3, "Charlie", 6, 200);
    // Without a stop there is no R and so no curve, which is why the script is told to expect 3
    // and not 4.
    for (int i = 0; i < 3; ++i) trade(4, "no stop", 300 + i, true, 10, 11, 0);
    page_of();
    const std::filesystem::path shots = vlx_test::node_check_shots("perf_dashboard");
    // A fatal failure inside a helper returns from the helper alone; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(
        vlx_test::expect_node_check("perf_dashboard_check.js", {written, shots.string(), "3"}, "DASHBOARD OK"));
    EXPECT_TRUE(std::filesystem::exists(shots / "dashboard_hover.png"));
}

}  // namespace
