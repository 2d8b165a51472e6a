// Route states and tiles, the shell's counts, folders and help, and the diagnosis texts, over the real registry of
// sources with a simulated EA on the bridge's copy port and a global state over a real config.zorbdb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "src/config/_config_json.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/port_status.h"
#include "src/session/app.h"
#include "src/session/route_state.h"
#include "src/session/settings_diagnosis.h"
#include "src/session/shell_ops.h"
#include "src/session/wall_clock.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace rs = core::route_state;

// Only the account differs between the simulated terminals, which is enough to tell the sources of
// one broker apart.
sim_ea::identity terminal_84(const std::string& account) {
    sim_ea::identity who;
    who.mtv = 5;
    who.account = account;
    who.company = "Sim Broker Ltd";
    return who;
}

zorbex_route connector(long long source, int target, bool enabled) {
    zorbex_route r;
    r.source_uid = source;
    r.target_id = target;
    r.enabled = enabled;
    return r;
}

std::shared_ptr<zorbex_target> target_84(int id, int kind, bool enabled) {
    auto t = std::make_shared<zorbex_target>();
    t->target_id = id;
    t->kind = kind;
    t->enabled = enabled;
    return t;
}

// Each row gives a connector, a source state and a target state. The order shows where two rules
// apply at once: an inactive source wins over a disabled connector, a disabled connector over a
// block, and a block over a missing target, as in the row with states 3 and 0. Live needs state 2
// at both ends.
TEST(route_tiles, TheFirstRuleThatAppliesWins) {
    const zorbex_route on = connector(1, 1, true), off = connector(1, 1, false);
    struct row {
        const zorbex_route* route;
        int s, t;
        rs::tile kind;
        const char* text;
    } rows[] = {
        {nullptr, 2, 2, rs::tile_none, ""},
        {&off, 0, 2, rs::tile_off, "SOURCE INACTIVE"},  // before the disabled connector
        {&on, 0, 2, rs::tile_off, "SOURCE INACTIVE"},
        {&off, 2, 2, rs::tile_off, "CONNECTOR DISABLED"},
        {&off, 4, 2, rs::tile_off, "CONNECTOR DISABLED"},
        {&on, 4, 2, rs::tile_on, "SOURCE BLOCKED - no new entries"},  // never live while blocked
        {&on, 3, 0, rs::tile_on, "SOURCE BLOCKED - no new entries"},
        {&on, 2, 2, rs::tile_live, ""},
        {&on, 2, 1, rs::tile_on, "TARGET NOT CONNECTED"},
        {&on, 2, 0, rs::tile_on, "TARGET NOT CONNECTED"},
        {&on, 1, 2, rs::tile_on, "SOURCE NOT CONNECTED"},
        {&on, 1, 1, rs::tile_on, "BOTH ENDS OFFLINE"},
        {&on, 1, 0, rs::tile_on, "BOTH ENDS OFFLINE"},
    };
    for (const row& r : rows) {
        const rs::tile_result got = rs::tile_of(r.route, r.s, r.t);
        EXPECT_EQ(got.kind, r.kind) << r.s << "/" << r.t;
        EXPECT_EQ(got.text, r.text) << r.s << "/" << r.t;
    }
    EXPECT_STREQ(rs::tile_name(3), "live");
    // Numbers outside the known range, below as well as above, fall back to a harmless name
    // instead of reading past a table.
    for (int bad : {0, 4, -1}) EXPECT_STREQ(rs::tile_name(bad), "none");
    EXPECT_STREQ(rs::end_state_name(4), "blocked_connected");
    for (int bad : {0, 5, -2}) EXPECT_STREQ(rs::end_state_name(bad), "inactive");
}

// The fixture's global state and configuration as the session's.
struct route_states : vlx_test::bridge_fixture {
    vlx_app app;

    void SetUp() override {
        bridge_fixture::SetUp();
        // The empty deleter makes this a borrowed pointer: the fixture keeps ownership of the
        // global state, and a normal deleter would destroy it a second time.
        app.global_state = std::shared_ptr<zorb_globals>(state.get(), [](zorb_globals*) {});
        app.config = handler;
    }
    void TearDown() override {
        // The port states are kept outside the fixture, so all three are set back to off, or a
        // failed port from one test would show up in the next.
        for (int which = 0; which < 3; ++which) routing::port_status::set(which, routing::port_status::off, "");
        // The session lets go of the borrowed state and the configuration before the base fixture
        // tears down what they point to.
        app.global_state.reset();
        app.config.reset();
        bridge_fixture::TearDown();
    }
};

