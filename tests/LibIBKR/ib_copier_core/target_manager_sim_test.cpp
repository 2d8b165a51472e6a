// The target manager with IB targets at the simulated TWS over real sockets, polled by a loop in place of the
// core thread: states and reports on that loop only, orders with their origin, contract details, uids that four
// threads at two targets take, the block-required switch, and a target re-added while others poll and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "connection_fixture.h"
#include "core_loop.h"
#include "target_fixture.h"

using namespace ib_test;
using zorbex::target_manager;
using zorbex::target_state;

namespace {

zorbex::order_request limit_buy(const std::string& symbol, double qty, double price) {
    zorbex::order_request r;
    r.symbol = symbol;
    r.sec_type = "STK";
    r.exchange = "SMART";
    r.currency = "USD";
    r.action = "BUY";
    r.quantity = qty;
    r.order_type = "LMT";
    r.lmt_price = price;
    return r;
}

std::optional<zorbex::order_event> order_of(const TargetReports& r, long long uid, const std::string& status) {
    for (const auto& e : r.order_list())
        if (e.uid == uid && e.status == status) return e;
    return std::nullopt;
}

// A manager with every subscriber recorded and a loop that polls it, beside a simulated TWS.
class TargetsAtSimTws : public ::testing::Test {
protected:
    TargetsAtSimTws() {
        reports.attach(m);
        loop = std::make_unique<CoreLoop>(m);
    }
    ~TargetsAtSimTws() override { loop.reset(); }

    // Adds IB targets at the simulator, connects them and waits until they are synced.
    void synced_targets(std::initializer_list<int> ids) {
        for (int id : ids) {
            m.add_target(ib_target(id, sim.tws.port()));
            m.connect(id);
        }
        for (int id : ids) ASSERT_TRUE(eventually([&] { return m.state(id) == target_state::synced; }, 30s)) << id;
    }

    TargetLogs logs;
    SimPeer sim;
    TargetReports reports;
    target_manager m;
    std::unique_ptr<CoreLoop> loop;
};

TEST_F(TargetsAtSimTws, ReportsReachTheSubscribersOnThePollingThreadOnly) {
    m.add_target(ib_target(3, sim.tws.port()));
    m.add_target(ib_target(1, sim.tws.port()));
    EXPECT_EQ(m.target_ids(), (std::vector<int>{1, 3}));
    EXPECT_EQ(m.state(1), target_state::disconnected) << "built, not connected";
    m.connect_all();
    ASSERT_TRUE(eventually([&] { return reports.has_state(1, target_state::synced); }, 30s));
    ASSERT_TRUE(eventually([&] { return reports.has_state(3, target_state::synced); }, 30s));
    EXPECT_EQ(m.state(1), target_state::synced);
    std::vector<target_state> of1;
    for (auto [id, s] : reports.state_list())
        if (id == 1) of1.push_back(s);
    EXPECT_EQ(of1, (std::vector<target_state>{target_state::disconnected, target_state::connecting,
                                              target_state::syncing, target_state::synced}));
    EXPECT_TRUE(std::filesystem::exists(logs.dir() / "target_1" / "zorb_copier_core.log"));

    auto request = limit_buy("AAPL", 10, 100);
    request.source_id = -7;
    request.ticket = 12;
    request.role = "entry";
    request.custom = R"({"k":3})";
    const long long uid = m.place_order(1, request);
    ASSERT_GT(uid, 0);
    ASSERT_TRUE(eventually([&] { return order_of(reports, uid, "Submitted").has_value(); }));
    const auto e = *order_of(reports, uid, "Submitted");
    EXPECT_EQ(e.target_id, 1);
    EXPECT_EQ(e.origin.source_id, -7);
    EXPECT_EQ(e.origin.ticket, 12);
    EXPECT_EQ(e.origin.role, "entry");
    EXPECT_EQ(e.origin.custom, R"({"k":3})");
    EXPECT_EQ(e.symbol, "AAPL");
    EXPECT_EQ(e.total_qty, 10);

    ASSERT_TRUE(sim.tws.fill_order(e.order_id, 99.5));
    ASSERT_TRUE(eventually([&] {
        for (const auto& x : reports.execution_list())
            if (x.uid == uid && x.target_id == 1 && x.shares == 10 && x.price == 99.5) return true;
        return false;
    }));
    // The execution and the order's "Filled" status travel apart; the order is settled once its status says so.
    ASSERT_TRUE(eventually([&] { return order_of(reports, uid, "Filled").has_value(); }));
    EXPECT_EQ(m.modify_order(1, uid, limit_buy("AAPL", 10, 101)),
              static_cast<int>(rororudu::PlaceError::NOT_MODIFIABLE));
    EXPECT_EQ(m.cancel_order(1, 424242), static_cast<int>(rororudu::PlaceError::UID_UNKNOWN));
    const long long other = m.place_order(3, limit_buy("MSFT", 1, 400));
    ASSERT_GT(other, uid) << "one allocator for every target";
    ASSERT_TRUE(eventually([&] { return order_of(reports, other, "Submitted").has_value(); }));
    EXPECT_EQ(m.cancel_order(3, other), 0);
    ASSERT_TRUE(eventually([&] { return order_of(reports, other, "Cancelled").has_value(); }));
    EXPECT_EQ(order_of(reports, other, "Cancelled")->target_id, 3);

    // Contract details: answered once, on the polling thread.
    std::atomic<int> calls{0};
    std::thread::id on;
    std::vector<zorbex::contract_detail> details;
    bool ok = false;
    const int req = m.request_contract_details(
        1, "AAPL", "STK", "", "USD", 0,
        [&](int id, const std::vector<zorbex::contract_detail>& d, bool good, const std::string&) {
            EXPECT_EQ(id, req);
            on = std::this_thread::get_id();
            details = d;
            ok = good;
            ++calls;
        });
    ASSERT_GT(req, 0);
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(on, loop->thread_id());
    EXPECT_TRUE(ok);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].con_id, 265598);
    EXPECT_EQ(details[0].long_name, "APPLE INC");
    EXPECT_EQ(details[0].min_tick, 0.01);

    // A refusal at TWS arrives as an error of the target.
    const long long refused = m.place_order(1, limit_buy("NOSUCH", 1, 1));
    ASSERT_GT(refused, 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard l(reports.mutex);
        for (const auto& x : reports.errors)
            if (x.target_id == 1 && x.code == 200) return true;
        return false;
    }));
    {
        std::lock_guard l(reports.mutex);
        EXPECT_TRUE(std::any_of(reports.values.begin(), reports.values.end(),
                                [](const auto& v) { return v.first == 3 && v.second.tag == "NetLiquidation"; }));
        EXPECT_TRUE(std::any_of(reports.positions.begin(), reports.positions.end(), [](const auto& p) {
            return p.first == 1 && p.second.con_id == 265598 && p.second.position == 10;
        }));
    }
    for (auto id : reports.thread_list()) ASSERT_EQ(id, loop->thread_id());
    m.disconnect(1);
    ASSERT_TRUE(eventually(
        [&] { return reports.has_state(1, target_state::disconnected) && m.state(1) == target_state::disconnected; }));
    EXPECT_EQ(m.state(3), target_state::synced);
}

