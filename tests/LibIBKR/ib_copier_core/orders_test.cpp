// Orders at the simulated TWS over real sockets: ids strictly increasing through drops and restarts, actions
// buffered in an outage and replayed in order, lost actions settled, fills and broker cancels of an outage passed
// on once, placements TWS refuses with an error alone settled, the local refusals, and the orders whose texts
// cannot be written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "LibIBKR/ib_copier_core/ICopierStore.h"
#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "connection_fixture.h"

using namespace ib_test;
using rororudu::CopierState;
using rororudu::OrderRef;
using rororudu::PlaceError;

namespace {

tws::Order limit(const std::string& action, double qty, double price, const std::string& ref = "") {
    tws::Order o;
    o.action = action;
    o.totalQuantity = tws::Decimal(qty);
    o.orderType = "LMT";
    o.lmtPrice = price;
    o.tif = "GTC";
    o.orderRef = ref;
    return o;
}

// A stop to sell 1 at `price`.
tws::Order stop_sell(double price) {
    tws::Order o = limit("SELL", 1, 0);
    o.orderType = "STP";
    o.lmtPrice = tws::UNSET_DOUBLE;
    o.auxPrice = price;
    return o;
}

// The reference of a copy of `ticket` of `source` in `role`.
OrderRef ref_of(rororudu::OrderRole role, std::int64_t source, std::int64_t ticket) {
    OrderRef r;
    r.role = role;
    r.source_id = source;
    r.ticket = ticket;
    return r;
}

long long uid_in(const std::string& order_ref) {
    auto r = OrderRef::from_json(order_ref);
    return r ? r->uid : 0;
}

// The new order ids simtws saw placed, in arrival order (modifies repeat an id and are left out).
std::vector<long> new_order_ids(const SimPeer& sim) {
    std::vector<long> out;
    std::set<long> seen;
    for (const auto& r : sim.tws.request_log())
        if (r.message_id == 3 && r.client_id >= 0 && seen.insert(std::stol(r.detail)).second)
            out.push_back(std::stol(r.detail));  // a frame read after the drop is ignored: never placed
    return out;
}

std::vector<std::string> order_requests(const SimPeer& sim) {
    std::vector<std::string> out;
    for (const auto& r : sim.tws.request_log())
        if ((r.message_id == 3 || r.message_id == 4) && r.client_id >= 0)
            out.push_back(std::to_string(r.message_id) + " " + r.detail);
    return out;
}

std::optional<rororudu::OrderStatusInfo> last_status_of(const Recorder& rec, long long uid) {
    std::optional<rororudu::OrderStatusInfo> found;
    for (const auto& o : rec.order_list())
        if (uid_in(o.order_ref) == uid) found = o;
    return found;
}

int statuses_of(const Recorder& rec, int order_id, const std::string& status) {
    int n = 0;
    for (const auto& o : rec.order_list()) n += o.order_id == order_id && o.status == status;
    return n;
}

void take_down(SimPeer& sim, Connection& c) {
    sim.tws.set_refusing(true);
    sim.tws.drop_connections();
    ASSERT_TRUE(c.wait_state(CopierState::RECONNECT_WAIT));
}

void bring_back(SimPeer& sim, Connection& c, int synced_before) {
    sim.tws.set_refusing(false);
    ASSERT_TRUE(eventually([&] { return c.rec.count_state(CopierState::SYNCED) > synced_before; }, 60s));
}

// Connected and synced, a working sell `a` of MSFT; then the connection down and, in the outage, a buy `b` of AAPL
// placed and a's limit moved to 421: two actions buffered.
void outage_with_two_actions(SimPeer& sim, Connection& c, long long& a, long long& b) {
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    a = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
    ASSERT_GT(a, 0);
    ASSERT_TRUE(eventually([&] { return c.api->open_orders().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(take_down(sim, c));
    b = c.api->place_order(stock("AAPL"), limit("BUY", 2, 150), 0);
    ASSERT_GT(b, 0);
    ASSERT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 421), 0), 0);
}

}  // namespace

TEST(Orders, ThreadsPlacingThroughDropsReachTwsOnceWithStrictlyIncreasingIds) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    constexpr int kThreads = 3, kEach = 40;
    std::atomic<int> placed{0};
    std::mutex uids_mutex;
    std::vector<long long> uids;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const long long uid = c.api->place_order(stock("AAPL"), limit("BUY", 1 + t, 100 + i), 0);
                EXPECT_GT(uid, 0);
                std::lock_guard l(uids_mutex);
                uids.push_back(uid);
                ++placed;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    for (int drop = 1; drop <= 2; ++drop) {
        ASSERT_TRUE(eventually([&] {
            return placed.load() >= drop * kThreads * kEach / 3 && c.rec.count_state(CopierState::SYNCED) >= drop;
        }));
        sim.tws.drop_connections();
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(
        eventually([&] { return c.api->state() == CopierState::SYNCED && c.api->buffered_actions() == 0; }, 60s));

    // Every copy is either at TWS once or settled as lost, never twice; TWS refused no id.
    ASSERT_TRUE(eventually([&] {
        std::size_t settled = 0;
        for (long long uid : uids)
            if (auto s = last_status_of(c.rec, uid); s && s->status == "Inactive") ++settled;
        return sim.tws.orders().size() + settled == uids.size();
    }));
    std::set<long long> at_tws;
    for (const auto& o : sim.tws.orders()) EXPECT_TRUE(at_tws.insert(uid_in(o.order.orderRef)).second);
    for (const auto& e : c.rec.error_list()) EXPECT_NE(e.code, 103) << e.message;
    const auto ids = new_order_ids(sim);
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    EXPECT_GE(c.rec.count_state(CopierState::SYNCED), 3);

    // A restarted copier starts from TWS's next id, above every id used before.
    const long highest = ids.back();
    c.api.reset();
    Connection again(quick_config(sim.tws.port()));
    EXPECT_EQ(again.api->place_order(stock("AAPL"), limit("BUY", 1, 99), 0), -7);  // no id from TWS yet
    EXPECT_TRUE(again.log.has("REFUSED LOCALLY: BUFFER_DISABLED - no order id from TWS yet"));
    ASSERT_TRUE(again.api->connect());
    ASSERT_TRUE(again.wait_state(CopierState::SYNCED));
    ASSERT_GT(again.api->place_order(stock("AAPL"), limit("BUY", 1, 99), 0), 0);
    ASSERT_TRUE(eventually([&] { return new_order_ids(sim).back() > highest; }));
}

