/*
 * Exercises a file-based command channel: a test writes name.request into a folder, lets the hooks
 * make a pass, then checks name.done and what the callbacks recorded. Most tests run that pass
 * directly on the test's own thread, with stub callbacks or none installed; one lets the core
 * thread find the request, and the last uses the real services against an open mapping store. The
 * callbacks sit in process-wide state, so they must be installed before a pass and cleared
 * afterwards.
 */
#include "src/session/test_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/config/qvpaths.h"
#include "src/core/core_start.h"
#include "src/core/core_thread.h"
#include "src/mapping/mapping_db.h"
#include "src/session/hook_services.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a following run(). Binary mode keeps line ends exactly as given, which the carriage return case
// relies on.
void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) { return vlx_test::slurp(p); }

struct hooks : ::testing::Test {
    vlx_test::temp_dir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path folder = dir.path();
    // Stubs capture locals of the test body by reference. Clearing them here keeps a later test
    // from calling into variables that no longer exist.
    void TearDown() override { core::set_test_hook_services({}); }
    void run() { core::run_test_hooks_in(folder.string()); }
};

TEST_F(hooks, RequestIsReadDeletedPerformedAndAnswered) {
    long long hash = 0;
    long target = 0;
    std::vector<bool> flags;
    core::test_hook_services s;
    s.set_route_enabled = [&](long long h, long t, bool on) {
        hash = h;
        target = t;
        flags.push_back(on);
        return true;
    };
    core::set_test_hook_services(s);
    put(folder / "route_enable.request", "123\n7\n1\n");
    run();
    EXPECT_FALSE(fs::exists(folder / "route_enable.request"));
    EXPECT_EQ(get(folder / "route_enable.done"), "ok=1\n");
    EXPECT_EQ(hash, 123);
    EXPECT_EQ(target, 7);
    put(folder / "route_enable.request", "123\n7\n1\r\n");  // the carriage return is part of the flag
    run();
    // One vector spans both passes: "1" gave true, and "1\r" gave false because it is not exactly
    // "1".
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
}

// No services are installed, so these operations have no callback to call. Each must still consume
// its request and write an answer, or a waiting client would see nothing.
TEST_F(hooks, OperationsOfMissingSubsystemsAnswerNotAvailable) {
    for (const char* h : {"report", "mapping_fetch", "mapping_copy", "client_token", "route_enable", "signal_source",
                          "cancel_source_orders", "target_active", "maintain_all"})
        put(folder / (std::string(h) + ".request"), "1\n");
    put(folder / "live_source_orders.request", "tok\n");
    run();
    for (const char* h : {"report", "mapping_fetch", "mapping_copy", "client_token", "route_enable", "signal_source",
                          "cancel_source_orders", "target_active", "maintain_all", "live_source_orders"}) {
        EXPECT_EQ(get(folder / (std::string(h) + ".done")), "error=not available\n") << h;
        EXPECT_FALSE(fs::exists(folder / (std::string(h) + ".request"))) << h;
    }
    EXPECT_FALSE(fs::exists(folder / "live_source_orders.done.tmp"));
}

TEST_F(hooks, ConfigBoolSetsOnlyDiagnosticKeys) {
    std::vector<std::pair<std::string, bool>> set;
    core::test_hook_services s;
    s.set_config_bool = [&](const std::string& p, bool v) { set.emplace_back(p, v); };
    core::set_test_hook_services(s);
    // The first two are refused: a bare section with no key below it, and a key of another
    // section. In the last, "yes" is accepted as a value but means false, since the answer reports
    // the key and not the value.
    struct {
        const char* request;
        const char* done;
    } cases[] = {
        {"/Diagnostics\n1\n", "ok=0\n"},
        {"/Web/open_browser\n1\n", "ok=0\n"},
        {"/Diagnostics/sim_targets\n1\n", "ok=1\n"},
        {"/Diagnostics/sim_targets\nyes\n", "ok=1\n"},
    };
    for (const auto& c : cases) {
        put(folder / "config_bool.request", c.request);
        run();
        EXPECT_EQ(get(folder / "config_bool.done"), c.done) << c.request;
    }
    // Two of the four requests reached the callback. This is an ASSERT because the next lines
    // index the vector.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0], std::make_pair(std::string("/Diagnostics/sim_targets"), true));
    EXPECT_FALSE(set[1].second);
}

// The answer replaces a link planted under its name, never writes through it, and is the owner's alone (a created
// access key is a secret).
TEST_F(hooks, DoneFileIsPrivateAndNeverWrittenThroughASymbolicLink) {
    const fs::path victim = folder / "victim.txt";
    put(victim, "keep");
    fs::create_symlink(victim, folder / "config_bool.done");
    // No callback is installed, yet the expected answer is ok=0 and not the "not available" error:
    // a refused key is answered without needing the service.
    put(folder / "config_bool.request", "/x\n1\n");
    run();
    EXPECT_EQ(get(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / "config_bool.done"));
    EXPECT_EQ(get(folder / "config_bool.done"), "ok=0\n");
    // The mask drops the set-id and sticky bits, leaving mode 0600 to compare. status() follows
    // links, so the result is about the answer itself only because the link check above holds.
    EXPECT_EQ(fs::status(folder / "config_bool.done").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(folder / "config_bool.request"));
}

