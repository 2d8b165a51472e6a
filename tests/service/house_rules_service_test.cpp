// The house copy rules, the three server ports and the older protection operations in an open session whose core
// thread runs, with the service host collecting what the operator is shown. Every change must be in config.json on
// disk the moment the operation returns: a kill -9 right after it must not take it back.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "liball/std/json_qv.h"
#include "service/service_host.h"
#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/config/_config_json.h"
#include "src/core/core_start.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/house_settings.h"
#include "src/routing/port_status.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/house_actions.h"
#include "src/session/legacy_protection_actions.h"
#include "src/session/port_actions.h"
#include "src/session/settings_ports.h"
#include "src/sources/ib_source_site.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/support/child_process.h"
#include "tests/support/close_core.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace house_rules_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace core::actions;

// A session opened on a data folder of its own, its core thread running, the service host installed.
class live_session {
public:
    explicit live_session(const fs::path& folder) : folder_(folder) {}
    ~live_session() { close(); }

    // Writes config.json (unless there is one) and opens; start: the core thread too.
    bool open(const std::string& config_json, bool start) {
        core::set_host(&host);
        fs::create_directories(folder_ / "config");
        if (!fs::exists(folder_ / "config/config.json")) std::ofstream(folder_ / "config/config.json") << config_json;
        app_ = std::make_unique<vlx_app>();
        if (!app_->open_core({folder_.string()}).ok) return false;
        if (start) core::start();
        return true;
    }
    void close() {
        if (!app_) return;
        vlx_test::close_core(*app_);
        app_.reset();
        core::set_host(nullptr);
    }
    // config.json as a fresh reader finds it on disk.
    json_qv::doc on_disk() const {
        json_qv::doc d;
        d.parse(gtstring<char>((folder_ / "config/config.json").string()), true, gtstring<char>());
        return d;
    }
    std::string disk_bytes() const { return vlx_test::slurp(folder_ / "config/config.json"); }
    // The newest live-feed item whose text contains part; its level, or -1 when there is none.
    int shown_level(const std::string& part) {
        int level = -1;
        for (const auto& item : host.feed_since(0, service::host::ring_size))
            if (item.text.find(part) != std::string::npos) level = item.level;
        return level;
    }

    service::host host;

private:
    fs::path folder_;
    std::unique_ptr<vlx_app> app_;
};

std::string ports_config(int copy, int api, int remote) {
    return "{\"Logging\": {\"async\": false}, \"MTConnection\": {\"CommPort\": " + std::to_string(copy) +
           ", \"ApiPort\": " + std::to_string(api) + ", \"RemotePort\": " + std::to_string(remote) +
           ", \"RemoteBind\": \"127.0.0.1\"}}";
}

// A port of 127.0.0.1 held by another listener for the life of the object.
struct busy_port {
    int fd = -1;
    int port = 0;
    busy_port() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~busy_port() { release(); }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool ws_connects(int port) {
    nettest::ws_client c;
    const bool ok = c.connect(port);
    if (ok) c.close();
    return ok;
}

// A port just opened (the session's start, a switch on) accepts and answers the upgrade on its I/O thread: on a
// loaded machine the client's first try may give up before that thread gets to it.
bool ws_connects_soon(int port) {
    return vlx_test::eventually([port] { return ws_connects(port); });
}

struct house_fixture : ::testing::Test {
    vlx_test::temp_dir dir;
    live_session s{dir.path()};
    int copy = vlx_test::free_loopback_port();
    int api = vlx_test::free_loopback_port();
    int remote = vlx_test::free_loopback_port();

