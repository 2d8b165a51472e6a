// The Trading screens on the main road: the real service with simtws as the IB target and the simulated EA as
// source, its "AAPL" mapped to simtws's AAPL and a symbol made of markup mapped to MSFT. The script
// (trading_road.js) works the screens; this test has the EA trade between its steps and looks at simtws.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <thread>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/mapping/mapping_db.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/web_service.h"

namespace trading_road_test {

using namespace std::chrono_literals;

constexpr const char* k_account = "DU1234567";
constexpr long long k_msft = 272093;
const std::string k_markup = "<img src=x onerror=alert(1)>";

class TradingRoad : public ::testing::Test {
protected:
    simtws::SimTws tws{config()};
    std::unique_ptr<vlx_test::road_folder> f;

    static simtws::SimConfig config() {
        simtws::SimConfig c;
        c.accounts = {k_account};
        return c;
    }
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
        ASSERT_TRUE(tws.start(why)) << why;
        f = std::make_unique<vlx_test::road_folder>(vlx_test::road_setup{
            .tws_port = tws.port(),
            .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
            .targets = {{.id = 1, .account = k_account, .client_id = 7}}});
        ASSERT_TRUE(f->ok()) << f->error();
        ASSERT_NO_FATAL_FAILURE(map_markup_symbol());
    }
    // The EA's markup symbol goes to MSFT through the road's connector set.
    void map_markup_symbol() {
        mapping::mapping_db& m = mapping::db();
        ASSERT_TRUE(m.open((f->path() / "data/mappings.db").string())) << m.last_error();
        int64_t set = 0;
        for (const auto& s : m.sets())
            if (s.name == "to IB") set = s.id;
        ASSERT_NE(set, 0);
        EXPECT_NE(vlx_test::map_stock(set, k_markup, k_msft, "MSFT", vlx_test::k_road_shares_per_lot), 0)
            << m.last_error();
        m.close();
    }
    // config.json's "/Web/password_for_closes" before the service starts.
    void close_password(bool on) {
        const auto file = f->path() / "config/config.json";
        rapidjson::Document d;
        const std::string text = vlx_test::slurp(file);
        d.Parse(text.c_str(), text.size());
        ASSERT_TRUE(d.IsObject()) << text;
        rapidjson::Value web(rapidjson::kObjectType);
        web.AddMember("password_for_closes", on ? 1 : 0, d.GetAllocator());
        d.AddMember("Web", web, d.GetAllocator());
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        d.Accept(w);
        std::ofstream(file) << b.GetString() << "\n";
    }
    double held(long long conid) const {
        double sum = 0;
        for (const auto& p : tws.positions())
            if (p.contract.conId == conid) sum += p.position;
        return sum;
    }
    bool working() const {
        for (const auto& o : tws.orders())
            if (!o.is_final()) return true;
        return false;
    }
};

TEST_F(TradingRoad, PendingCancelFillsPositionsAndClosesWithThePassword) {
    vlx_test::web_service service(*f);
    ASSERT_TRUE(service.ok()) << service.error();
    sim_ea::terminal ea(f->who());
    std::string why;
    ASSERT_TRUE(f->board(ea, why)) << why << "\n" << f->logs();

    auto node = service.start_node("trading_road.js", {k_markup});
    // A buy limit of the markup symbol: a working MSFT copy at simtws.
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "pending")) << node->output();
    // A netting terminal's pending order is copied from its update.
    const uint64_t ticket = ea.pending_add({.symbol = k_markup, .type = 2, .lots = 0.05, .price = 400.0});
    ASSERT_NE(ticket, 0u);
    ASSERT_NE(ea.pending_update(ticket, 400.0, 0, 0), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return working(); }, 30s)) << f->logs();
    vlx_test::web_service::answer_step(*node);

    // Cancelled in the browser: simtws holds no working order.
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "cancelled")) << node->output();
    EXPECT_TRUE(tws.wait_until([&] { return !working(); }, 10s)) << "simtws still holds a working order";
    // A long AAPL and a short MSFT.
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_NE(ea.net_deal(k_markup, sim_ea::sell, 0.05, 410.5), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return held(vlx_test::k_road_conid) == 50 && held(k_msft) == -5; }, 30s))
        << f->logs();
    vlx_test::web_service::answer_step(*node);

    // A wrong password sent nothing; the right one closed the picked MSFT row only.
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "wrong_password")) << node->output();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(held(k_msft), -5);
    vlx_test::web_service::answer_step(*node);
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "closed")) << node->output();
    EXPECT_TRUE(tws.wait_until([&] { return held(k_msft) == 0; }, 20s)) << "MSFT is not flat";
    EXPECT_EQ(held(vlx_test::k_road_conid), 50);
    vlx_test::web_service::answer_step(*node);

    vlx_test::expect_browser_ok(vlx_test::web_service::finish_node(*node));
}

TEST_F(TradingRoad, WithoutTheSwitchNoPasswordIsAskedAndTheAccountScreensShowTheLogin) {
    ASSERT_NO_FATAL_FAILURE(close_password(false));
    vlx_test::web_service service(*f);
    ASSERT_TRUE(service.ok()) << service.error();
    sim_ea::terminal ea(f->who());
    std::string why;
    ASSERT_TRUE(f->board(ea, why)) << why << "\n" << f->logs();
    ASSERT_NE(ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25), 0u);
    ASSERT_TRUE(tws.wait_until([&] { return held(vlx_test::k_road_conid) == 50; }, 30s)) << f->logs();

    auto node = service.start_node("trading_accounts.js", {k_account});
    // Close selected cancelled at its question: the position is still held.
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "close_cancelled")) << node->output();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(held(vlx_test::k_road_conid), 50);
    vlx_test::web_service::answer_step(*node);
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "closed")) << node->output();
    EXPECT_TRUE(tws.wait_until([&] { return held(vlx_test::k_road_conid) == 0; }, 20s)) << "AAPL is not flat";
    vlx_test::web_service::answer_step(*node);
    vlx_test::expect_browser_ok(vlx_test::web_service::finish_node(*node));
}

}  // namespace trading_road_test