TEST(Orders, OrderIdsSkipTheRequestIds) {
    SimPeer sim;
    sim.tws.set_next_valid_id(100, 9000);
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    for (int i = 0; i < 3; ++i) ASSERT_GT(c.api->place_order(stock("MSFT"), limit("SELL", 1, 400 + i), 0), 0);
    ASSERT_TRUE(eventually([&] { return new_order_ids(sim).size() == 3; }));
    EXPECT_EQ(new_order_ids(sim), (std::vector<long>{9000, 9005, 9006}));
}

TEST(Orders, ActionsOfAnOutageReachTwsInOrderWithALateModifyRightBehind) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    long long a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(outage_with_two_actions(sim, c, a, b));
    EXPECT_EQ(c.api->cancel_order(b), 0);
    EXPECT_EQ(c.api->buffered_actions(), 3u);
    // Offered when the connection is up again but before the replay: it must queue behind, not overtake.
    std::atomic<bool> late_done{false};
    c.api->set_on_state([&](CopierState s) {
        if (s == CopierState::READY && !late_done.exchange(true)) {
            EXPECT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 422), 0), 0);
        }
    });
    sim.tws.set_refusing(false);
    ASSERT_TRUE(eventually([&] { return order_requests(sim).size() == 5; }));
    const auto a_id = std::to_string(sim.tws.orders()[0].order_id);
    ASSERT_EQ(sim.tws.orders().size(), 2u);
    const auto b_id = std::to_string(sim.tws.orders()[1].order_id);
    EXPECT_EQ(order_requests(sim),
              (std::vector<std::string>{"3 " + a_id, "3 " + b_id, "3 " + a_id, "4 " + b_id, "3 " + a_id}));
    ASSERT_TRUE(eventually([&] { return sim.tws.orders()[0].order.lmtPrice == 422; }));
    EXPECT_EQ(sim.tws.orders()[1].status, "Cancelled");
    EXPECT_TRUE(c.log.has("reconnected — replaying buffered order actions"));
}

// TWS came back under another user: what was buffered for the account of before is not sent to the new login (whose
// default account would take it); each placement is settled as never sent.
TEST(Orders, ActionsOfAnOutageAreNotReplayedToAnotherLogin) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    long long a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(outage_with_two_actions(sim, c, a, b));
    EXPECT_EQ(c.api->buffered_actions(), 2u);
    sim.tws.set_accounts({"DU7654321"});
    bring_back(sim, c, 1);
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, b).has_value(); }));
    EXPECT_EQ(last_status_of(c.rec, b)->status, "Inactive");
    EXPECT_EQ(c.api->buffered_actions(), 0u);
    EXPECT_TRUE(c.log.has("changed (accounts DU1234567 before, DU7654321 now) - 2 buffered order action(s) NOT sent"));
    EXPECT_EQ(order_requests(sim).size(), 1u);  // the first placement alone
    EXPECT_EQ(sim.tws.orders()[0].order.lmtPrice, 420);
}

// TWS's link to IB comes back while it lists the working orders after a reconnect: the copier asks again, and the
// end of the first answer must not end the second one before it listed anything (every working order would pass
// as finished, and a modify of one would place a new order beside it).
TEST(Orders, WorkingOrdersStayWorkingWhenTwsAsksAgainWhileListingThem) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    const long long a = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
    ASSERT_TRUE(eventually([&] { return c.api->open_orders().size() == 1; }));
    const long listed_before = sim.tws.requests_seen(5);

    sim.tws.send_notice_inside_open_orders(1101);
    sim.tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return c.rec.count_state(CopierState::SYNCED) >= 2; }, 60s));
    ASSERT_NE(c.log.wait_for("TWS reconnected to IBKR - open orders and executions requested again"), "");
    ASSERT_TRUE(eventually([&] { return sim.tws.requests_seen(5) >= listed_before + 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both answers in
    EXPECT_FALSE(c.log.has("is not among the working orders TWS listed"));
    ASSERT_TRUE(last_status_of(c.rec, a).has_value());
    EXPECT_NE(last_status_of(c.rec, a)->status, "Inactive");
    EXPECT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 421), 0), 0);
    EXPECT_TRUE(eventually([&] { return sim.tws.orders()[0].order.lmtPrice == 421; }));
    EXPECT_EQ(sim.tws.orders().size(), 1u);
}