TEST_F(route_states, SourceAndTargetStatesAndTheLiveCounts) {
    sim_ea::terminal ea(terminal_84("8401"));
    const auto live = stored_mt("Sim Broker Ltd", "8401", 5, ea.token());
    // The second terminal is a temporary that only supplies a token; it never connects, so this
    // source stays offline for the whole test.
    const auto idle = stored_mt("Sim Broker Ltd", "8402", 5, sim_ea::terminal(terminal_84("8402")).token());
    ASSERT_TRUE(live && idle);
    const long long live_id = live->mtinstance_hash_signed(), idle_id = idle->mtinstance_hash_signed();
    // Flipping the lowest bit gives an id that belongs to neither stored source, and an unknown
    // source counts as inactive.
    EXPECT_EQ(rs::source_state(live_id ^ 1), 0);
    EXPECT_EQ(rs::source_state(live_id), 1);

    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    // Registration is handled apart from this thread, so the test waits for the source to run, for
    // at most ten seconds.
    ASSERT_TRUE(vlx_test::eventually([&] { return live->running(); }, 10s));
    EXPECT_EQ(rs::source_state(live_id), 2);
    // Blocking keeps the connection visible: the connected source goes from 2 to 4, the offline
    // one from 1 to 3.
    routing::perf_filter_block(live_id, "test");
    routing::perf_filter_block(idle_id, "test");
    EXPECT_EQ(rs::source_state(live_id), 4);
    EXPECT_EQ(rs::source_state(idle_id), 3);
    routing::perf_filter_unblock(live_id, "test");
    routing::perf_filter_unblock(idle_id, "test");
    EXPECT_EQ(rs::source_state(live_id), 2) << "without a hand block or a rule nothing is blocked";

    // Targets: no facade in this session, so a switched-on login is never connected.
    state->change_targets([](std::vector<std::shared_ptr<zorbex_target>>& list) {
        list = {target_84(1, zorbex_target::ib_login, true), target_84(2, zorbex_target::mt_target, false),
                target_84(3, zorbex_target::client_group, true)};
    });
    EXPECT_EQ(rs::target_state(1), 1);
    EXPECT_EQ(rs::target_state(2), 0);
    EXPECT_EQ(rs::target_state(3), 1) << "a group without a connected receiver";
    EXPECT_EQ(rs::target_state(9), 0);

    state->change_routes([&](std::vector<zorbex_route>& list) {
        // Four connectors give a total of three, because the one to group 3 is left out while the
        // disabled one still counts. None is live: target 1 is not connected, the idle source's
        // connector is disabled, and target 77 does not exist.
        list = {connector(live_id, 1, true), connector(idle_id, 1, false), connector(live_id, 3, true),
                connector(live_id, 77, true)};
    });
    core::shell::live_counts c = core::shell::live_counts_now();
    EXPECT_EQ(c.sources_total, 2);
    EXPECT_EQ(c.sources_live, 1);
    EXPECT_EQ(c.targets_total, 2) << "the Client Mode group counts nowhere";
    EXPECT_EQ(c.targets_up, 0);
    EXPECT_EQ(c.routes_total, 3) << "the group's connector left out, the one to an unknown target counted";
    EXPECT_EQ(c.routes_live, 0);

    // Being switched off outranks the open connection, so the state drops from 2 to 0 and the live
    // count from 1 to 0, while the total stays at 2.
    live->set_active(false);  // running, but switched off
    EXPECT_EQ(rs::source_state(live_id), 0);
    c = core::shell::live_counts_now();
    EXPECT_EQ(c.sources_total, 2);
    EXPECT_EQ(c.sources_live, 0);
}