TEST_F(TargetsAtSimTws, FourThreadsAtTwoTargetsGetDistinctUidsFromBlocksReservedOnce) {
    std::mutex reserve_mutex;
    std::vector<long long> reserved_at;
    m.set_uid_block(
        1, 11,
        [&](long long end) {
            std::lock_guard l(reserve_mutex);
            reserved_at.push_back(end);
            return end + 10;
        },
        0, 0);
    synced_targets({1, 2});

    constexpr int kEach = 30;
    std::vector<std::vector<long long>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) got[t].push_back(m.place_order(1 + t % 2, limit_buy("SPY", 1, 500 + t)));
        });
    for (auto& t : threads) t.join();
    std::set<long long> all;
    for (const auto& g : got)
        for (long long uid : g) {
            ASSERT_GT(uid, 0);
            all.insert(uid);
        }
    EXPECT_EQ(all.size(), 4u * kEach);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 4 * kEach);
    std::vector<long long> expected;
    for (long long end = 11; end <= 4 * kEach; end += 10) expected.push_back(end);
    {
        // The block after the last uid taken may have been reserved ahead already (half of its block is gone).
        std::lock_guard l(reserve_mutex);
        std::vector<long long> ahead = expected;
        ahead.push_back(expected.back() + 10);
        EXPECT_TRUE(reserved_at == expected || reserved_at == ahead)
            << "each block end handed to the reserve function once, in order: "
            << ::testing::PrintToString(reserved_at);
    }
    EXPECT_TRUE(sim.tws.wait_until([&] { return sim.tws.orders().size() == 4u * kEach; }, 30s));
}