// Two targets at one TWS, the first its master API client: TWS tells it of the second's orders too, under order ids
// that are counted per client and so are the first's own. Those reports are not booked to the first's orders.
TEST(Orders, AMasterClientDoesNotBookAnotherClientsOrderUnderItsOwnId) {
    simtws::SimConfig shared;
    shared.master_client_id = 100;
    SimPeer sim(shared);
    Connection first(quick_config(sim.tws.port()));
    auto second_config = quick_config(sim.tws.port());
    second_config.client_id = 200;
    Connection second(second_config);
    ASSERT_TRUE(first.api->connect());
    ASSERT_TRUE(second.api->connect());
    ASSERT_TRUE(first.wait_state(CopierState::SYNCED));
    ASSERT_TRUE(second.wait_state(CopierState::SYNCED));
    const long long a = first.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
    const long long b = second.api->place_order(stock("AAPL"), limit("BUY", 2, 150), 0);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 2; }));
    ASSERT_EQ(sim.tws.orders()[0].order_id, sim.tws.orders()[1].order_id);  // each client counts its own ids
    ASSERT_TRUE(eventually([&] { return last_status_of(first.rec, a).has_value(); }));

    ASSERT_TRUE(sim.tws.cancel_by_broker(sim.tws.orders()[1].order_id, 200));
    ASSERT_TRUE(eventually([&] {
        const auto s = last_status_of(second.rec, b);
        return s && s->status == "Cancelled";
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the master's copy of the report is in too
    EXPECT_EQ(last_status_of(first.rec, a)->status, "Submitted");
    EXPECT_EQ(first.api->open_orders().size(), 1u);
    EXPECT_TRUE(first.log.has("of API client 200 passed over"));
}

// A stop while the connection is down: the entry waiting for it is settled as never sent and never reaches TWS;
// the exit waiting with it is listed as not confirmed and is sent once the connection is back.
TEST(Orders, AStopDropsTheWaitingEntriesOfItsAccountsAndListsWhatTwsHasNotConfirmed) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    ASSERT_NO_FATAL_FAILURE(take_down(sim, c));
    OrderRef entry_ref, exit_ref;
    entry_ref.role = rororudu::OrderRole::ENTRY;
    exit_ref.role = rororudu::OrderRole::EXIT;
    const long long entry = c.api->place_order(stock("AAPL"), limit("BUY", 2, 150), entry_ref, 0, 0, true);
    const long long exit = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), exit_ref, 0, 0, false);
    ASSERT_GT(entry, 0);
    ASSERT_GT(exit, 0);
    ASSERT_EQ(c.api->buffered_actions(), 2u);

    // A stop of other accounts takes nothing.
    auto w = c.api->withhold_openings([](const std::string& account) { return account == "DU7654321"; });
    EXPECT_EQ(w.dropped, 0u);
    EXPECT_TRUE(w.unconfirmed.empty());
    EXPECT_EQ(c.api->buffered_actions(), 2u);

    w = c.api->withhold_openings({});
    EXPECT_EQ(w.dropped, 1u);
    EXPECT_EQ(w.unconfirmed, std::vector<long long>{exit});
    EXPECT_EQ(c.api->buffered_actions(), 1u);
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, entry).has_value(); }));
    EXPECT_EQ(last_status_of(c.rec, entry)->status, "Inactive");

    ASSERT_NO_FATAL_FAILURE(bring_back(sim, c, 1));
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 1; }));
    EXPECT_EQ(sim.tws.orders()[0].contract.symbol, "MSFT");
    EXPECT_EQ(order_requests(sim).size(), 1u);
    EXPECT_EQ(c.api->buffered_actions(), 0u);
}

// A stop while the connection is down takes the protective legs of the entries it drops with them, those that name
// no parent (the same source and ticket) and those attached to the entry alike: sent alone once the connection is
// back, they would open the position the stop withheld. The legs of positions it keeps stay.
TEST(Orders, AStopDropsTheWaitingLegsOfTheEntriesItDropsAndKeepsTheOthers) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    ASSERT_NO_FATAL_FAILURE(take_down(sim, c));
    const auto ref = ref_of;
    const auto stop = stop_sell;
    using rororudu::OrderRole;
    const long long entry =
        c.api->place_order(stock("AAPL"), limit("BUY", 1, 150), ref(OrderRole::ENTRY, 7, 61), 0, 0, true);
    ASSERT_GT(entry, 0);
    struct leg {
        const char* what;
        tws::Order order;
        OrderRef ref;
        long long parent_uid;
        bool dropped;
    };
    std::vector<leg> legs = {
        {"the entry's stop loss, no parent", stop(140), ref(OrderRole::STOPLOSS, 7, 61), 0, true},
        {"the entry's take profit, attached to it", limit("SELL", 1, 160), ref(OrderRole::TAKEPROFIT, 0, 0), entry,
         true},
        {"the stop loss of a held position", stop(141), ref(OrderRole::STOPLOSS, 7, 62), 0, false},
        {"another source's stop loss of the same ticket", stop(142), ref(OrderRole::STOPLOSS, 8, 61), 0, false},
    };
    std::vector<long long> uids;
    for (auto& l : legs) {
        uids.push_back(c.api->place_order(stock("AAPL"), std::move(l.order), l.ref, l.parent_uid, 0, false));
        ASSERT_GT(uids.back(), 0) << l.what;
    }
    ASSERT_EQ(c.api->buffered_actions(), 5u);

    const auto w = c.api->withhold_openings({});
    EXPECT_EQ(w.dropped, 3u);
    EXPECT_EQ(c.api->buffered_actions(), 2u);
    std::vector<long long> kept;
    for (std::size_t i = 0; i < legs.size(); ++i)
        if (!legs[i].dropped) kept.push_back(uids[i]);
    EXPECT_EQ(w.unconfirmed, kept) << "what is dropped is settled, not left for the stop to cancel";
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, entry).has_value(); }));
    EXPECT_EQ(last_status_of(c.rec, entry)->status, "Inactive");
    for (std::size_t i = 0; i < legs.size(); ++i) {
        if (!legs[i].dropped) continue;
        ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, uids[i]).has_value(); })) << legs[i].what;
        EXPECT_EQ(last_status_of(c.rec, uids[i])->status, "Inactive") << legs[i].what;
    }

    ASSERT_NO_FATAL_FAILURE(bring_back(sim, c, 1));
    // Sent oldest first: once the kept ones are there, an older one dropped would be there before them.
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == kept.size(); }));
    std::vector<long long> sent;
    for (const auto& o : sim.tws.orders()) sent.push_back(uid_in(o.order.orderRef));
    EXPECT_EQ(sent, kept);
    EXPECT_EQ(order_requests(sim).size(), kept.size());
    EXPECT_EQ(c.api->buffered_actions(), 0u);
}

