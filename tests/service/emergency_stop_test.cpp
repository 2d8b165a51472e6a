#include <algorithm>
#include <tuple>

#include "src/core/core_start.h"
#include "src/session/app.h"
#include "src/session/emergency_actions.h"
#include "tests/service/console_fixture.h"
#include "tests/src/globals/globals_fixture.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace emergency_stop_test {

namespace {

constexpr long long mt_a = 0x7000000000000001LL, mt_b = 0x7000000000000002LL;

// A running session's global state, with two targets and three connectors of which two are on.
struct emergency_stop_fixture : vlx_test::globals_fixture {
    vlx_app app;

    void SetUp() override {
        globals_fixture::SetUp();
        vlx_test::console_fixture::reset();
        stored_target(1, 0, "U1");
        stored_target(2, 1, "U2");
        g->load_targets();
        for (auto [source, target, on] : {std::tuple{mt_a, 1, true}, {mt_b, 1, true}, {mt_a, 2, false}}) {
            zorbex_route r;
            r.source_uid = source;
            r.target_id = target;
            r.enabled = on;
            EXPECT_TRUE(g->save_route(r));
        }
        app.global_state = std::shared_ptr<zorb_globals>(std::move(g));
        service::g_core_running = true;
    }
    void TearDown() override {
        vlx_test::console_fixture::reset();
        app.global_state.reset();
        globals_fixture::TearDown();
    }
    int stored_on() {
        std::vector<zorbex_route> rows;
        db().load_routes(rows);
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.enabled; }));
    }
    int live_on() {
        int on = 0;
        for (const auto& r : app.global_state->routes()) on += r.enabled;
        return on;
    }
};

// Without an IB target facade no target can be reached, so none counts as failed: the stop reports what it did.
TEST_F(emergency_stop_fixture, YesSwitchesEveryConnectorOffAndStoresIt) {
    const std::string asked = vlx_test::console_fixture::typed({"emstop"});
    EXPECT_NE(asked.find("\n2 connector(s) on, 2 target(s), 2 NOT connected (cannot be touched).\n"), std::string::npos)
        << asked;
    EXPECT_EQ(stored_on(), 2);  // asking changes nothing

    EXPECT_EQ(vlx_test::console_fixture::typed({"YES"}), "emergency stop done: 2 connector(s) switched off\n");
    EXPECT_EQ(live_on(), 0);
    EXPECT_EQ(stored_on(), 0);
    EXPECT_EQ(app.global_state->routes().size(), 3u);

    // Nothing is on any more: a second stop switches nothing.
    const auto again = core::actions::emergency_stop(6000);
    EXPECT_EQ(again.routes_disabled, 0);
    EXPECT_EQ(again.route_failures, 0);
}

TEST_F(emergency_stop_fixture, ConnectorsThatCouldNotBeStoredAreOffButCountedAsFailures) {
    auto db = config->doc->db;
    config->doc->db.reset();  // the configuration database is gone: saving fails
    const auto done = core::actions::emergency_stop(6000);
    EXPECT_EQ(done.routes_disabled, 0);
    EXPECT_EQ(done.route_failures, 2);
    EXPECT_EQ(done.targets_failed, 0);
    EXPECT_EQ(live_on(), 0);
    config->doc->db = db;
    EXPECT_EQ(stored_on(), 2);
}

TEST_F(emergency_stop_fixture, RunsOnTheCoreThreadWhenItRuns) {
    core::start();
    const auto preview = core::actions::emergency_stop_preview();
    const auto done = core::actions::emergency_stop(6000);
    core::stop();
    EXPECT_EQ(preview.routes_on, 2);
    EXPECT_EQ(done.routes_disabled, 2);
    EXPECT_EQ(stored_on(), 0);
}

TEST(emergency_stop, WithoutAGlobalStateThereIsNothingToSwitch) {
    const auto preview = core::actions::emergency_stop_preview();
    EXPECT_EQ(preview.routes_on + preview.targets + preview.targets_off + preview.mt_targets, 0);
    const auto done = core::actions::emergency_stop(6000);
    EXPECT_EQ(done.routes_disabled + done.route_failures + done.targets_failed, 0);
}

}  // namespace

}  // namespace emergency_stop_test