TEST_F(hooks, LiveOrdersAreListedAndCancelled) {
    core::test_hook_services s;
    std::vector<long long> cancelled;
    s.live_orders_of_source = [](const std::string& token, std::vector<core::live_copy>& out) {
        if (token != "tok") return false;
        // The middle order has uid 0. It is still listed, but there is nothing to cancel by, so it
        // is left out of the cancel count.
        out = {{3, 11, "entry", "ES"}, {4, 0, "stop", "NQ"}, {5, 12, "target", "CL"}};
        return true;
    };
    s.cancel_order = [&](long long uid) {
        cancelled.push_back(uid);
        return uid == 11;
    };
    core::set_test_hook_services(s);
    put(folder / "live_source_orders.request", "tok\n");
    // Both requests are in place before a single pass, which must handle them both.
    put(folder / "cancel_source_orders.request", "tok\n");
    run();
    EXPECT_EQ(get(folder / "live_source_orders.done"),
              "live=3\ntarget 3 uid 11 entry ES\ntarget 4 uid 0 stop NQ\ntarget 5 uid 12 target CL\n");
    // Uids 11 and 12 are tried, giving of=2; the stub accepts only 11, giving sent=1. A refused
    // cancel does not stop the loop.
    EXPECT_EQ(get(folder / "cancel_source_orders.done"), "sent=1 of=2\n");
    EXPECT_EQ(cancelled, (std::vector<long long>{11, 12}));
    put(folder / "cancel_source_orders.request", "nobody\n");
    run();
    EXPECT_EQ(get(folder / "cancel_source_orders.done"), "sent=0 of=0\n");
}

TEST_F(hooks, ReportTellsWhetherASecondLineWasRead) {
    std::vector<bool> has;
    core::test_hook_services s;
    s.publish_reports = [&](const std::string&, bool h, const std::string&) {
        has.push_back(h);
        return 2;
    };
    core::set_test_hook_services(s);
    put(folder / "report.request", "pos\n");
    run();
    EXPECT_EQ(get(folder / "report.done"), "published=2\n");
    // The second line is present but empty, which must count as read, unlike the request above
    // that ends after its first line.
    put(folder / "report.request", "pos\n\n");
    run();
    EXPECT_EQ(has, (std::vector<bool>{false, true}));
}

// The whole path: switched on by the environment, found in the data folder by the running core thread.
TEST(hooks_on_core, RequestIsHandledByTheRunningCoreThread) {
    vlx_test::temp_dir root;
    ASSERT_EQ(::setenv("VLX_TEST_HOOKS", "1", 1), 0);
    ASSERT_TRUE(qvpaths::set_data_root(gtstring<char>(root.str())));
    const fs::path folder = root.path() / "data" / "test_hooks";
    fs::create_directories(folder);
    bool on_core = false;
    core::test_hook_services s;
    s.maintain_all_sources = [&] {
        on_core = core::on_core_thread();
        return 4;
    };
    core::set_test_hook_services(s);
    // The hooks run as a step of the core tick, so the step and the services are set before the
    // thread starts.
    core::tick_steps t;
    t.test_hooks = core::test_hooks;
    core::set_tick_steps(t);
    core::start();
    put(folder / "maintain_all.request", "anything");
    // Bounds the wait: if no answer comes within 20 seconds the loop ends and the checks below
    // fail instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder / "maintain_all.done") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The core is stopped before the steps and services are cleared, and before the plain bool
    // on_core is read here.
    core::stop();
    core::set_tick_steps({});
    // This test has no fixture, so it undoes its global settings by hand.
    core::set_test_hook_services({});
    qvpaths::set_data_root(gtstring<char>());
    EXPECT_EQ(get(folder / "maintain_all.done"), "sources=4\n");
    EXPECT_TRUE(on_core);
}

TEST_F(hooks, MappingCopyCopiesTheNamedSetThroughTheStore) {
    ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string())) << mapping::db().last_error();
    const int64_t majors = mapping::db().set_create("Majors", "", 1);
    mapping::mapping_row r;
    r.set_id = majors;
    r.symbol = "EURUSD";
    r.target_kind = 2;
    r.target_symbol = "EURUSD.m";
    ASSERT_NE(mapping::db().mapping_save(r), 0);
    // Installs the real services in place of stubs, so the request acts on the store opened above.
    core::install_test_hook_services();

    put(folder / "mapping_copy.request", "Majors\nMine\n");
    run();
    const std::string done = get(folder / "mapping_copy.done");
    // Skips the three characters of "id=". Rebuilding the whole answer from the parsed number then
    // proves nothing else was written: "id=5\n" parses to 5 and compares equal.
    const int64_t copy = std::atoll(done.substr(3).c_str());
    EXPECT_EQ(done, "id=" + std::to_string(copy) + "\n");
    EXPECT_NE(copy, 0);
    ASSERT_EQ(mapping::db().mappings(copy).size(), 1u);
    EXPECT_EQ(mapping::db().mappings(copy)[0].target_symbol, "EURUSD.m");

    put(folder / "mapping_copy.request", "majors\nOther\n");  // names are compared exactly
    run();
    EXPECT_EQ(get(folder / "mapping_copy.done"), "id=0\n");
    // Still just Majors and Mine: the failed copy must not leave an empty set named Other behind.
    EXPECT_EQ(mapping::db().sets().size(), 2u);
    // The store is shared by the process, so it is closed while the fixture's directory, which
    // holds its file, still exists.
    mapping::db().close();
}

}  // namespace