TEST(Orders, ExpiredBufferedPlaceIsSettledAsInactiveAndAnExpiredModifyOnlyReported) {
    SimPeer sim;
    auto config = quick_config(sim.tws.port());
    config.buffering.ttl_s = 0;
    Connection c(config);
    long long a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(outage_with_two_actions(sim, c, a, b));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // a TTL of 0 lets them wait less than a second
    bring_back(sim, c, 1);
    // The refused connects of the outage report errors of their own; the lost actions are settled after the sync.
    auto lost = [&] {
        int n = 0;
        for (const auto& e : c.rec.error_list()) n += e.code == 504;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return lost() >= 2; }));
    EXPECT_EQ(lost(), 2);
    EXPECT_TRUE(c.log.has("E|on_buffered_action_lost|WIRE! PLACE orderId="));
    EXPECT_TRUE(c.log.has("WIRE! MODIFY orderId="));
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, b).has_value(); }));
    EXPECT_EQ(last_status_of(c.rec, b)->status, "Inactive");
    EXPECT_EQ(last_status_of(c.rec, b)->filled, 0);
    EXPECT_EQ(last_status_of(c.rec, a)->status, "Submitted");  // the modify settles nothing
    EXPECT_EQ(sim.tws.orders().size(), 1u);
    EXPECT_EQ(sim.tws.orders()[0].order.lmtPrice, 420);
    EXPECT_EQ(c.api->modify_order(b, stock("AAPL"), limit("BUY", 2, 151), 0), -21);  // dead, never sent
}

// A modify buffered in an outage whose placement was lost (it outlived its time to wait) is not sent either: placed
// under the lost order's id, it would make a new live order of a copy the owner was told is dead.
TEST(Orders, AModifyOfAPlacementLostInAnOutageIsNotSent) {
    SimPeer sim;
    auto config = quick_config(sim.tws.port());
    // Long enough for the modify to wait out the reconnect (its wait has grown to some 3 s by then).
    config.buffering.ttl_s = 5;
    Connection c(config);
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    ASSERT_NO_FATAL_FAILURE(take_down(sim, c));
    const long long b = c.api->place_order(stock("AAPL"), limit("BUY", 2, 150), 0);
    ASSERT_GT(b, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5600));  // the placement outlives its 5 s
    ASSERT_EQ(c.api->modify_order(b, stock("AAPL"), limit("BUY", 2, 151), 0), 0);
    bring_back(sim, c, 1);
    ASSERT_TRUE(eventually([&] {
        const auto status = last_status_of(c.rec, b);
        return status && status->status == "Inactive" && c.api->buffered_actions() == 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a placeOrder on its way would have arrived
    EXPECT_TRUE(sim.tws.orders().empty()) << "the modify placed the lost order";
    EXPECT_TRUE(c.log.has("dropped - the order is Inactive - nothing sent"));
}

TEST(Orders, FillsAndBrokerCancelsOfAnOutagePassOnOnce) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    const long long x = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
    const long long y = c.api->place_order(stock("AAPL"), limit("BUY", 3, 150), 0);
    const long long z = c.api->place_order(stock("SPY"), limit("BUY", 1, 500), 0);
    ASSERT_TRUE(eventually([&] { return c.api->open_orders().size() == 3; }));
    const auto orders = sim.tws.orders();
    const long xid = orders[0].order_id, yid = orders[1].order_id;

    sim.tws.set_status_before_exec(true);
    ASSERT_TRUE(sim.tws.fill_order(xid, std::nullopt, 2));  // a partial fill while connected
    ASSERT_TRUE(eventually([&] { return c.rec.execution_list().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, x) && last_status_of(c.rec, x)->filled == 2; }));

    take_down(sim, c);
    sim.tws.set_status_before_exec(false);
    ASSERT_TRUE(sim.tws.fill_order(xid, std::nullopt, 3));  // the rest, while the copier is away
    ASSERT_TRUE(sim.tws.cancel_by_broker(yid));
    bring_back(sim, c, 1);
    ASSERT_TRUE(eventually([&] { return statuses_of(c.rec, yid, "Inactive") == 1; }));
    ASSERT_TRUE(eventually([&] { return statuses_of(c.rec, xid, "Filled") == 1; }));
    EXPECT_EQ(c.rec.execution_list().size(), 2u);  // two partial fills, each once
    EXPECT_TRUE(c.log.has("is not among the working orders TWS listed after the reconnect - passed on as Filled"));
    EXPECT_EQ(last_status_of(c.rec, y)->status, "Inactive");
    EXPECT_EQ(last_status_of(c.rec, z)->status, "Submitted");

    // Another drop: nothing is passed on twice.
    const auto before = c.rec.order_list().size();
    sim.tws.drop_connections();
    ASSERT_TRUE(eventually([&] { return c.rec.count_state(CopierState::SYNCED) == 3; }));
    EXPECT_EQ(statuses_of(c.rec, yid, "Inactive"), 1);
    EXPECT_EQ(statuses_of(c.rec, xid, "Filled"), 1);
    EXPECT_EQ(c.rec.execution_list().size(), 2u);
    EXPECT_GE(c.rec.order_list().size(), before);  // the working order z is passed on again after the reconnect
}

