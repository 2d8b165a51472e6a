// The source manager watching a simulated TWS login as client 0 (the login's master client) while two API clients
// of the test and a person at TWS place orders there: every order kept apart by its perm id, each fill once, the
// states as polled, the bring-up of another client id, a subscriber that throws, and removal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "../client/recording_wrapper.h"
#include "LibIBKR/ib_copier_core/source_manager.h"
#include "connection_fixture.h"

using namespace ib_test;
using zorbex::source_state;

namespace {

tws::Order limit_order(const std::string& action, double qty, double price) {
    tws::Order o;
    o.action = action;
    o.totalQuantity = tws::DecimalFunctions::doubleToDecimal(qty);
    o.orderType = "LMT";
    o.lmtPrice = price;
    o.tif = "DAY";
    return o;
}

simtws::SimConfig master_zero() {
    simtws::SimConfig c;
    c.master_client_id = 0;
    return c;
}

// The wake function is a plain function pointer: it counts what was queued.
std::atomic<int> g_queued{0};
void count_queued() { ++g_queued; }

// A wake function that holds the connection's thread at its first record until the test lets it go: the first poll
// then takes that record alone.
std::atomic<int> g_held_calls{0};
std::atomic<bool> g_let_go{false};
void hold_first() {
    if (g_held_calls++ != 0) return;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!g_let_go && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
}

// What the subscribers heard, in one list ("order <perm> <status> <filled>", "fill <perm> <shares>", ...) and as
// records; filled in by poll() on the test's thread.
struct Heard {
    std::vector<std::string> seq;
    std::vector<zorbex::source_order> orders;
    std::vector<zorbex::source_fill> fills;
    std::vector<zorbex::source_error> errors;
    std::vector<std::pair<long long, source_state>> states;
    std::vector<long long> synced;

