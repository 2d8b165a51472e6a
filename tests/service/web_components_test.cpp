// The components area through the view dispatcher: on this platform every action is refused and the job page shows
// the initial state; with a double of core::components that is available, the job runs one at a time, in the
// background, and can be stopped.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "service/web_components.h"
#include "service/web_views.h"
#include "src/session/components_ops.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace web_components_test {

namespace {

namespace views = web::views;
using core::components::terminal_row;

// Drives the components area's actions and its job page through views::act and views::get, with no
// HTTP between. The fixture swaps in a table of doubles whose run notes its calls in the global g
// and waits there, so a test decides how long a job stays in work. An accepted action returns
// while its job goes on in the background, so the tests wait with idle() before they read results.
// The plain TEST runs without that table; the TEST_F ones need it, and g cleared, before they
// start.
rapidjson::Document page(const std::string& name) {
    std::string text;
    EXPECT_TRUE(views::get(name, {}, text));
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    EXPECT_TRUE(d.IsObject()) << text;
    return d;
}

struct answer {
    int status;
    std::string out, note;
};
answer act(const std::string& name, const std::string& body) {
    answer a;
    a.status = views::act(name, body, a.out, a.note);
    return a;
}

// The double: two installations; run blocks while `hold` is set, so a test can act while a job works.
struct double_state {
    // Guards hold and runs; running is atomic because a test polls it without the lock.
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    std::vector<std::string> runs;  // "path dry remove"
    std::atomic<int> running{0};
} g;

bool yes() { return true; }
std::string no_text() { return "not here"; }
std::vector<terminal_row> two(const std::string&, const std::function<bool()>&) {
    return {{"MT5", "/mt/a", true, false}, {"MT4", "/mt/b", false, true}};
}
// Notes the call before it waits, so a held run is already in g.runs. The wait gives up the mutex,
// which lets release() take it. The -3 for /mt/b feeds the check that a negative count is shown as
// 0. The callback is not used, so a stop cannot cut a held run short.
int record_run(const std::string& path, bool dry, bool remove, std::string& report, const std::function<bool()>&) {
    ++g.running;
    std::unique_lock<std::mutex> lock(g.m);
    g.runs.push_back(path + (dry ? " dry" : " real") + (remove ? " remove" : " install"));
    g.cv.wait(lock, [] { return !g.hold; });
    report = "done " + path;
    --g.running;
    return path == "/mt/b" ? -3 : 0;
}
const views::component_ops k_double{yes, no_text, two, record_run};

// Changes hold under the mutex, so a run that has just tested it and is about to sleep cannot miss
// the wake-up.
void release() {
    std::lock_guard<std::mutex> lock(g.m);
    g.hold = false;
    g.cv.notify_all();
}

// Gives false when the job is still running at the end of the wait, so callers have to check the
// result.
bool idle() {
    return vlx_test::eventually([] { return !page("components_job")["running"].GetBool(); });
}

struct ComponentsJob : ::testing::Test {
    void SetUp() override {
        views::use_components(&k_double);
        std::lock_guard<std::mutex> lock(g.m);
        g.hold = false;
        g.runs.clear();
    }
    // The order matters: a held run must be let go or idle() could not succeed, the stop keeps
    // further installations from starting, and the double is taken away once no job uses it. It
    // also runs after a failed ASSERT, when a job may still be held.
    void TearDown() override {
        release();
        act("components_stop", "{}");
        EXPECT_TRUE(idle());
        views::use_components(nullptr);
    }
};

TEST(ComponentsArea, HereEveryActionIsRefusedAndTheJobNeverStarts) {
    const auto c = page("components");
    EXPECT_FALSE(c["available"].GetBool());
    EXPECT_EQ(std::string(c["message"].GetString()), core::components::unavailable_text());

    // Even components_stop gets 409 here, while with the double and no job it answers "nothing
    // running": availability is looked at first.
    for (const char* name : {"components_scan", "components_install", "components_remove", "components_stop"}) {
        const answer a = act(name, "{\"paths\":[\"/x\"],\"dry\":true}");
        EXPECT_EQ(a.status, 409) << name;
        EXPECT_NE(a.out.find("MetaTrader runs on Windows"), std::string::npos) << a.out;
        EXPECT_EQ(a.note, "") << name;
    }
    const auto j = page("components_job");
    EXPECT_FALSE(j["available"].GetBool());
    EXPECT_EQ(std::string(j["kind"].GetString()), "none");
    EXPECT_FALSE(j["running"].GetBool());
    EXPECT_EQ(j["found"].Size(), 0u);
    EXPECT_EQ(j["entries"].Size(), 0u);
    EXPECT_EQ(j["started_ms"].GetInt64(), 0);
    // Milliseconds: a clock in seconds would be a thousand times smaller and fail.
    EXPECT_GT(j["now_ms"].GetInt64(), 1600000000000);
    EXPECT_EQ(act("components_nothing", "{}").status, 404);
}

TEST_F(ComponentsJob, ScanThenInstallOnceEachWithTheRefusalsInTheirOrder) {
    EXPECT_EQ(act("components_stop", "{}").note, "nothing running");

    // Before any scan, nothing can be installed.
    answer a = act("components_install", "{\"paths\":[\"/mt/a\"],\"dry\":true}");
    EXPECT_EQ(a.status, 409);
    EXPECT_NE(a.out.find("Scan again"), std::string::npos);

    vlx_test::temp_dir dir;
    EXPECT_EQ(act("components_scan", "{\"root\":\"" + dir.str() + "/missing\"}").status, 400);
    a = act("components_scan", "{\"root\":\"" + dir.str() + "\"}");
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(a.note, "usual places + " + dir.str());
    ASSERT_TRUE(idle());
    auto j = page("components_job");
    EXPECT_TRUE(j["scanned"].GetBool());
    EXPECT_EQ(std::string(j["kind"].GetString()), "scan");
    ASSERT_EQ(j["found"].Size(), 2u);
    EXPECT_EQ(std::string(j["found"][1]["path"].GetString()), "/mt/b");
    EXPECT_TRUE(j["found"][1]["portable"].GetBool());
    EXPECT_GT(j["finished_ms"].GetInt64(), 0);

    struct refusal {
        const char* body;
        int status;
        const char* text;
    };
    // Each body passes the checks of the rows before it, which fixes their order. In the last row
    // /mt/a was found but /mt/zz was not, and the whole request is refused.
    for (const refusal& r : {refusal{"{\"paths\":[]}", 400, "Nothing is ticked."},
                             refusal{"{\"paths\":[\"/mt/a\"]}", 400, "not confirmed"},
                             refusal{"{\"paths\":[\"/mt/a\",\"/mt/zz\"],\"confirmed\":true}", 409, "Scan again"}}) {
        a = act("components_install", r.body);
        EXPECT_EQ(a.status, r.status) << r.body;
        EXPECT_NE(a.out.find(r.text), std::string::npos) << a.out;
    }
    EXPECT_TRUE(g.runs.empty());

    // The same path twice counts twice and runs once; a dry run needs no confirmation; a negative count is 0.
    a = act("components_remove", "{\"paths\":[\"/mt/b\",\"/mt/a\",\"/mt/b\"],\"dry\":true}");
    EXPECT_EQ(a.status, 202) << a.out;
    // The note counts the paths as sent, 3; the job's total below counts distinct ones, 2.
    EXPECT_EQ(a.note, "remove into 3 installation(s) (dry run)");
    ASSERT_TRUE(idle());
    EXPECT_EQ(g.runs, (std::vector<std::string>{"/mt/a dry remove", "/mt/b dry remove"})) << "in the scan's order";
    j = page("components_job");
    EXPECT_EQ(j["total"].GetInt(), 2);
    ASSERT_EQ(j["entries"].Size(), 2u);
    EXPECT_EQ(std::string(j["entries"][0]["report"].GetString()), "done /mt/a");
    EXPECT_EQ(j["entries"][1]["failed"].GetInt(), 0);
    EXPECT_EQ(j["found"].Size(), 2u) << "an install keeps the scan";
    EXPECT_FALSE(j["stopped"].GetBool());
}

TEST_F(ComponentsJob, OneJobAtATimeAndAStopKeepsTheEntriesDone) {
    ASSERT_EQ(act("components_scan", "{}").status, 202);
    ASSERT_TRUE(idle());
    {
        // hold must be set before the install starts, or the first run could finish unheld; the
        // block ends the lock, which record_run and release() need.
        std::lock_guard<std::mutex> lock(g.m);
        g.hold = true;
    }
    ASSERT_EQ(act("components_install", "{\"paths\":[\"/mt/a\",\"/mt/b\"],\"confirmed\":true}").status, 202);
    // Waits until the job is inside the first run; before that, the page might not yet show /mt/a
    // as current.
    ASSERT_TRUE(vlx_test::eventually([] { return g.running.load() == 1; }));
    auto j = page("components_job");
    EXPECT_TRUE(j["running"].GetBool());
    EXPECT_EQ(std::string(j["current"].GetString()), "/mt/a");
    EXPECT_EQ(j["finished_ms"].GetInt64(), 0);
    // The body would do for an install of a scanned path, so the 409 comes from the running job.
    for (const char* name : {"components_scan", "components_install"}) {
        const answer a = act(name, "{\"paths\":[\"/mt/a\"],\"confirmed\":true}");
        EXPECT_EQ(a.status, 409) << name;
        EXPECT_NE(a.out.find("still running"), std::string::npos);
    }
    const answer stop = act("components_stop", "{}");
    EXPECT_EQ(stop.status, 200);
    EXPECT_EQ(stop.note, "stop install");
    // Let go after the stop is in place; the other way round, /mt/b could start first.
    release();
    ASSERT_TRUE(idle());
    j = page("components_job");
    EXPECT_TRUE(j["stopped"].GetBool());
    EXPECT_EQ(std::string(j["current"].GetString()), "");
    ASSERT_EQ(j["entries"].Size(), 1u) << "the installation in work finishes, the next is not started";
    EXPECT_EQ(g.runs, (std::vector<std::string>{"/mt/a real install"}));
}

}  // namespace

}  // namespace web_components_test