// TWS lists an execution and its correction (the same id, the number after the final period one higher) after a
// reconnect: an order that ended while the copier was away is settled with the corrected shares, not both added,
// and not with the larger figure of its last status from before the outage either.
TEST(Orders, ACorrectedExecutionCountsOnceWhenAnOrderEndedInAnOutageIsSettled) {
    struct Case {
        double corrected;  // the execution's shares after the correction (2 of 4 filled before it)
        const char* settled;
    };
    const Case cases[] = {
        {2, "passed on as Inactive (2 of 4 filled)"},  // a price correction: the size stays
        {1, "passed on as Inactive (1 of 4 filled)"},  // the size lowered
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.settled);
        SimPeer sim;
        Connection c(quick_config(sim.tws.port()));
        ASSERT_TRUE(c.api->connect());
        ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
        const long long x = c.api->place_order(stock("MSFT"), limit("BUY", 4, 420), 0);
        ASSERT_TRUE(eventually([&] { return c.api->open_orders().size() == 1; }));
        const long xid = sim.tws.orders()[0].order_id;
        ASSERT_TRUE(sim.tws.fill_order(xid, std::nullopt, 2));
        ASSERT_TRUE(eventually([&] { return c.rec.execution_list().size() == 1; }));
        ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, x) && last_status_of(c.rec, x)->filled == 2; }));

        take_down(sim, c);
        ASSERT_TRUE(sim.tws.correct_execution(xid, k.corrected));
        ASSERT_TRUE(sim.tws.cancel_by_broker(xid));
        bring_back(sim, c, 1);
        ASSERT_TRUE(eventually([&] { return statuses_of(c.rec, xid, "Inactive") == 1; }));
        EXPECT_EQ(statuses_of(c.rec, xid, "Filled"), 0);
        EXPECT_EQ(last_status_of(c.rec, x)->filled, k.corrected);
        EXPECT_TRUE(c.log.has(k.settled));
    }
}

TEST(Orders, ContractRequestPendingAtADropEndsWithConnectionLost) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    struct Done {
        int id = 0;
        bool ok = true;
        std::string error;
        std::size_t details = 9;
    };
    std::vector<Done> done;
    auto record = [&](int id, const std::vector<rororudu::ContractDetail>& d, bool ok, const std::string& error) {
        done.push_back({id, ok, error, d.size()});
    };
    const int answered = c.api->request_contract_details(stock("AAPL"), record);
    ASSERT_TRUE(eventually([&] {
        c.api->drain_events();
        return done.size() == 1;
    }));
    EXPECT_TRUE(done[0].ok);
    EXPECT_EQ(done[0].id, answered);
    EXPECT_EQ(done[0].details, 1u);

    sim.tws.set_hold_contract_details(true);
    const int pending = c.api->request_contract_details(stock("MSFT"), record);
    ASSERT_TRUE(eventually([&] { return sim.tws.requests_seen(9) == 2; }));
    sim.tws.drop_connections();
    ASSERT_TRUE(eventually([&] {
        c.api->drain_events();
        return done.size() == 2;
    }));
    EXPECT_EQ(done[1].id, pending);
    EXPECT_FALSE(done[1].ok);
    EXPECT_EQ(done[1].error, "connection lost");
    c.api->disconnect();
    c.api->request_contract_details(stock("SPY"), record);
    c.api->drain_events();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].error, "not connected");
}

// A request waited for is answered on the connection's own threads: nothing is drained, and nothing is queued.
TEST(Orders, ContractRequestWaitedForIsAnsweredWithoutTheQueueOrEndsAtItsTimeout) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    c.api->drain_events();
    std::vector<rororudu::ContractDetail> details;
    ASSERT_TRUE(c.api->contract_details_now(stock("AAPL"), 5000, details));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].symbol, "AAPL");

    sim.tws.set_hold_contract_details(true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.api->contract_details_now(stock("MSFT"), 300, details));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_TRUE(details.empty());
    sim.tws.set_hold_contract_details(false);
    EXPECT_TRUE(c.api->contract_details_now(stock("MSFT"), 5000, details));
    EXPECT_EQ(details.size(), 1u);

    c.api->disconnect();
    EXPECT_FALSE(c.api->contract_details_now(stock("SPY"), 5000, details));
}

TEST(Orders, NetLiquidationCountsTheSummaryRowOrEachAccountOnce) {
    simtws::SimConfig fa = simtws::SimConfig::fa_login();
    SimPeer fa_sim(fa);
    auto config = quick_config(fa_sim.tws.port());
    config.fa_group = "Alpha";
    Connection fa_conn(config);
    ASSERT_TRUE(fa_conn.api->connect());
    ASSERT_TRUE(fa_conn.wait_state(CopierState::SYNCED));
    EXPECT_DOUBLE_EQ(fa_conn.api->total_net_liquidation(), 200000.0);  // the Alpha row, not Alpha + its accounts

    simtws::SimConfig one;
    one.extra_account_values = {{"NetLiquidation", "100000.00", "BASE"}};
    SimPeer sim(one);
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    EXPECT_DOUBLE_EQ(c.api->total_net_liquidation(), 100000.0);
    EXPECT_EQ(c.api->net_liquidation("DU1234567"), 100000.0);
    EXPECT_FALSE(c.api->net_liquidation("U0"));

    using rororudu::AccountValue;
    std::vector<AccountValue> two_accounts{
        {"U1", "NetLiquidation", 10, "BASE"}, {"U1", "NetLiquidation", 10, "USD"}, {"U2", "NetLiquidation", 5, "USD"}};
    EXPECT_DOUBLE_EQ(rororudu::net_liquidation_total(two_accounts, "All"), 15.0);
    two_accounts.push_back({"All", "NetLiquidation", 14, "USD"});
    EXPECT_DOUBLE_EQ(rororudu::net_liquidation_total(two_accounts, "All"), 14.0);
}