// The row index is the port status index. Tone 0 goes with off, 1 with open, 2 with a port that is
// wanted but not open, and 3 with a failure.
TEST_F(route_states, PortRowsTellOffOpenNotOpenAndFailed) {
    handler->local()->set_int("/MTConnection/CommPortEnabled", 1, true);
    handler->local()->set_int("/MTConnection/ApiPort", 9100, true);
    routing::port_status::set(0, routing::port_status::off, "");
    // This port is not switched on, yet its failure is still shown: a recorded failure is not
    // hidden by the setting.
    routing::port_status::set(1, routing::port_status::failed, "address in use");
    routing::port_status::set(2, routing::port_status::failed, "");
    auto rows = core::settings_ops::ports();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tone, 2);
    EXPECT_EQ(rows[0].status, "not open");
    EXPECT_EQ(rows[1].port, 9100);
    EXPECT_FALSE(rows[1].on);
    EXPECT_EQ(rows[1].tone, 3);
    EXPECT_EQ(rows[1].status, "FAILED: address in use");
    // With an empty reason the text ends after the word, without a colon.
    EXPECT_EQ(rows[2].status, "FAILED");
    EXPECT_EQ(rows[2].port, 29497);

    routing::port_status::set(0, routing::port_status::open, "");
    // Setting and real state now disagree: the port is switched off but still open. The row
    // reports what the port really does, so it reads "open".
    handler->local()->set_int("/MTConnection/CommPortEnabled", 0, true);
    routing::port_status::set(1, routing::port_status::off, "");
    rows = core::settings_ops::ports();
    EXPECT_EQ(rows[0].tone, 1);
    EXPECT_EQ(rows[0].status, "open");
    EXPECT_EQ(rows[1].tone, 0);
    EXPECT_EQ(rows[1].status, "off");
}

TEST_F(route_states, WhyBarsCountOrdersSinceTheChosenMomentIgnoredFirst) {
    const int64_t since = 1'700'000'000'000;
    handler->local()->set_int64("/Overview/why_since_ms", since, true);
    EXPECT_EQ(core::settings_ops::why_since_ms(), since);
    std::vector<routing::ignored_row> ignored(3);
    ignored[0].reason = routing::symbol_unmapped;
    // A row last seen exactly at the chosen moment counts; the third row, one millisecond earlier,
    // does not. That leaves two ignored orders, both in one bar.
    ignored[0].last_ms = since;
    ignored[0].hits = 40;  // counted once: a bar counts orders
    ignored[1] = ignored[0];
    ignored[2].reason = routing::no_route;
    ignored[2].last_ms = since - 1;  // before the moment
    std::vector<routing::rejected_row> rejected(4);
    // Two of the four refusals share code 201 and fall into one bar with count 2. Together with
    // 2150 and -3 that makes three refusal bars, and four bars with the ignored one.
    const int codes[] = {-3, 201, 2150, 201};
    for (int i = 0; i < 4; ++i) {
        rejected[i].code = codes[i];
        rejected[i].last_ms = since + i;
    }
    const auto bars = core::settings_ops::why_nothing_arrived(ignored, rejected);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_FALSE(bars[0].refused);
    EXPECT_EQ(bars[0].count, 2);
    EXPECT_EQ(bars[0].label, routing::ignore_reason_label(routing::symbol_unmapped));
    EXPECT_NE(bars[0].tip.find(std::string("(") + routing::ignore_reason_name(routing::symbol_unmapped) + ")\n\n"),
              std::string::npos);
    // Refusals in label order: "201 ...", "2150 (not in IBKR's list)", "MetaTrader 3".
    EXPECT_TRUE(bars[1].refused);
    // The labels sort as text, so "201 " stands before "2150" and both before "MetaTrader 3", the
    // label made from code -3.
    EXPECT_EQ(bars[1].label.rfind("201 ", 0), 0u) << bars[1].label;
    EXPECT_EQ(bars[1].count, 2);
    EXPECT_EQ(bars[1].tip.rfind("IBKR message code 201 - \"", 0), 0u) << bars[1].tip;
    EXPECT_EQ(bars[2].label, "2150 (not in IBKR's list)");
    EXPECT_NE(bars[2].tip.find("does not know it"), std::string::npos);
    EXPECT_EQ(bars[3].label, "MetaTrader 3");
    EXPECT_FALSE(bars[3].tip.empty());
    // Each tip has to stay within 1023 bytes, however long the explanation for a code is.
    for (const auto& b : bars) EXPECT_LE(b.tip.size(), 1023u);

    // The latest refusal is at since + 3, so moving the moment to since + 10 leaves nothing to
    // count and no empty bars remain.
    handler->local()->set_int64("/Overview/why_since_ms", since + 10, true);
    EXPECT_TRUE(core::settings_ops::why_nothing_arrived(ignored, rejected).empty());
}