    void SetUp() override {
        ASSERT_TRUE(copy > 0 && api > 0 && remote > 0);
        ASSERT_TRUE(s.open(ports_config(copy, api, remote), true));
    }
};

TEST_F(house_fixture, WithoutKeysTheRulesAreTheDefaultsAndTheCopyPathReadsTheGetters) {
    EXPECT_FALSE(house_ignore_sltp());
    EXPECT_FALSE(house_fill_to_market());
    EXPECT_TRUE(house_copy_new_entries());
    EXPECT_TRUE(house_copy_reversal());
    EXPECT_FALSE(house_positions_only());

    set_house_copy_new_entries(false);
    set_house_positions_only(true);
    set_house_fill_to_market(true);
    // The routing engine's run and the IBKR sources' fills read the same rules.
    const routing::house_settings run = routing::read_house_settings();
    EXPECT_FALSE(run.copy_new_entries);
    EXPECT_TRUE(run.positions_only);
    EXPECT_FALSE(run.ignore_sltp);
    EXPECT_TRUE(run.copy_reversal);
    ASSERT_TRUE(routing::ib_site().house_fill_to_market);
    EXPECT_TRUE(routing::ib_site().house_fill_to_market());
}

// The copy path keeps the rules it read until config.json changes: each way of changing it must show at the next read.
TEST_F(house_fixture, TheCopyPathSeesEveryChangeOfTheRulesAtItsNextRead) {
    using routing::read_house_settings;
    ASSERT_TRUE(read_house_settings().copy_new_entries);
    ASSERT_TRUE(read_house_settings().copy_reversal);
    ASSERT_FALSE(read_house_settings().ignore_sltp);

    set_house_copy_new_entries(false);
    EXPECT_FALSE(read_house_settings().copy_new_entries);
    // The test hook's set_config_bool stores through the same call.
    ASSERT_TRUE(core::store_bool("/CommonOrder/copyReversal", false, "set_config_bool"));
    EXPECT_FALSE(read_house_settings().copy_reversal);
    // A write on the document itself, not saved.
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    ASSERT_TRUE(config && config->local());
    ASSERT_TRUE(config->local()->set_bool("/CommonOrder/ignoreTPSL", true, true));
    EXPECT_TRUE(read_house_settings().ignore_sltp);
    ASSERT_TRUE(config->local()->erase("/CommonOrder/ignoreTPSL"));
    EXPECT_FALSE(read_house_settings().ignore_sltp);
    // New content read in whole: what is not in it is the default again.
    ASSERT_TRUE(config->local()->parse("{\"CommonOrder\": {\"positionsOnly\": true}}", false, {}));
    const routing::house_settings reread = read_house_settings();
    EXPECT_TRUE(reread.positions_only);
    EXPECT_TRUE(reread.copy_new_entries);
    EXPECT_TRUE(reread.copy_reversal);
}

TEST_F(house_fixture, EachSetterIsOnDiskAtOnceAndTellsTheOperatorAtItsLevel) {
    struct row {
        std::function<void(bool)> set;
        std::function<bool()> get;  // empty: read by the routing engine from the key
        const char* path;
        int level;
        const char* line;  // before the word
        const char* word_on;
        const char* word_off;
    };
    const row rows[] = {
        {set_house_ignore_sltp, house_ignore_sltp, "/CommonOrder/ignoreTPSL", 3,
         "[COPY] house setting: stop loss / take profit are ", "NOT copied for every", "copied for every"},
        {set_house_fill_to_market, house_fill_to_market, "/CommonOrder/fillToMarket", 3,
         "[COPY] house setting: when a TWS source's resting order fills, its copy ",
         "is turned into a MARKET order for its whole open size", "keeps resting at the target"},
        {set_house_copy_new_entries, house_copy_new_entries, "/CommonOrder/copyNewEntries", 2,
         "[COPY] house setting: new entries are ", "copied - stops, modifies, closes and cancels are copied either way",
         "NOT copied - stops, modifies, closes and cancels are copied either way"},
        {set_house_copy_reversal, house_copy_reversal, "/CommonOrder/copyReversal", 2,
         "[COPY] house setting: a netting reversal (long to short in one deal) is ", "copied",
         "NOT copied - the target keeps its old position"},
        {set_house_positions_only, house_positions_only, "/CommonOrder/positionsOnly", 3,
         "[COPY] house setting: ", "only POSITION CHANGES are copied, pending orders are not for every route",
         "pending orders are copied for every route"},
        {set_flatten_on_flat_house, nullptr, "/Routing/flatten_on_flat", 3, "[FLATTEN] flatten-on-flat switched ",
         "ON for every target", "off for every target"},
    };
    for (const row& r : rows) {
        for (bool on : {true, false, true}) {
            r.set(on);
            SCOPED_TRACE(std::string(r.path) + (on ? " on" : " off"));
            if (r.get) {
                EXPECT_EQ(r.get(), on);
            }
            const json_qv::doc disk = s.on_disk();
            EXPECT_TRUE(disk.is_bool(r.path));
            EXPECT_EQ(disk.get_bool(r.path, !on), on);
            EXPECT_EQ(s.shown_level(std::string(r.line) + (on ? r.word_on : r.word_off)), r.level);
        }
    }
}

TEST_F(house_fixture, StackedEntryTimeOutTakesZeroAndIgnoresNegatives) {
    zorb_globals* g = vlx_app::globals();
    ASSERT_NE(g, nullptr);
    set_stacked_entry_ttl(30);
    EXPECT_EQ(g->stacked_entry_ttl.load(), 30);
    set_stacked_entry_ttl(-1);
    EXPECT_EQ(g->stacked_entry_ttl.load(), 30);
    set_stacked_entry_ttl(0);
    EXPECT_EQ(g->stacked_entry_ttl.load(), 0);
}

TEST_F(house_fixture, OlderProtectionOperationsChangeWhatTheyNameAndStoreTheReference) {
    const auto protection = vlx_app::globals()->account_info()->acc_protection();
    ASSERT_TRUE(protection);
    const double pct_before = protection->pct;
    EXPECT_FALSE(legacy_protection_update(true, 99, false));
    EXPECT_FALSE(legacy_protection_update(true, 0, false));
    EXPECT_EQ(protection->pct, pct_before);
    EXPECT_TRUE(legacy_protection_update(false, 5, true));
    EXPECT_EQ(protection->pct, 5);
    EXPECT_TRUE(protection->trail);
    EXPECT_FALSE(protection->active);

    EXPECT_EQ(legacy_protection_set_pct(0), 3.0);
    EXPECT_EQ(protection->pct, 3.0);
    EXPECT_EQ(legacy_protection_set_pct(250), 3.0);
    EXPECT_EQ(legacy_protection_set_pct(-40), 40.0);
    EXPECT_EQ(protection->pct, 40.0);

    legacy_protection_set_trail(false);
    EXPECT_FALSE(protection->trail);
    protection->baseline = 1000;
    legacy_protection_set_active(true);
    EXPECT_TRUE(protection->active);
    EXPECT_EQ(protection->baseline, 0);

    legacy_protection_set_ref(" \t U77 \r\n");
    EXPECT_EQ(protection->ref_account.str(), "U77");
    EXPECT_EQ(s.on_disk().get_str("/AccountProtection/RefAccount", "").str(), "U77");
    legacy_protection_set_ref("   ");
    EXPECT_EQ(protection->ref_account.str(), "All");
    EXPECT_EQ(s.on_disk().get_str("/AccountProtection/RefAccount", "").str(), "All");
}

TEST_F(house_fixture, TheCopyPortListensOnlyWhileSwitchedOn) {
    ASSERT_TRUE(ws_connects_soon(copy));
    EXPECT_EQ(routing::port_status::get(0).st, routing::port_status::open);

    set_copy_port_enabled(false);
    EXPECT_FALSE(ws_connects(copy));
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/CommPortEnabled", -1), 0);
    EXPECT_EQ(core::settings_ops::state_words(0), "off");
    EXPECT_EQ(s.shown_level("MetaTrader copy port DISABLED"), 3);

    EXPECT_EQ(core::settings_ops::set_port_enabled(0, true).state, 1);
    EXPECT_TRUE(ws_connects_soon(copy));
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/CommPortEnabled", -1), 1);
    EXPECT_EQ(core::settings_ops::state_words(0), "open");
}

TEST_F(house_fixture, ABusyCopyPortIsStoredAndReportedFailed) {
    busy_port taken;
    ASSERT_GT(taken.port, 0);
    set_copy_port(0);
    set_copy_port(70000);
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/CommPort", -1), copy);
    set_copy_port(taken.port);
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/CommPort", -1), taken.port);
    EXPECT_TRUE(ws_connects_soon(copy));  // a new number waits for the next opening

    EXPECT_EQ(core::settings_ops::set_port_enabled(0, true).state, -1);
    EXPECT_EQ(core::settings_ops::state_words(0), "FAILED - see the log");
    EXPECT_FALSE(routing::port_status::get(0).text.empty());
    EXPECT_EQ(s.shown_level("Failed to start MetaTrader - bridge communication at port " + std::to_string(taken.port)),
              1);
}

TEST_F(house_fixture, TheSignalApiPortOpensAndClosesWithItsSwitch) {
    EXPECT_FALSE(ws_connects(api));
    set_api_port(api);
    EXPECT_EQ(set_api_port_enabled(true).state, 1);
    EXPECT_TRUE(ws_connects_soon(api));
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/ApiPortEnabled", -1), 1);
    EXPECT_EQ(core::settings_ops::state_words(1), "open");
    EXPECT_EQ(s.shown_level("Local API port (Signal API) enabled"), 2);

    EXPECT_EQ(core::settings_ops::set_port_enabled(1, false).state, 0);
    EXPECT_FALSE(ws_connects(api));
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/ApiPortEnabled", -1), 0);
    EXPECT_EQ(core::settings_ops::state_words(1), "off");

    busy_port taken;
    set_api_port(taken.port);
    EXPECT_EQ(core::settings_ops::set_port_enabled(1, true).state, -1);
    EXPECT_EQ(core::settings_ops::state_words(1), "FAILED - see the log");
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/ApiPortEnabled", -1), 1);  // a failure is no refusal
}

TEST_F(house_fixture, TheRemotePortRestartsOnlyWhenItsNumberChanges) {
    busy_port taken;
    ASSERT_GT(taken.port, 0);
    EXPECT_EQ(set_remote_port(taken.port).state, 0);  // switched off: stored, nothing opens
    EXPECT_EQ(set_remote_port_enabled(true).state, -1);
    EXPECT_EQ(core::settings_ops::state_words(2), "FAILED - see the log");
    EXPECT_EQ(s.shown_level("remote port (TLS) enabled"), 2);

    taken.release();
    // The stored number: no restart, so the port stays failed although it is free now.
    EXPECT_EQ(set_remote_port(taken.port).state, -1);
    EXPECT_EQ(set_remote_port(0).state, -1);
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/RemotePort", -1), taken.port);

    const int other = vlx_test::free_loopback_port();
    EXPECT_EQ(set_remote_port(other).state, 1);
    EXPECT_EQ(core::settings_ops::state_words(2), "open");
    EXPECT_EQ(core::settings_ops::set_port_enabled(2, false).state, 0);
    EXPECT_EQ(s.on_disk().get_int("/MTConnection/RemotePortEnabled", -1), 0);
}

TEST_F(house_fixture, AnUnknownPortNumberChangesNothing) {
    const std::string before = s.disk_bytes();
    const auto copy_state = routing::port_status::get(0).st;
    EXPECT_EQ(core::settings_ops::set_port_enabled(3, true).state, -1);
    EXPECT_EQ(core::settings_ops::set_port_enabled(-1, false).state, -1);
    EXPECT_EQ(s.disk_bytes(), before);
    EXPECT_EQ(routing::port_status::get(0).st, copy_state);
    EXPECT_TRUE(ws_connects_soon(copy));
}

// The child half runs in a process of its own (this binary, started by the test below): it opens a session on the
// given folder, changes the rules on the running core thread, says so and waits to be killed.
void run_as_killed_child(const char* folder) {
    live_session child{fs::path(folder)};
    if (!child.open("", true)) std::_Exit(3);
    set_house_copy_new_entries(false);
    set_flatten_on_flat_house(true);
    set_remote_port(4242);
    std::cout << "rules set" << std::endl;
    std::this_thread::sleep_for(120s);
    std::_Exit(4);
}

TEST(HouseRulesAfterAKill, ARuleSetJustBeforeKillMinus9IsStillSetAfterTheRestart) {
    if (const char* folder = std::getenv("VLX_HOUSE_RULES_CHILD")) run_as_killed_child(folder);
    vlx_test::temp_dir dir;
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config/config.json")
        << ports_config(vlx_test::free_loopback_port(), vlx_test::free_loopback_port(), 29497);
    {
        vlx_test::running_child c(
            {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=HouseRulesAfterAKill.*"},
            {"VLX_HOUSE_RULES_CHILD=" + dir.str()});
        ASSERT_TRUE(c.wait_for_output("rules set", 60s)) << c.output();
        c.send_signal(SIGKILL);
        vlx_test::child_result r;
        ASSERT_TRUE(c.wait_exit(10s, r));
        EXPECT_EQ(r.signal, SIGKILL);
    }
    live_session again{dir.path()};
    ASSERT_TRUE(again.open("", false));
    EXPECT_FALSE(house_copy_new_entries());
    EXPECT_FALSE(routing::read_house_settings().copy_new_entries);
    EXPECT_TRUE(again.on_disk().get_bool("/Routing/flatten_on_flat", false));
    EXPECT_EQ(again.on_disk().get_int("/MTConnection/RemotePort", 0), 4242);
}

}  // namespace

}  // namespace house_rules_service_test