TEST(Orders, RefusalByTwsSettlesTheCopy) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    sim.tws.set_refusal("Margin requirements not met");
    const long long uid = c.api->place_order(stock("AAPL"), limit("BUY", 1000, 150), 0);
    ASSERT_GT(uid, 0);
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, uid).has_value(); }));
    EXPECT_EQ(last_status_of(c.rec, uid)->status, "Inactive");
    bool refused = false;
    for (const auto& e : c.rec.error_list()) refused |= e.code == 201;
    EXPECT_TRUE(refused);
}

TEST(Orders, ModifyWaitsUntilTwsConfirmsTheOrderAndACancelDropsIt) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    sim.tws.set_silent(true);  // the placements are written, but TWS confirms nothing yet
    const long long a = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
    const long long b = c.api->place_order(stock("AAPL"), limit("BUY", 2, 150), 0);
    EXPECT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 421), 0), 0);
    EXPECT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 423), 0), 0);  // replaces the first
    EXPECT_EQ(c.api->modify_order(b, stock("AAPL"), limit("BUY", 2, 151), 0), 0);
    EXPECT_EQ(c.api->cancel_order(b), 0);  // drops b's held modify; only the cancel goes out
    EXPECT_EQ(c.log.count("held until TWS confirms the order"), 3);
    sim.tws.set_silent(false);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 2 && sim.tws.orders()[0].order.lmtPrice == 423; }));
    ASSERT_TRUE(eventually([&] { return sim.tws.orders()[1].status == "Cancelled"; }));
    EXPECT_TRUE(c.log.has("released - TWS confirmed the order (Submitted)"));
    EXPECT_EQ(sim.tws.orders()[1].order.lmtPrice, 150);
    EXPECT_EQ(order_requests(sim).size(), 4u);  // two placements, one modify, one cancel
}

// TWS refuses some placements with an error alone and no status (an unknown contract, an id it holds already, a price
// off the tick): the placement is settled as Inactive at once, so that the owner does not hold it as working and a
// later change of it is refused here rather than reported as sent.
TEST(Orders, APlacementTwsRefusesWithAnErrorAloneIsSettledAsInactive) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    const long long uid = c.api->place_order(stock("NOSUCH"), limit("BUY", 1, 10), 0);
    ASSERT_GT(uid, 0);
    const int order_id = c.api->next_order_id_value() - 1;
    ASSERT_TRUE(eventually([&] {
        const auto status = last_status_of(c.rec, uid);
        return status && status->status == "Inactive";
    }));
    EXPECT_EQ(last_status_of(c.rec, uid)->order_id, order_id);
    EXPECT_EQ(c.api->booked_status(order_id), "Inactive");
    bool refused = false;
    for (const auto& e : c.rec.error_list()) refused |= e.code == 200 && e.id == order_id;
    EXPECT_TRUE(refused);
    EXPECT_EQ(c.api->modify_order(uid, stock("NOSUCH"), limit("BUY", 1, 11), 0), -21);
    EXPECT_TRUE(c.log.has("passed on as Inactive - refused by TWS, code 200"));

    // Reported about placements TWS has not confirmed yet: only a refusal settles one. A refused order that TWS
    // confirms after all is working again.
    struct error_case {
        int code;
        bool settles;
    };
    const error_case cases[] = {{103, true},  {110, true},  {201, true},   {399, false},  {2109, false},
                                {504, false}, {512, false}, {1100, false}, {10147, false}};
    sim.tws.set_silent(true);
    std::vector<std::pair<long long, int>> placed;  // uid, order id
    for (const auto& k : cases) {
        const long long u = c.api->place_order(stock("AAPL"), limit("BUY", 1, 150), 0);
        ASSERT_GT(u, 0);
        placed.emplace_back(u, c.api->next_order_id_value() - 1);
        rororudu::ErrorInfo e;
        e.id = placed.back().second;
        e.code = k.code;
        e.message = "reported while unconfirmed";
        c.api->hook_error(e);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto status = last_status_of(c.rec, placed[i].first);
        EXPECT_EQ(status.has_value(), cases[i].settles) << "code " << cases[i].code;
        if (status) {
            EXPECT_EQ(status->status, "Inactive") << "code " << cases[i].code;
        }
        EXPECT_EQ(c.api->booked_status(placed[i].second).has_value(), cases[i].settles) << "code " << cases[i].code;
    }
    sim.tws.set_silent(false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto working = [&] {
            const auto status = last_status_of(c.rec, placed[i].first);
            return status && status->status == "Submitted" && c.api->booked_status(placed[i].second) == "Submitted";
        };
        EXPECT_TRUE(eventually(working)) << "code " << cases[i].code;
    }
}