    void attach(zorbex::source_manager& m) {
        m.on_order([this](const zorbex::source_order& o) {
            orders.push_back(o);
            seq.push_back("order " + std::to_string(o.perm_id) + " " + o.status + " " + std::to_string(int(o.filled)));
        });
        m.on_fill([this](const zorbex::source_fill& f) {
            fills.push_back(f);
            seq.push_back("fill " + std::to_string(f.perm_id) + " " + std::to_string(int(f.shares)));
        });
        m.on_error([this](const zorbex::source_error& e) { errors.push_back(e); });
        m.on_state([this](long long id, source_state s) { states.emplace_back(id, s); });
        m.on_synced([this](long long id) { synced.push_back(id); });
        m.on_event_queued(&count_queued);
    }
    const zorbex::source_order* last_order(long long perm) const {
        for (auto it = orders.rbegin(); it != orders.rend(); ++it)
            if (it->perm_id == perm) return &*it;
        return nullptr;
    }
    int fills_of(long long perm) const {
        int n = 0;
        for (const auto& f : fills) n += f.perm_id == perm;
        return n;
    }
    int index_of(const std::string& prefix) const {
        for (std::size_t i = 0; i < seq.size(); ++i)
            if (seq[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
};

class SourceManagerAtSimTws : public ::testing::Test {
protected:
    SourceManagerAtSimTws() : sim(master_zero()) {
        g_queued = 0;
        heard.attach(m);
    }

    zorbex::source_cfg source(long long id, int client_id = 0) {
        zorbex::source_cfg c;
        c.id = id;
        c.name = "watched";
        c.port = sim.tws.port();
        c.client_id = client_id;
        c.logger = log.logger();
        return c;
    }
    // Polls as the core thread does until the condition holds.
    bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
        return eventually(
            [&] {
                m.poll();
                return condition();
            },
            timeout);
    }
    void synced_source(long long id, int client_id = 0) {
        m.add_source(source(id, client_id));
        ASSERT_TRUE(poll_until([&] { return std::count(heard.synced.begin(), heard.synced.end(), id) > 0; }));
    }
    long long perm_of(int client_id, long order_id) {
        for (const auto& o : sim.tws.orders())
            if (o.client_id == client_id && o.order_id == order_id) return o.perm_id;
        return 0;
    }

    LogCapture log{"source"};
    SimPeer sim;
    Heard heard;
    zorbex::source_manager m;  // declared last: removed (threads joined) before the simulator stops
};

TEST_F(SourceManagerAtSimTws, AddingIsOncePerIdAndStatesAreReportedAsPolledThroughADropAndReturn) {
    m.add_source(source(0));
    m.add_source(source(4));
    m.add_source(source(4, 9));  // other settings: ignored while 4 lives
    EXPECT_EQ(m.source_ids(), std::vector<long long>{4});
    ASSERT_TRUE(poll_until([&] { return heard.synced.size() == 1; }));
    ASSERT_FALSE(heard.states.empty());
    EXPECT_EQ(heard.states.back(), std::make_pair(4LL, source_state::synced));
    std::set<int> clients;
    for (const auto& r : sim.tws.request_log()) clients.insert(r.client_id);
    EXPECT_EQ(clients, std::set<int>{0});  // one connection, client 0: id 0 and the second add made none
    EXPECT_EQ(sim.tws.connected_clients(), 1);

    // TWS goes away; while the source comes back, TWS keeps it waiting for its next order id.
    heard.states.clear();
    sim.tws.set_withhold_next_valid_id(true);
    sim.tws.drop_connections();
    // Connecting is reported from the first connect attempt on; the drop below must reach the session TWS holds.
    ASSERT_TRUE(poll_until([&] {
        return !heard.states.empty() && heard.states.back().second == source_state::connecting &&
               sim.tws.connected_clients() == 1;
    }));
    EXPECT_EQ(heard.states.front(), std::make_pair(4LL, source_state::reconnecting));
    sim.tws.set_withhold_next_valid_id(false);
    sim.tws.drop_connections();
    ASSERT_TRUE(poll_until([&] { return heard.synced.size() == 2; }));
    std::vector<source_state> seen;
    for (const auto& [id, s] : heard.states) {
        EXPECT_EQ(id, 4);
        seen.push_back(s);
    }
    // Each change once, in the order the source passed through them. Syncing may begin and end between polls, and
    // so may the last connecting: nothing holds the second return, and a state is reported as the poll finds it.
    std::erase(seen, source_state::syncing);
    const std::vector<source_state> all{source_state::reconnecting, source_state::connecting,
                                        source_state::reconnecting, source_state::connecting, source_state::synced};
    const std::vector<source_state> quick_return{source_state::reconnecting, source_state::connecting,
                                                 source_state::reconnecting, source_state::synced};
    EXPECT_TRUE(seen == all || seen == quick_return) << ::testing::PrintToString(seen);
    EXPECT_EQ(m.state(4), source_state::synced);
}

TEST_F(SourceManagerAtSimTws, OrdersOfTwoClientsWithOneIdAndAManualOrderStayApartAndEachFillComesOnce) {
    synced_source(1);
    tws_test::TestChannel c1, c2;
    ASSERT_TRUE(c1.connect(sim.tws.port(), 1));
    ASSERT_TRUE(c2.connect(sim.tws.port(), 2));
    c1.client().placeOrder(5, stock("AAPL"), limit_order("BUY", 10, 100));
    ASSERT_TRUE(poll_until([&] { return perm_of(1, 5) && heard.last_order(perm_of(1, 5)); }));
    c2.client().placeOrder(5, stock("MSFT"), limit_order("SELL", 20, 300));
    ASSERT_TRUE(poll_until([&] { return perm_of(2, 5) && heard.last_order(perm_of(2, 5)); }));
    const long long p1 = perm_of(1, 5), p2 = perm_of(2, 5);
    ASSERT_NE(p1, p2);

    ASSERT_TRUE(sim.tws.fill_order(5, std::nullopt, 4.0, 1));
    ASSERT_TRUE(sim.tws.fill_order(5, std::nullopt, std::nullopt, 2));
    ASSERT_TRUE(poll_until([&] {
        auto a = heard.last_order(p1), b = heard.last_order(p2);
        return heard.fills.size() == 2 && a && a->filled == 4 && b && b->status == "Filled" && b->filled == 20;
    }));

    const auto* a = heard.last_order(p1);
    EXPECT_EQ(a->order_id, 5);
    EXPECT_EQ(a->client_id, 1);
    EXPECT_EQ(a->symbol, "AAPL");
    EXPECT_EQ(a->action, "BUY");
    EXPECT_EQ(a->status, "Submitted");
    EXPECT_EQ(a->total_qty, 10);
    EXPECT_EQ(a->lmt_price, 100);
    EXPECT_EQ(a->remaining, 6);
    const auto* b = heard.last_order(p2);
    EXPECT_EQ(b->order_id, 5);
    EXPECT_EQ(b->client_id, 2);
    EXPECT_EQ(b->symbol, "MSFT");
    EXPECT_EQ(b->filled, 20);
    for (const auto& o : heard.orders) {
        EXPECT_EQ(o.source_id, 1);
        if (o.perm_id == p1) {
            EXPECT_EQ(o.symbol, "AAPL") << "client 2's report merged into client 1's order";
        }
    }
    EXPECT_EQ(heard.fills_of(p1), 1);
    EXPECT_EQ(heard.fills_of(p2), 1);

    // Typed into TWS: bound to a negative id for client 0, delivered with its perm id, and its fill once.
    const long long manual = sim.tws.enter_manual_order(stock("SPY"), limit_order("BUY", 7, 580));
    ASSERT_GT(manual, 0);
    ASSERT_TRUE(poll_until([&] { return heard.last_order(manual) != nullptr; }));
    EXPECT_LT(heard.last_order(manual)->order_id, 0);
    EXPECT_EQ(heard.last_order(manual)->client_id, 0);
    EXPECT_EQ(heard.last_order(manual)->symbol, "SPY");
    ASSERT_TRUE(sim.tws.fill_by_perm(manual));
    ASSERT_TRUE(
        poll_until([&] { return heard.fills_of(manual) == 1 && heard.last_order(manual)->status == "Filled"; }));

    // Nothing comes twice later, and each order's records kept the order TWS sent them in.
    for (int i = 0; i < 20; ++i) {
        m.poll();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(heard.fills.size(), 3u);
    const auto first_p1 = heard.index_of("order " + std::to_string(p1) + " Submitted 0");
    const auto first_p2 = heard.index_of("order " + std::to_string(p2) + " Submitted 0");
    ASSERT_GE(first_p1, 0);
    ASSERT_GE(first_p2, 0);
    EXPECT_LT(first_p1, first_p2);
    EXPECT_LT(first_p1, heard.index_of("fill " + std::to_string(p1)));
    EXPECT_LT(first_p2, heard.index_of("fill " + std::to_string(p2)));
    EXPECT_LT(heard.index_of("fill " + std::to_string(p2)), heard.index_of("order " + std::to_string(p2) + " Filled"));
}

TEST_F(SourceManagerAtSimTws, AnotherClientIdWarnsSendsNoAutoBindingAndStillSeesTheSnapshot) {
    tws_test::TestChannel c1;
    ASSERT_TRUE(c1.connect(sim.tws.port(), 1));
    c1.client().placeOrder(3, stock("SPY"), limit_order("BUY", 2, 500));
    ASSERT_TRUE(sim.tws.wait_until([&] { return perm_of(1, 3) != 0; }, 10s));
    const long long perm = perm_of(1, 3);

    synced_source(2, 7);
    ASSERT_TRUE(poll_until([&] { return heard.last_order(perm) != nullptr; }));
    EXPECT_EQ(heard.last_order(perm)->symbol, "SPY");
    EXPECT_TRUE(
        log.has("observer on clientId 7: reqAutoOpenOrders is documented for clientId 0 only and was NOT sent"));
    bool auto_open = false, all_open = false, executions_of_all = false;
    for (const auto& r : sim.tws.request_log()) {
        if (r.client_id != 7) continue;
        auto_open |= r.message_id == 15;
        all_open |= r.message_id == 16;
        executions_of_all |= r.message_id == 7 && r.detail == "0";
    }
    EXPECT_FALSE(auto_open);
    EXPECT_TRUE(all_open);
    EXPECT_TRUE(executions_of_all);
}

TEST_F(SourceManagerAtSimTws, ASubscriberThatThrowsCostsOnlyItsOwnRecord) {
    CoreLogCapture core;
    m.add_source(source(6));
    ASSERT_TRUE(eventually([&] { return m.state(6) == source_state::synced; }));  // not polled yet
    tws_test::TestChannel c1;
    ASSERT_TRUE(c1.connect(sim.tws.port(), 1));
    const int before = g_queued;
    c1.client().placeOrder(1, stock("AAPL"), limit_order("BUY", 1, 90));
    c1.client().placeOrder(2, stock("MSFT"), limit_order("BUY", 1, 290));
    ASSERT_TRUE(eventually([&] { return g_queued >= before + 2; }));
    const long long first = perm_of(1, 1);
    m.on_order([&, first](const zorbex::source_order& o) {
        if (o.perm_id == first) throw std::runtime_error("bad record");
        heard.orders.push_back(o);
    });

    m.poll();  // one batch: both orders and the state step
    EXPECT_EQ(heard.last_order(first), nullptr);
    ASSERT_NE(heard.last_order(perm_of(1, 2)), nullptr);
    EXPECT_EQ(heard.last_order(perm_of(1, 2))->symbol, "MSFT");
    EXPECT_EQ(heard.synced, std::vector<long long>{6});
    ASSERT_FALSE(heard.states.empty());
    EXPECT_EQ(heard.states.back(), std::make_pair(6LL, source_state::synced));
    EXPECT_TRUE(core.has("order of source 6: the subscriber threw: bad record"));
}

TEST_F(SourceManagerAtSimTws, RemovalStopsTheConnectionFirstAndKeepsWhatWasQueued) {
    synced_source(8);
    tws_test::TestChannel c1;
    ASSERT_TRUE(c1.connect(sim.tws.port(), 1));
    c1.client().placeOrder(1, stock("AAPL"), limit_order("BUY", 3, 100));
    ASSERT_TRUE(poll_until([&] { return perm_of(1, 1) && heard.last_order(perm_of(1, 1)); }));
    ASSERT_TRUE(sim.tws.fill_order(1, std::nullopt, std::nullopt, 1));
    ASSERT_TRUE(eventually([&] { return !m.positions(8).empty(); }));
    const auto positions = m.positions(8);
    EXPECT_EQ(positions.front().symbol, "AAPL");
    EXPECT_EQ(positions.front().position, 3);
    EXPECT_EQ(m.managed_accounts(8), std::vector<std::string>{"DU1234567"});

    // The fill came before the position on the source's one socket: it is queued, not yet polled, when the
    // source goes.
    EXPECT_TRUE(heard.fills.empty());
    m.remove_source(8);
    const int queued = g_queued;
    EXPECT_TRUE(sim.tws.wait_until([&] { return sim.tws.connected_clients() == 1; }, 10s));  // the test's client
    EXPECT_NE(sim.tws.enter_manual_order(stock("SPY"), limit_order("BUY", 1, 580)), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_queued, queued);  // nothing reports any more
    EXPECT_TRUE(m.source_ids().empty());
    EXPECT_EQ(m.state(8), source_state::disconnected);
    EXPECT_TRUE(m.managed_accounts(8).empty());
    EXPECT_TRUE(m.positions(8).empty());
    m.poll();
    EXPECT_EQ(heard.fills_of(perm_of(1, 1)), 1);
    m.remove_source(8);  // unknown: nothing
}

TEST_F(SourceManagerAtSimTws, AMarketOrderTheMarketCannotFillStaysWorkingUntilItsFills) {
    sim.tws.set_hold_market_orders(true);
    synced_source(9);
    tws_test::TestChannel c1;
    ASSERT_TRUE(c1.connect(sim.tws.port(), 1));
    tws::Order mkt = limit_order("BUY", 100, 0);
    mkt.orderType = "MKT";
    mkt.lmtPrice = tws::UNSET_DOUBLE;
    c1.client().placeOrder(4, stock("AAPL"), mkt);
    ASSERT_TRUE(poll_until([&] { return perm_of(1, 4) && heard.last_order(perm_of(1, 4)); }));
    const long long perm = perm_of(1, 4);
    EXPECT_EQ(heard.last_order(perm)->status, "Submitted");
    EXPECT_EQ(heard.last_order(perm)->order_type, "MKT");
    EXPECT_TRUE(heard.fills.empty());

    ASSERT_TRUE(sim.tws.fill_order(4, std::nullopt, 40.0, 1));
    ASSERT_TRUE(poll_until([&] { return heard.fills_of(perm) == 1 && heard.last_order(perm)->filled == 40; }));
    EXPECT_EQ(heard.last_order(perm)->status, "Submitted");
    EXPECT_EQ(heard.fills.back().shares, 40);
    EXPECT_EQ(heard.fills.back().cum_shares, 40);
    // Each fill says what the order has executed so far.
    ASSERT_TRUE(sim.tws.fill_order(4, std::nullopt, 60.0, 1));
    ASSERT_TRUE(poll_until([&] { return heard.fills_of(perm) == 2; }));
    EXPECT_EQ(heard.fills.back().shares, 60);
    EXPECT_EQ(heard.fills.back().cum_shares, 100);
}

// A connection may turn synced while the poll hands over the first records of its bring-up: the records it queued
// before that still come before the synced notice, which a subscriber takes as "the snapshot is complete".
TEST_F(SourceManagerAtSimTws, TheSyncedNoticeComesAfterEveryRecordQueuedBeforeTheConnectionTurnedSynced) {
    const long long spy = sim.tws.enter_manual_order(stock("SPY"), limit_order("BUY", 7, 580));
    const long long aapl = sim.tws.enter_manual_order(stock("AAPL"), limit_order("BUY", 3, 100));
    ASSERT_GT(spy, 0);
    ASSERT_GT(aapl, 0);
    g_held_calls = 0;
    g_let_go = false;
    // The first record handed over lets the connection go on, and waits until it is synced.
    const auto first_record = [&] {
        if (g_let_go.exchange(true)) return;
        EXPECT_TRUE(eventually([&] { return m.state(3) == source_state::synced; }));
    };
    m.on_order([&](const zorbex::source_order& o) {
        first_record();
        heard.orders.push_back(o);
    });
    m.on_error([&](const zorbex::source_error&) { first_record(); });
    m.on_fill([&](const zorbex::source_fill&) { first_record(); });
    std::set<long long> heard_at_synced;
    m.on_synced([&](long long id) {
        heard.synced.push_back(id);
        for (const auto& o : heard.orders) heard_at_synced.insert(o.perm_id);
    });
    m.on_event_queued(&hold_first);
    m.add_source(source(3));
    ASSERT_TRUE(eventually([] { return g_held_calls > 0; }));
    m.poll();  // the first record alone; the connection turns synced while it runs
    ASSERT_TRUE(g_let_go);
    ASSERT_TRUE(poll_until([&] { return !heard.synced.empty(); }));
    EXPECT_EQ(heard_at_synced, (std::set<long long>{spy, aapl}));
}

}  // namespace

// The positions subscription names one account or the active FA group; the login's other accounts are reported as
// left out (advisor codes hold no positions).
TEST(SourceManagerPositionsScope, TheAccountsThePositionsLeaveOutAreReported) {
    struct scope_case {
        std::vector<std::string> accounts;
        bool fa;
        const char* group;
        std::vector<std::string> outside;
    };
    const scope_case cases[] = {
        {{"DU1234567"}, false, "", {}},             // one account: covered
        {{"U1", "U2"}, false, "", {"U2"}},          // linked accounts: the first only
        {{}, true, "Alpha", {}},                    // an FA group of both client accounts
        {{}, true, "Beta", {"U1111111"}},           // an FA group of one of them
        {{}, false, "", {"U1111111", "U2222222"}},  // FA login without FA handling: the advisor code is asked for
    };
    long long id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group + std::string(c.fa ? " fa " : " ") + std::to_string(c.accounts.size()));
        simtws::SimConfig config = c.accounts.empty() ? simtws::SimConfig::fa_login() : simtws::SimConfig{};
        if (!c.accounts.empty()) config.accounts = c.accounts;
        config.master_client_id = 0;
        LogCapture log{"source"};
        SimPeer sim(config);
        Heard heard;
        zorbex::source_manager m;
        heard.attach(m);
        zorbex::source_cfg cfg;
        cfg.id = id;
        cfg.name = "watched";
        cfg.port = sim.tws.port();
        cfg.use_fa = c.fa;
        cfg.fa_group = c.group;
        cfg.logger = log.logger();
        m.add_source(cfg);
        ASSERT_TRUE(eventually(
            [&] {
                m.poll();
                return std::count(heard.synced.begin(), heard.synced.end(), id) > 0;
            },
            30s));
        EXPECT_EQ(m.accounts_outside_positions(id), c.outside);
        ++id;
    }
}
