// The per-source report over real stores: a source in the registry of sources, its rows in performance.db, the
// page and the CSV under reports/, and what a hostile source identity cannot do.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "src/routing/reports/perf_report.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/node_check.h"

namespace {

using namespace std::chrono_literals;

// Counts matches that do not overlap, since the search goes on behind each hit: "aa" is found once
// in "aaa". The part must not be empty, or the search would stay at the same position for ever.
size_t occurrences_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The paths of the last report stay in page and csv, which write_for fills, so a test can read the
// files back after report() returns.
struct PerfReport : vlx_test::dashboard_fixture {
    // Closes the log before reading it, so that the lines written so far are in the file. A test
    // may call this more than once and log in between.
    std::string main_text() {
        main()->close_log();
        return slurp(log_folder() / "main.log");
    }
    bool report(long long id) { return perf_report::write_for(id, page, csv); }
    gtstring<char> page, csv;
};

TEST_F(PerfReport, AnUnknownIdWritesNothingAndNamesTheId) {
    // Both paths start with a value, so the checks for empty prove that a failed call clears them
    // and does not merely leave them alone.
    page = "x";
    csv = "y";
    EXPECT_FALSE(report(424242));
    EXPECT_TRUE(page.str().empty());
    EXPECT_TRUE(csv.str().empty());
    EXPECT_NE(main_text().find("Performance report: no source with id 424242 - the routing page and the source "
                               "register disagree"),
              std::string::npos);
}

TEST_F(PerfReport, AnEmptyLedgerGivesDashesZerosAndAHeaderOnlyCsv) {
    const auto source = stored_mt("Broker", "111", 54, "tok-e");
    ASSERT_TRUE(report(source->mtinstance_hash_signed()));
    EXPECT_EQ(std::filesystem::path(page.str()).parent_path(), dir / "root" / "data" / "reports");
    const std::string html = slurp(page.str());
    EXPECT_NE(html.find("<div class=\"lab\">Unpriced</div><div class=\"val flat\">0</div>"), std::string::npos) << html;
    EXPECT_NE(html.find("no losing trade yet"), std::string::npos);
    EXPECT_NE(html.find("no closed trade with a price"), std::string::npos);
    EXPECT_NE(html.find("every trade carries a price"), std::string::npos);
    // With nothing traded, no figure may be coloured as a gain or a loss; a zero carries the class
    // flat, as the Unpriced tile above shows.
    EXPECT_EQ(html.find("val up"), std::string::npos);
    EXPECT_EQ(html.find("val down"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"who\">MT5 &middot; Broker &middot; 111</div>"), std::string::npos);
    EXPECT_NE(html.find("nothing open at the end of the ledger"), std::string::npos);
    EXPECT_NE(html.find("<b>Switched off.</b>"), std::string::npos);
    EXPECT_EQ(slurp(csv.str()),
              "position_id,symbol,side,qty,entry_price,entry_time,exit_price,exit_time,priced,exit_from_target,pnl,"
              "verdict\n");
    EXPECT_NE(main_text().find("[PERF] report for"), std::string::npos);
}

TEST_F(PerfReport, TheSubLineAndTheStrategyTesterShowTheOffset) {
    const auto source = stored_mt("Broker", "222", 4, "tok-z");
    // Copied into a string because setenv may invalidate the pointer getenv returned. An unset TZ
    // is held as an empty string and is unset again at the end.
    const std::string old_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
    // The sign in a POSIX TZ value counts westward: UTC+5 is five hours behind UTC and must read
    // UTC-5.0 h, and UTC-5:30 is ahead and must read UTC+5.5 h.
    for (const auto& [tz, shown] : std::vector<std::pair<const char*, const char*>>{{"UTC+5", "UTC-5.0 h"},
                                                                                    {"UTC-5:30", "UTC+5.5 h"}}) {
        setenv("TZ", tz, 1);
        tzset();
        ASSERT_TRUE(report(source->mtinstance_hash_signed()));
        const std::string html = slurp(page.str());
        EXPECT_NE(html.find(std::string("(") + shown + ") &middot; 0 event(s)"), std::string::npos) << tz;
        EXPECT_NE(html.find(std::string("<td class=\"k\">Time zone</td><td class=\"v\">") + shown), std::string::npos);
    }
    if (old_tz.empty()) unsetenv("TZ");
    else setenv("TZ", old_tz.c_str(), 1);
    tzset();
}

TEST_F(PerfReport, AHostileSourceStaysInReportsIsEscapedAndOpensWithoutAShell) {
    // One name carries three attacks: folder steps for the file name, a command substitution for a
    // shell, and a tag for the page.
    const auto source = stored_mt("a/../../x$(touch pwned)<script>", "9", 5, "tok-h");
    const long long id = source->mtinstance_hash_signed();
    trades(id, "ignored", 6);
    // The comma and the quotes in the symbol force the CSV to quote the field: EUR,USD "q" has to
    // come out as "EUR,USD ""q""", so that it stays one column.
    trade(id, "ignored", 50, false, 10, 9, 11, "EUR,USD \"q\"");
    ASSERT_TRUE(report(id));
    const std::filesystem::path reports = dir / "root" / "data" / "reports";
    // Comparing the parent folder proves that no separator of the name survived in the file name;
    // a single one left would change the parent.
    EXPECT_EQ(std::filesystem::path(page.str()).parent_path(), reports);
    EXPECT_EQ(std::filesystem::path(csv.str()).parent_path(), reports);
    const std::string html = slurp(page.str());
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_EQ(html.find("(touch pwned)<script>"), std::string::npos);
    EXPECT_NE(html.find("<title>Performance - "), std::string::npos);
    EXPECT_GE(occurrences_of(html, "&lt;script&gt;"), 4u) << "title, heading, chart label, settings table";
    const std::string table = slurp(csv.str());
    EXPECT_NE(table.find(",\"EUR,USD \"\"q\"\"\",short,"), std::string::npos) << table;

    {
        // Scoped, so that the recording opener stands in only for this one call. The page path has
        // to arrive whole, as one line.
        const vlx_test::recording_opener opener(dir.path());
        perf_report::show_for(id);
        EXPECT_EQ(opener.seen(), "1\n" + page.str() + "\n");
    }
    // A shell that expanded the name would run touch in its working directory, so the file is
    // looked for there as well as beside the reports.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(reports / "pwned"));
}

TEST_F(PerfReport, AFailedPageWriteKeepsThePreviousPageAndAFailedCsvOnlyWarns) {
    const auto source = stored_mt("Broker", "333", 5, "tok-f");
    const long long id = source->mtinstance_hash_signed();
    trades(id, "x", 8);
    ASSERT_TRUE(report(id));
    const std::string before = slurp(page.str());

    // A file-size limit below the page: the write fails midway, the page on disk stays as it was.
    trades(id, "x", 4, 100);
    // The ledger's writer has to be done with performance.db before the limit holds for every file of the process.
    ASSERT_TRUE(vlx_test::eventually([&] {
        std::vector<routing::perf::row> rows;
        // Each trade leaves two rows, so 8 + 4 trades make 24; the first page was built from 16.
        return routing::perf_load(id, 0, 0, rows) && rows.size() == 24;
    }));
    // Closed here so that the size of main.log read below covers all that was logged so far.
    main()->close_log();
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ ends the process by default. Ignored, it lets the write that crosses the limit fail
    // with an error the report can handle.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Half of the old page is too small for the new one, but the limit also holds for main.log,
    // which still needs room for the warning: hence its present size plus 8192 bytes, if that is
    // more.
    small.rlim_cur = rlim_t(std::max<uintmax_t>(before.size() / 2, std::filesystem::file_size(log_folder() / "main.log") + 8192));
    // Should the log's share push the limit up to the page's size, the write could succeed and the
    // test would prove nothing, so it stops here.
    ASSERT_LT(small.rlim_cur, before.size());
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = report(id);
    // The limit goes before the signal handler is put back, so that no write in between can raise
    // a deadly SIGXFSZ. Both are restored before any check can fail and print.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(slurp(page.str()), before);
    EXPECT_NE(main_text().find("Performance report: cannot write " + page.str()), std::string::npos);

    // The CSV's path taken by a folder: the page is written, one warning.
    std::filesystem::remove(csv.str());
    // The file has to be removed first, as a folder cannot be created over it.
    std::filesystem::create_directories(csv.str());
    EXPECT_TRUE(report(id));
    // 24 events instead of 16 show that the page was written anew, although its CSV failed.
    EXPECT_NE(slurp(page.str()).find("24 event(s)"), std::string::npos);
    EXPECT_NE(main_text().find("Performance report: cannot write " + csv.str()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(csv.str())) << "a folder in the way is not removed";
}

TEST_F(PerfReport, InChromiumOneFullReportRendersInBothThemes) {
    ASSERT_TRUE(vlx_test::node_check_ready());
    const auto source = stored_mt("Broker", "444", 5, "tok-b");
    const long long id = source->mtinstance_hash_signed();
    trades(id, "x", 30);
    // Position ids 500 to 505: six short trades in GBPUSD, with 51 and 49 taking turns, so the
    // page has short trades in this symbol next to the thirty above.
    for (int i = 0; i < 6; ++i) trade(id, "x", 500 + i, false, 50, i % 2 ? 49 : 51, 52, "GBPUSD");
    ASSERT_TRUE(report(id));
    const std::filesystem::path shots = vlx_test::node_check_shots("perf_report");
    vlx_test::expect_node_check("perf_report_check.js", {page.str(), shots.string()}, "REPORT OK");
}

}  // namespace