// A text holding a NUL byte cannot be written to TWS: such a placement or change is refused here on a connection that
// is up, rather than taken for an outage and buffered, where it would hold every later action of the login behind it.
TEST(Orders, AnOrderWithANulInATextIsRefusedAndTheOrdersAfterItGoOut) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    const std::string nul("AB\0C", 4);
    struct nul_case {
        const char* where;
        tws::Contract contract;
        tws::Order order;
    };
    std::vector<nul_case> cases;
    cases.push_back({"symbol", stock(nul), limit("BUY", 1, 150)});
    cases.push_back({"currency", stock("AAPL"), limit("BUY", 1, 150)});
    cases.back().contract.currency = nul;
    cases.push_back({"account", stock("AAPL"), limit("BUY", 1, 150)});
    cases.back().order.account = nul;
    cases.push_back({"algo parameter", stock("AAPL"), limit("BUY", 1, 150)});
    cases.back().order.algoStrategy = "Adaptive";
    cases.back().order.algoParams = std::make_shared<tws::TagValueList>();
    cases.back().order.algoParams->push_back(std::make_shared<tws::TagValue>("adaptivePriority", nul));
    const int next_id = c.api->next_order_id_value();
    for (const auto& k : cases) {
        EXPECT_EQ(c.api->place_order(k.contract, k.order, 0), static_cast<long long>(PlaceError::INVALID_CONTRACT))
            << k.where;
        EXPECT_EQ(c.api->buffered_actions(), 0u) << k.where;
    }
    EXPECT_EQ(c.api->next_order_id_value(), next_id);  // no order id spent on a placement that never goes out

    const long long a = c.api->place_order(stock("AAPL"), limit("BUY", 2, 150), 0);
    ASSERT_GT(a, 0);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 1 && sim.tws.orders()[0].status == "Submitted"; }));
    for (const auto& k : cases) {
        tws::Order changed = k.order;
        changed.totalQuantity = tws::Decimal(2);
        EXPECT_EQ(c.api->modify_order(a, k.contract, changed, 0), static_cast<int>(PlaceError::INVALID_CONTRACT))
            << k.where;
        EXPECT_EQ(c.api->buffered_actions(), 0u) << k.where;
    }
    EXPECT_EQ(c.api->modify_order(a, stock("AAPL"), limit("BUY", 2, 151), 0), 0);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders()[0].order.lmtPrice == 151; }));
    EXPECT_EQ(c.api->cancel_order(a), 0);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders()[0].status == "Cancelled"; }));
    for (const auto& e : c.rec.error_list()) EXPECT_NE(e.code, 511) << e.message;
}

// TWS's confirmation of an order, read just before the order channel went down, is handed on after it: the modify
// held for the order finds the channel down. It waits for the reconnect as a modify made in the outage does, or,
// when nothing may wait, is reported lost under the order's id; it is never dropped in silence.
TEST(Orders, AModifyReleasedWhileTheOrderChannelIsDownWaitsForTheReconnectOrIsReportedLost) {
    struct Case {
        const char* what;
        bool buffering;
        double at_tws;  // the limit TWS ends with
    };
    const Case cases[] = {{"buffered, sent after the reconnect", true, 421}, {"buffering off: reported lost", false, 420}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SimPeer sim;
        auto config = quick_config(sim.tws.port());
        config.buffering.enabled = k.buffering;
        Connection c(config);
        ASSERT_TRUE(c.api->connect());
        ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
        sim.tws.set_unreported_placements(true);
        const long long a = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
        ASSERT_GT(a, 0);
        ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 1; }));
        ASSERT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 421), 0), 0);
        ASSERT_TRUE(c.log.has("held until TWS confirms the order"));
        ASSERT_NO_FATAL_FAILURE(take_down(sim, c));
        sim.tws.set_unreported_placements(false);

        const auto placed = sim.tws.orders()[0];
        rororudu::OrderStatusInfo report;
        report.order_id = static_cast<std::int32_t>(placed.order_id);
        report.client_id = config.client_id;
        report.status = "Submitted";
        report.order_ref = placed.order.orderRef;
        report.total_qty = 5;
        report.remaining = 5;
        report.lmt_price = 420;
        c.api->hook_open_order(report);
        const auto lost = [&] {
            int n = 0;
            for (const auto& e : c.rec.error_list()) n += e.code == 504 && e.id == report.order_id;
            return n;
        };
        EXPECT_EQ(c.api->buffered_actions(), k.buffering ? 1u : 0u);
        EXPECT_EQ(lost(), k.buffering ? 0 : 1);

        ASSERT_NO_FATAL_FAILURE(bring_back(sim, c, 1));
        ASSERT_TRUE(eventually([&] { return c.api->buffered_actions() == 0; }));
        if (k.buffering) {
            ASSERT_TRUE(eventually([&] { return sim.tws.orders()[0].order.lmtPrice == 421; }));
        } else {
            // Anything sent would arrive before the answer to a later request.
            const long asked = sim.tws.requests_seen(9);
            std::vector<rororudu::ContractDetail> details;
            ASSERT_TRUE(c.api->contract_details_now(stock("AAPL"), 5000, details));
            ASSERT_GT(sim.tws.requests_seen(9), asked);
        }
        EXPECT_EQ(sim.tws.orders()[0].order.lmtPrice, k.at_tws);
        EXPECT_EQ(sim.tws.orders().size(), 1u);
    }
}

