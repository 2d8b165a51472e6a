// A page built from the performance page kit, with a two-series chart and its legend, opened from a file in Debian's
// chromium (driven by playwright-core, tests/browser): both themes as drawn, the theme button and its memory, the
// chart hover, no request leaving the file and no script error. The screenshots stay in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "src/routing/perf/perf_chart.h"
#include "src/routing/perf/perf_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/node_check.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace routing::perf;
using namespace std::chrono_literals;

std::string browser_test_page() {
    constexpr int64_t day = 86'400'000'000;
    const int64_t start = 19723 * day;
    chart_series a{"var(--series-1)", "a &lt;1&gt;", "a", {}};
    chart_series b{"var(--series-2)", "b", "b", {}};
    for (int i = 0; i < 12; ++i) {
        a.points.push_back({start + i * day, 0.5 * i});
        b.points.push_back({start + i * day, -0.25 * i});
    }
    std::string unit;
    std::string page = page_open("Check", "Performance", esc("two sources <test>"), "Dark / light");
    page += "<section class=\"kpis\">" + stat_tile("Net", "+5.5 R", "12 trades", 1) + "</section>";
    page += "<section><h2>Curve</h2><div class=\"card\"><div>" + draw_equity_chart({a, b}, 0, 1, unit, "none") +
            "</div><div class=\"legend\"><span class=\"k\" data-k=\"a\"><span class=\"dot\" "
            "style=\"background:var(--series-1)\"></span>a</span><span class=\"k\" data-k=\"b\"><span class=\"dot\" "
            "style=\"background:var(--series-2)\"></span>b</span></div></div>";
    page += why_box("What is R?", "<p>The result over the <b>initial risk</b>.</p>") + "</section>";
    page += page_close("written by the test");
    return page;
}

TEST(PerfPageBrowser, ThemesTheButtonAndTheChartHoverInChromium) {
    ASSERT_TRUE(vlx_test::node_check_ready());

    vlx_test::temp_dir tmp;
    const auto page = tmp / "perf_page.html";
    vlx_test::spit_whole(page, browser_test_page());
    const std::filesystem::path shots = vlx_test::node_check_shots("perf_page");

    ASSERT_NO_FATAL_FAILURE(
        vlx_test::expect_node_check("perf_page_check.js", {page.string(), shots.string()}, "PAGE OK"));
    EXPECT_TRUE(std::filesystem::exists(shots / "dark_browser.png"));
}

}  // namespace