TEST_F(TargetsAtSimTws, NoReservedBlockNoUidUntilOneIsInstalled) {
    m.set_uid_block_required(true);
    synced_targets({1});
    EXPECT_EQ(m.place_order(1, limit_buy("AAPL", 1, 100)), static_cast<long long>(rororudu::PlaceError::NO_UID));
    EXPECT_EQ(m.place_order(1, "AAPL", "STK", "SMART", "USD", "BUY", 1, "LMT", 100, ""),
              static_cast<long long>(rororudu::PlaceError::NO_UID));
    EXPECT_EQ(sim.tws.requests_seen(3), 0);
    m.set_uid_block(5000, 5100, nullptr, 0, 0);
    EXPECT_EQ(m.place_order(1, limit_buy("AAPL", 1, 100)), 5000);
    EXPECT_EQ(m.place_order(1, "AAPL", "STK", "SMART", "USD", "BUY", 1, "LMT", 100, ""), 5001);
    EXPECT_TRUE(sim.tws.wait_until([&] { return sim.tws.orders().size() == 2; }, 20s));
}

// TWS refuses a contract-details request with an error under the request's id: the error is told as one of a
// request, which no copy's order takes for its own.
TEST_F(TargetsAtSimTws, AContractRequestTwsRefusesIsReportedAsARequestsError) {
    synced_targets({1});
    std::atomic<int> calls{0};
    std::atomic<bool> ok{true};
    const int req = m.request_contract_details(
        1, "NOSUCH", "STK", "", "USD", 0,
        [&](int, const std::vector<zorbex::contract_detail>&, bool good, const std::string&) {
            ok = good;
            ++calls;
        });
    ASSERT_GT(req, 0);
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_FALSE(ok.load());
    std::optional<zorbex::error_event> refusal;
    ASSERT_TRUE(eventually([&] {
        std::lock_guard l(reports.mutex);
        for (const auto& x : reports.errors)
            if (x.target_id == 1 && x.id == req && x.code == 200) refusal = x;
        return refusal.has_value();
    }));
    EXPECT_TRUE(refusal->request) << "taken for an error of an order with that id";
    EXPECT_TRUE(reports.order_list().empty());
}

// A placement buffered while the target's connection retries, and the operator gives the target another login:
// the replaced connection never sends it, so it is settled as never sent instead of staying working for good.
TEST_F(TargetsAtSimTws, APlacementBufferedByAReplacedConnectionIsSettledAsNeverSent) {
    synced_targets({1});
    sim.tws.set_refusing(true);
    sim.tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return m.state(1) != target_state::synced; }));
    const long long uid = m.place_order(1, limit_buy("AAPL", 3, 100));
    ASSERT_GT(uid, 0) << "buffered until the connection is back";
    SimPeer other;
    m.add_target(ib_target(1, other.tws.port()));
    m.connect(1);
    ASSERT_TRUE(eventually([&] { return order_of(reports, uid, "Inactive").has_value(); }))
        << "the copy would stay working";
    EXPECT_TRUE(eventually([&] {
        std::lock_guard l(reports.mutex);
        return std::any_of(reports.errors.begin(), reports.errors.end(),
                           [](const auto& x) { return x.target_id == 1 && x.code == 504; });
    }));
    ASSERT_TRUE(eventually([&] { return m.state(1) == target_state::synced; }, 30s));
    sim.tws.set_refusing(false);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(sim.tws.orders().empty());
    EXPECT_TRUE(other.tws.orders().empty()) << "the new login takes nothing of the old one's buffer";
}

// A target re-added under the same id while a send thread places at it and the loop polls it: the replaced
// connection stays alive for whoever still uses it (ASan would see a freed one), nothing blocks for good, and the
// new connection comes up and takes orders.
TEST_F(TargetsAtSimTws, ReAddingATargetWhileOthersPollAndPlace) {
    synced_targets({1});
    std::atomic<bool> stop{false};
    std::atomic<long> placed{0}, refused{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&] {
            while (!stop) {
                const long long r = m.place_order(1, limit_buy("AAPL", 1, 100));
                (r > 0 ? placed : refused)++;
                m.state(1);
                m.target_ids();
                std::this_thread::sleep_for(1ms);  // a send thread's pace; a flood would only queue at simtws
            }
        });
    for (int round = 0; round < 4; ++round) {
        const long polls = loop->polls();
        m.add_target(ib_target(1, sim.tws.port()));
        m.connect(1);
        ASSERT_TRUE(eventually([&] { return m.state(1) == target_state::synced; }, 30s)) << round;
        ASSERT_TRUE(eventually([&] { return loop->polls() > polls + 2; })) << "the loop keeps polling";
    }
    stop = true;
    for (auto& t : senders) t.join();
    EXPECT_GT(placed.load(), 0);
    EXPECT_EQ(m.target_ids(), std::vector<int>{1});
    const long long uid = m.place_order(1, limit_buy("MSFT", 2, 400));
    ASSERT_GT(uid, 0);
    ASSERT_TRUE(eventually([&] { return order_of(reports, uid, "Submitted").has_value(); }));
}

}  // namespace
