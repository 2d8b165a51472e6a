// The browser application on the main road: the real service with simtws as the IB target (its master account the
// login's, so the target is verified), a second target whose master account the login does not manage, and the
// simulated EA as source. The script (app_road.js) switches in the browser; this test sends the EA's orders between
// its steps and looks at what reached simtws.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/eventually.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/web_service.h"

namespace app_road_test {

using namespace std::chrono_literals;

constexpr const char* k_account = "DU1234567";
constexpr const char* k_foreign = "DU7654321";  // not managed by simtws's login
const std::string k_label = "<b>\"EA\" 'one'</b>";

class BrowserRoad : public ::testing::Test {
protected:
    simtws::SimTws tws{config()};
    std::unique_ptr<vlx_test::road_folder> f;

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
        ASSERT_TRUE(tws.start(why)) << why;
        f = std::make_unique<vlx_test::road_folder>(vlx_test::road_setup{
            .tws_port = tws.port(),
            .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
            .targets = {{.id = 1, .account = k_account, .client_id = 7}, {.id = 2, .account = k_foreign, .client_id = 8}},
            .source_label = k_label});
        ASSERT_TRUE(f->ok()) << f->error();
    }
    static simtws::SimConfig config() {
        simtws::SimConfig c;
        c.accounts = {k_account};
        return c;
    }
    std::vector<simtws::SimOrder> copies(int client_id) const {
        std::vector<simtws::SimOrder> out;
        for (const auto& o : tws.orders())
            if (o.client_id == client_id) out.push_back(o);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.perm_id < b.perm_id; });
        return out;
    }
    bool flat() const {
        for (const auto& p : tws.positions())
            if (p.contract.conId == vlx_test::k_road_conid && p.position != 0) return false;
        return true;
    }
};

TEST_F(BrowserRoad, RoutingSwitchesListsOverviewViewerAndTheEmergencyStop) {
    using vlx_test::web_service;
    web_service service(*f);
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::web_session op = service.login(service.options().user, service.options().password);
    ASSERT_EQ(service
                  .as(op, "POST", "/api/users",
                      "{\"user\":\"vic\",\"role\":\"viewer\",\"new_password\":\"vic-pass-123\",\"password\":\"" +
                          service.options().password + "\"}")
                  .status,
              200);
    sim_ea::terminal ea(f->who());
    std::string why;
    ASSERT_TRUE(f->board(ea, why)) << why << "\n" << f->logs();

    auto node = service.start_node("app_road.js", {"vic", "vic-pass-123", k_label});
    ASSERT_TRUE(web_service::await_step(*node, "live")) << node->output() << f->logs();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return copies(7).size() == 1; }, 30s)) << f->logs();
    const auto ref = rororudu::OrderRef::from_json(copies(7).front().order.orderRef);
    ASSERT_TRUE(ref.has_value());
    // A uid is the installation id above 32 bits of a counter: beyond 2^53 for all but the smallest ids.
    if (ref->uid <= (int64_t{1} << 53)) std::printf("note: this run's uid %lld is below 2^53\n", static_cast<long long>(ref->uid));
    web_service::answer_step(*node, std::to_string(ref->uid));

    // The connector off in the browser: the EA's next order reaches no order at simtws.
    ASSERT_TRUE(web_service::await_step(*node, "off")) << node->output();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.5), 0u);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(copies(7).size(), 1u) << "copied through a connector switched off";
    web_service::answer_step(*node);

    // On again: the next one arrives.
    ASSERT_TRUE(web_service::await_step(*node, "on")) << node->output();
    const size_t before = copies(7).size();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.75), 0u);
    EXPECT_TRUE(tws.wait_until([&] { return copies(7).size() > before; }, 30s)) << f->logs();
    web_service::answer_step(*node);

    ASSERT_TRUE(web_service::await_step(*node, "stopped", 240s)) << node->output();
    EXPECT_TRUE(tws.wait_until([&] { return flat(); }, 30s)) << "simtws is not flat after the emergency stop";
    web_service::answer_step(*node);

    vlx_test::expect_browser_ok(web_service::finish_node(*node));
    EXPECT_TRUE(copies(8).empty()) << "the target whose master account the login does not manage took an order";
}

}  // namespace app_road_test