// An outage outlives an entry's time to wait but not that of the legs buffered a second after it: the entry is
// dropped as expired, and so are its protective legs, attached to it or of its source and ticket; sent alone, one
// would open the position the lost entry never did. The legs of other positions still go out.
TEST(Orders, TheLegsOfAnEntryThatExpiredInTheBufferAreNotSentEither) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    std::atomic<long> now{1000};
    c.api->set_buffer_clock([&now] { return now.load(); });
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    ASSERT_NO_FATAL_FAILURE(take_down(sim, c));
    using rororudu::OrderRole;
    const auto ref = ref_of;
    const auto stop = stop_sell;
    const long long entry =
        c.api->place_order(stock("AAPL"), limit("BUY", 1, 150), ref(OrderRole::ENTRY, 7, 61), 0, 0, true);
    ASSERT_GT(entry, 0);
    now = 1001;
    struct leg {
        const char* what;
        tws::Order order;
        OrderRef ref;
        long long parent_uid;
        bool sent;
    };
    std::vector<leg> legs = {
        {"the entry's stop loss, no parent", stop(140), ref(OrderRole::STOPLOSS, 7, 61), 0, false},
        {"the entry's take profit, attached to it", limit("SELL", 1, 160), ref(OrderRole::TAKEPROFIT, 0, 0), entry,
         false},
        {"the stop loss of a held position", stop(141), ref(OrderRole::STOPLOSS, 7, 62), 0, true},
        {"another source's stop loss of the same ticket", stop(142), ref(OrderRole::STOPLOSS, 8, 61), 0, true},
    };
    std::vector<long long> uids, sent_uids;
    for (auto& l : legs) {
        uids.push_back(c.api->place_order(stock("AAPL"), std::move(l.order), l.ref, l.parent_uid, 0, false));
        ASSERT_GT(uids.back(), 0) << l.what;
        if (l.sent) sent_uids.push_back(uids.back());
    }
    ASSERT_EQ(c.api->buffered_actions(), 5u);
    now = 1301;  // the entry waited 301 s, one more than it may; the legs exactly 300

    ASSERT_NO_FATAL_FAILURE(bring_back(sim, c, 1));
    ASSERT_TRUE(eventually([&] { return c.api->buffered_actions() == 0 && sim.tws.orders().size() >= 2; }));
    ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, entry).has_value(); }));
    EXPECT_EQ(last_status_of(c.rec, entry)->status, "Inactive");
    for (std::size_t i = 0; i < legs.size(); ++i) {
        if (legs[i].sent) continue;
        ASSERT_TRUE(eventually([&] { return last_status_of(c.rec, uids[i]).has_value(); })) << legs[i].what;
        EXPECT_EQ(last_status_of(c.rec, uids[i])->status, "Inactive") << legs[i].what;
    }
    // Sent oldest first: once the kept ones are there, an older one not dropped would be there before them.
    std::vector<long long> at_tws;
    for (const auto& o : sim.tws.orders()) at_tws.push_back(uid_in(o.order.orderRef));
    EXPECT_EQ(at_tws, sent_uids);
    EXPECT_EQ(order_requests(sim).size(), sent_uids.size());
}

namespace {

// A store whose save of one order's first confirmation stalls the reader thread until let go: the order is booked
// by then, and the modify held for it not yet released.
class StallingStore : public rororudu::ICopierStore {
public:
    void stall_on(int order_id) {
        std::lock_guard lock(mutex_);
        stall_id_ = order_id;
    }
    bool wait_stalled() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return stalled_; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    int saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }
    void save_order(const rororudu::StoredOrder& o) override {
        std::unique_lock lock(mutex_);
        ++saves_;
        if (o.order_id == stall_id_ && o.status == "Submitted" && !stalled_) {
            stalled_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
        }
    }
    void replace_order_ref(std::int64_t, const std::string&) override {}
    void save_execution(const rororudu::StoredExecution&) override {}
    std::vector<std::string> exec_ids() override { return {}; }
    std::int64_t highest_uid() override { return 0; }
    std::optional<rororudu::StoredOrder> find_order(std::int64_t) override { return std::nullopt; }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int stall_id_ = -1;
    bool stalled_ = false, released_ = false;
    int saves_ = 0;
};

}  // namespace

// A modify made as TWS's confirmation of the order is being handled goes out at once; an older one still held for
// the order must not follow it there, or TWS would end with the older terms.
TEST(Orders, AModifySentAtOnceDropsTheOlderOneHeldForTheOrder) {
    SimPeer sim;
    StallingStore store;
    Connection c(quick_config(sim.tws.port()));
    const struct LetGo {
        StallingStore& store;
        ~LetGo() { store.let_go(); }  // a failed check must not leave the reader thread stalled at the teardown
    } let_go{store};
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    c.api->attach_store(&store, true);
    sim.tws.set_silent(true);
    const long long a = c.api->place_order(stock("MSFT"), limit("SELL", 5, 420), 0);
    ASSERT_GT(a, 0);
    store.stall_on(c.api->next_order_id_value() - 1);
    ASSERT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 421), 0), 0);
    ASSERT_TRUE(c.log.has("held until TWS confirms the order"));
    sim.tws.set_silent(false);
    ASSERT_TRUE(store.wait_stalled());  // booked, the held modify not yet released

    ASSERT_EQ(c.api->modify_order(a, stock("MSFT"), limit("SELL", 5, 422), 0), 0);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 1 && sim.tws.orders()[0].order.lmtPrice == 422; }));
    const int saves = store.saves();
    store.let_go();
    // The next report's save comes after the release; a placement made then reaches TWS after anything it sent.
    ASSERT_TRUE(eventually([&] { return store.saves() > saves; }));
    ASSERT_GT(c.api->place_order(stock("AAPL"), limit("BUY", 1, 150), 0), 0);
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 2; }));
    EXPECT_EQ(sim.tws.orders()[0].order.lmtPrice, 422);
    EXPECT_EQ(order_requests(sim).size(), 3u);  // two placements and the newer modify
    EXPECT_FALSE(c.log.has("released - TWS confirmed the order"));
}
