// An order trace page with two targets, written by the trail writer into a temporary folder, read back and rendered,
// then opened from a file in Debian's chromium (tests/browser/trace_page_check.js): the tabs switch without scripts,
// the chips have their colours, and a symbol or source holding markup shows literally. The screenshots stay in the
// build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/routing/trail/journal.h"
#include "src/routing/trail/support_extract.h"
#include "src/routing/trail/trace_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/node_check.h"
#include "tests/support/temp_dir.h"

namespace trace_page_browser_test {

using namespace std::chrono_literals;

std::string two_target_page(const vlx_test::temp_dir& tmp) {
    const bool was_async = qv_log::async();
    qv_log::set_async(false);
    evlog::init(tmp.str(), 1, 0);
    const std::string src = "a&b";
    evlog::emit(evlog::MT_RECV, {src, 0, 4711}, "f", "msg");
    evlog::emit(evlog::INGEST, {src, 0, 4711, 90}, "f", "open buy=1 ot=0 type=MKT sym=<script>alert(1)</script> lots=1");
    evlog::emit(evlog::WIRE_OUT, {src, 1, 4711, 90, 700}, "f", "PLACE");
    evlog::emit(evlog::WIRE_IN, {src, 1, 0, 0, 700, 55}, "f", "status=Submitted");
    evlog::emit(evlog::FILL, {src, 1, 4711, 0, 700, 55}, "f", "BOT 1");
    evlog::emit(evlog::WIRE_OUT, {src, 2, 4711, 90, 701}, "f", "PLACE");
    evlog::emit(evlog::ERROR, {src, 2, 4711, 0, 701, 56}, "f", "201 <b>no margin</b>");
    evlog::emit(evlog::INGEST, {src, 0, 4712, 90}, "f", "close posbuy=1 sym=<script>alert(1)</script>");
    evlog::emit(evlog::DROP, {src, 0, 4713}, "f", "refused blocked magic");
    evlog::init("", 25, 2);
    qv_log::set_async(was_async);

    std::vector<routing::trail::line> lines;
    EXPECT_TRUE(trail_view::read_lines((tmp / "main.csv").string(), lines));
    routing::trace::page_input in;
    in.ticket = 4711;
    in.trail_path = (tmp / "main.csv").string();
    in.lines_read = static_cast<int32_t>(lines.size());
    in.trail_read = true;
    in.target_names = {{1, "IB <paper>"}, {2, "MT5 live"}};
    in.ignored[4712] = {"source flat", "the source held no position"};
    return routing::trace::render(routing::trail::build_actions(lines), in);
}

TEST(TracePageBrowser, TabsChipsAndLiteralTextsInChromium) {
    ASSERT_TRUE(vlx_test::node_check_ready());

    vlx_test::temp_dir tmp;
    const auto page = tmp / "order_trace_4711.html";
    vlx_test::spit_whole(page, two_target_page(tmp));
    const std::filesystem::path shots = vlx_test::node_check_shots("trace_page");

    ASSERT_NO_FATAL_FAILURE(
        vlx_test::expect_node_check("trace_page_check.js", {page.string(), shots.string()}, "PAGE OK"));
    EXPECT_TRUE(std::filesystem::exists(shots / "trace_two_targets.png"));
}

}  // namespace trace_page_browser_test