TEST_F(route_states, FolderRowsAndTheirText) {
    const auto rows = core::shell::environment();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].key, "working");
    EXPECT_EQ(rows[0].value, std::filesystem::current_path().string());
    EXPECT_EQ(rows[6].key, "setup");
    EXPECT_EQ(rows[8].key, "api");
    const std::string text = core::shell::environment_text();
    size_t breaks = 0;
    // The search goes on two characters further, past the pair just found. Nine rows have eight
    // breaks between them, and the last row ends without one.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++breaks;
    EXPECT_EQ(breaks, 8u);
    EXPECT_EQ(text.rfind("Working folder:\t\t", 0), 0u);
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

// The help folder beside the test program, made and removed by the test.
TEST(shell_help, TheIndexFallsBackToEnglishOrIsEmpty) {
    const std::filesystem::path root = core::shell::help_root();
    // This must be an ASSERT: the test ends by removing the whole folder, and returning here keeps
    // it from deleting one that it did not make.
    ASSERT_FALSE(std::filesystem::exists(root)) << "a help folder next to the test program";
    EXPECT_EQ(core::shell::help_index("de"), "");
    std::filesystem::create_directories(root / "en");
    std::filesystem::create_directories(root / "fr");  // a folder without its index
    std::filesystem::create_directories(root / "de");
    std::ofstream(root / "en" / "index.html") << "<p>en</p>";
    std::ofstream(root / "de" / "index.html") << "<p>de</p>";
    EXPECT_EQ(core::shell::help_index("de"), (root / "de" / "index.html").string());
    EXPECT_EQ(core::shell::help_index("fr"), (root / "en" / "index.html").string());
    // A language that contains path parts gets the English index by its plain path under the root,
    // not a path with ".." in it.
    EXPECT_EQ(core::shell::help_index("../en"), (root / "en" / "index.html").string());
    std::filesystem::remove_all(root);
}

// Local midnight on the days the clocks change: the flag of the day, not of 10:00, decides.
TEST(shell_midnight, TodayStartsAtLocalMidnightOnTheChangeDays) {
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // setenv. The pointer itself later only tells whether the variable was set at all.
    const char* was = std::getenv("TZ");
    const std::string kept = was ? was : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const auto local = [](int y, int mo, int d, int h, int mi) {
        struct tm t {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        // With -1, mktime works out for itself whether summer time holds at that local moment, so
        // each time gets the offset of its own hour. The seconds it returns become milliseconds.
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t)) * 1000;
    };
    // Static, so that the clock lambda can read it without a capture.
    static int64_t now = 0;
    core::set_wall_clock([] { return now; });
    for (const int day : {29, 25}) {  // 29 March (spring), 25 October (autumn) 2026
        const int month = day == 29 ? 3 : 10;
        now = local(2026, month, day, 10, 0);
        const int64_t midnight = core::local_midnight_ms(core::wall_now_ms());
        std::vector<routing::ignored_row> ignored(2);
        // One row lies half an hour after midnight and one half an hour before, so a midnight that
        // is wrong by one hour changes the count. With the offset of 10:00, the March midnight
        // would come an hour early and count both rows, and the October one an hour late and count
        // none.
        ignored[0].first_ms = local(2026, month, day, 0, 30);
        ignored[1].first_ms = local(2026, month, day - 1, 23, 30);
        const auto counted = core::shell::count_not_copied(midnight, ignored, {});
        EXPECT_EQ(counted.first, 1) << "day " << day;
        // In March the day still begins in winter time, UTC+1, hence 23:00 UTC; in October it
        // begins in summer time, UTC+2, hence 22:00 UTC.
        EXPECT_EQ(midnight, day == 29 ? 1774738800000 : 1792879200000);  // 23:00 and 22:00 UTC the day before
    }
    // The real clock and the time zone are put back for the tests that follow. A variable that was
    // unset before is removed rather than set to an empty text, and tzset makes the C library take
    // up the change.
    core::set_wall_clock(nullptr);
    if (was) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
