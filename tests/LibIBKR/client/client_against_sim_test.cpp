// Our client against the simulated TWS over real loopback sockets: bring-up, orders, reconnect, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/eventually.h"
#include "recording_wrapper.h"

using namespace std::chrono_literals;
using tws_test::TestChannel;

namespace {

// Starts the simulator while being built. A fatal ASSERT cannot be used in a constructor, so a
// failed start is recorded with EXPECT and the test body carries on. The tests declare their Sim
// ahead of the channels that connect to it, so reverse destruction order takes the channels down
// first.
struct Sim {
    explicit Sim(simtws::SimConfig cfg = {}) : tws(std::move(cfg)) {
        std::string err;
        started = tws.start(err);
        EXPECT_TRUE(started) << err;
    }
    simtws::SimTws tws;
    bool started = false;
};

tws::Contract stock(const std::string& symbol) {
    tws::Contract c;
    c.symbol = symbol;
    c.secType = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// Leaving out the limit price keeps it at UNSET_DOUBLE, which the recording wrapper prints as
// "lmt=unset"; a market order built here shows up that way in its openOrder line.
tws::Order order(const std::string& action, double qty, const std::string& type, double lmt = tws::UNSET_DOUBLE) {
    tws::Order o;
    o.action = action;
    o.totalQuantity = tws::DecimalFunctions::doubleToDecimal(qty);
    o.orderType = type;
    o.lmtPrice = lmt;
    o.tif = "DAY";
    return o;
}

}  // namespace

// The bring-up in the layer's order: order channel, snapshot, FA question, data channels, subscriptions.
TEST(ClientAgainstSim, WholeBringUpOnThreeChannels) {
    Sim sim;
    TestChannel order_ch, account_ch, positions_ch;
    ASSERT_TRUE(order_ch.connect(sim.tws.port(), 100));
    auto& ow = order_ch.wrapper();
    // wait_line takes a prefix and returns the whole first line that starts with it, or an empty
    // string on timeout. Comparing with the full text therefore checks both the arrival and the
    // fields, while comparing with "" checks the arrival alone.
    EXPECT_EQ(ow.wait_line("nextValidId"), "nextValidId 1");
    EXPECT_EQ(ow.wait_line("managedAccounts"), "managedAccounts DU1234567");
    EXPECT_GE(order_ch.client().serverVersion(), 166);

    order_ch.client().reqOpenOrders();
    tws::ExecutionFilter filter;
    filter.clientId = 100;
    order_ch.client().reqExecutions(9003, filter);
    order_ch.client().requestFA(tws::GROUPS);
    EXPECT_NE(ow.wait_line("openOrderEnd"), "");
    EXPECT_EQ(ow.wait_line("execDetailsEnd"), "execDetailsEnd 9003");
    EXPECT_NE(ow.wait_line("error -1 321 "), "");  // a non-FA login refuses requestFA

    ASSERT_TRUE(account_ch.connect(sim.tws.port(), 101));
    ASSERT_TRUE(positions_ch.connect(sim.tws.port(), 102));
    auto& aw = account_ch.wrapper();
    account_ch.client().reqAccountSummary(
        9001, "All", "NetLiquidation,MaintMarginReq,EquityWithLoanValue,TotalCashValue,AvailableFunds,$LEDGER:ALL");
    account_ch.client().reqAccountUpdatesMulti(9100, "DU1234567", "", true);
    positions_ch.client().reqPositionsMulti(9002, "DU1234567", "");
    EXPECT_EQ(aw.wait_line("accountSummaryEnd"), "accountSummaryEnd 9001");
    EXPECT_EQ(aw.wait_line("accountSummary 9001 DU1234567 NetLiquidation"),
              "accountSummary 9001 DU1234567 NetLiquidation=100000.00 USD");
    // has_line does not wait. It can be used here because accountSummaryEnd has already been seen,
    // and the rows of the summary have to be recorded ahead of that end marker.
    EXPECT_TRUE(aw.has_line("accountSummary 9001 DU1234567 ExchangeRate=1.00 BASE"));
    EXPECT_EQ(aw.wait_line("accountUpdateMultiEnd"), "accountUpdateMultiEnd 9100");
    EXPECT_TRUE(aw.has_line("accountUpdateMulti 9100 DU1234567 NetLiquidation=100000.00 USD"));
    EXPECT_EQ(positions_ch.wrapper().wait_line("positionMultiEnd"), "positionMultiEnd 9002");
    EXPECT_EQ(sim.tws.connected_clients(), 3);
}

TEST(ClientAgainstSim, MarketOrderIsFilledAndItsReferenceComesBackVerbatim) {
    Sim sim;
    TestChannel ch, pos;
    ASSERT_TRUE(ch.connect(sim.tws.port(), 7));
    ASSERT_TRUE(pos.connect(sim.tws.port(), 8));
    pos.client().reqPositionsMulti(9002, "DU1234567", "");
    // The end of the first snapshot must be seen before the order goes out. Otherwise the AAPL row
    // awaited below could come from that snapshot instead of being a report pushed by the fill.
    ASSERT_NE(pos.wrapper().wait_line("positionMultiEnd"), "");
    auto& w = ch.wrapper();
    ASSERT_NE(w.wait_line("nextValidId"), "");

    const std::string ref = R"({"v":1,"u":4294967297,"s":"7;x=1","t":12,"c":{"k":"Grüße \u00e9"}})";
    auto o = order("BUY", 100, "MKT");
    o.orderRef = ref;
    o.account = "DU1234567";
    ch.client().placeOrder(1, stock("AAPL"), o);

    // The request id -1 marks an execution that was pushed and not asked for; the same fill
    // fetched with reqExecutions further down carries that request's id 9003.
    EXPECT_EQ(w.wait_line("execDetails"), "execDetails -1 1 BOT 100 AAPL @190.25 acct=DU1234567");
    // perm=1 is not the permanent id itself: the wrapper prints whether the id is positive, so the
    // expected text does not depend on the number assigned.
    EXPECT_EQ(w.wait_line("orderStatus 1 Filled"),
              "orderStatus 1 Filled filled=100 remaining=0 avg=190.25 last=190.25 parent=0 client=7 perm=1");
    EXPECT_TRUE(w.has_line("openOrder 1 Submitted BUY 100 AAPL MKT lmt=unset"));
    // The recorded text lines leave out orderRef and conId, so these checks read the objects the
    // wrapper stored from the latest callbacks.
    EXPECT_EQ(w.last_execution().orderRef, ref);
    EXPECT_EQ(w.last_order().orderRef, ref);
    EXPECT_EQ(w.last_contract().conId, 265598);
    EXPECT_EQ(pos.wrapper().wait_line("positionMulti 9002"), "positionMulti 9002 DU1234567 AAPL 100 avg=190.25");

    // The snapshot of a new client lists the fill.
    TestChannel later;
    ASSERT_TRUE(later.connect(sim.tws.port(), 9));
    later.client().reqExecutions(9003, tws::ExecutionFilter{});
    EXPECT_EQ(later.wrapper().wait_line("execDetails 9003"), "execDetails 9003 1 BOT 100 AAPL @190.25 acct=DU1234567");
    later.client().reqPnLSingle(90000, "DU1234567", "", 265598);
    // The value is position times price: 100 * 190.25 = 19025. Unrealized is 0 because the shares
    // are still valued at the price they were bought for.
    EXPECT_EQ(later.wrapper().wait_line("pnlSingle"), "pnlSingle 90000 pos=100 unrealized=0 value=19025");
}

TEST(ClientAgainstSim, LimitOrderIsModifiedThenCancelled) {
    Sim sim;
    TestChannel ch;
    ASSERT_TRUE(ch.connect(sim.tws.port(), 100));
    auto& w = ch.wrapper();
    ASSERT_NE(w.wait_line("nextValidId"), "");

    auto o = order("SELL", 5, "LMT", 420.5);
    ch.client().placeOrder(1, stock("MSFT"), o);
    EXPECT_EQ(w.wait_line("openOrder 1 Submitted"), "openOrder 1 Submitted SELL 5 MSFT LMT lmt=420.5");

    o.lmtPrice = 421.25;
    o.totalQuantity = tws::DecimalFunctions::doubleToDecimal(7);
    // Sending the same order id again changes the working order and does not add a second one; the
    // check that the simulator holds exactly one order relies on this.
    ch.client().placeOrder(1, stock("MSFT"), o);
    // The prefix has to reach as far as "SELL 7". Recorded lines are never consumed and the search
    // starts at the oldest, so "openOrder 1 Submitted" would find the earlier SELL 5 line again.
    EXPECT_EQ(w.wait_line("openOrder 1 Submitted SELL 7"), "openOrder 1 Submitted SELL 7 MSFT LMT lmt=421.25");

    tws::OrderCancel cancel;
    ch.client().cancelOrder(1, cancel);
    EXPECT_NE(w.wait_line("orderStatus 1 Cancelled"), "");
    EXPECT_NE(w.wait_line("error 1 202 "), "");
    // Id 77 was never placed. The refusal comes back under that id with code 10147, so it cannot
    // be mistaken for the 202 that confirms the cancel of order 1.
    ch.client().cancelOrder(77, cancel);
    EXPECT_EQ(w.wait_line("error 77 10147"), "error 77 10147 OrderId 77 that needs to be cancelled is not found.");
    ASSERT_EQ(sim.tws.orders().size(), 1u);
    EXPECT_EQ(sim.tws.orders()[0].status, "Cancelled");
    // Exact comparison of doubles works here because 421.25 has an exact binary representation.
    EXPECT_EQ(sim.tws.orders()[0].order.lmtPrice, 421.25);
}

TEST(ClientAgainstSim, LimitOrderFilledOnCommandAndRefusedOrdersGet201) {
    Sim sim;
    TestChannel ch;
    ASSERT_TRUE(ch.connect(sim.tws.port(), 100));
    auto& w = ch.wrapper();
    ASSERT_NE(w.wait_line("nextValidId"), "");
    ch.client().placeOrder(1, stock("SPY"), order("BUY", 2, "LMT", 589.5));
    // placeOrder returns without waiting for the simulator to handle the order. fill_order works
    // on the simulator's own list, so calling it before the order has arrived there would find
    // nothing to fill.
    ASSERT_TRUE(sim.tws.wait_until([&] { return sim.tws.orders().size() == 1; }, 10s));
    ASSERT_TRUE(sim.tws.fill_order(1));
    EXPECT_EQ(w.wait_line("execDetails"), "execDetails -1 1 BOT 2 SPY @589.5 acct=DU1234567");

    // A refused order produces two callbacks: the error with the reason and an Inactive status.
    // The unknown symbol below gets code 200 instead of 201.
    ch.client().placeOrder(2, stock("SPY"), order("BUY", 0, "MKT"));
    EXPECT_EQ(w.wait_line("error 2 201"), "error 2 201 Order rejected - reason:The order quantity must be positive");
    EXPECT_NE(w.wait_line("orderStatus 2 Inactive"), "");
    ch.client().placeOrder(3, stock("NOPE"), order("BUY", 1, "MKT"));
    EXPECT_NE(w.wait_line("error 3 200"), "");
}

TEST(ClientAgainstSim, ReconnectAfterTheSimulatorDropsTheConnection) {
    Sim sim;
    auto first = std::make_unique<TestChannel>();
    ASSERT_TRUE(first->connect(sim.tws.port(), 100));
    ASSERT_NE(first->wrapper().wait_line("nextValidId"), "");
    first->client().placeOrder(1, stock("AAPL"), order("BUY", 1, "LMT", 100));
    // Seeing Submitted proves that the simulator holds order 1 before the connections are cut.
    // Without this wait the order could be lost with the socket, and the checks after the
    // reconnect would fail at random.
    ASSERT_NE(first->wrapper().wait_line("orderStatus 1 Submitted"), "");

    sim.tws.drop_connections();
    EXPECT_NE(first->wrapper().wait_line("connectionClosed"), "");
    EXPECT_FALSE(first->client().isConnected());
    first.reset();

    // The same client id is free again once the simulator saw the old socket close.
    ASSERT_TRUE(sim.tws.wait_until([&] { return sim.tws.connected_clients() == 0; }, 10s));
    TestChannel second;
    ASSERT_TRUE(second.connect(sim.tws.port(), 100));
    // Order id 1 is used up, so the new session is told to go on from 2. The order itself outlives
    // the connection and is listed again below.
    EXPECT_EQ(second.wrapper().wait_line("nextValidId"), "nextValidId 2");
    second.client().reqOpenOrders();
    EXPECT_EQ(second.wrapper().wait_line("openOrder"), "openOrder 1 Submitted BUY 1 AAPL LMT lmt=100");
    EXPECT_NE(second.wrapper().wait_line("openOrderEnd"), "");
}

TEST(ClientAgainstSim, ConnectFailuresAreReportedWithTheirCodes) {
    Sim sim;
    TestChannel a, b;
    ASSERT_TRUE(a.connect(sim.tws.port(), 5));
    // Channel a still holds client id 5, so the second login with it must fail.
    // TestChannel::connect starts no reader or pump after a failed connect, so the 326 error has
    // to come out of the connection attempt itself.
    EXPECT_FALSE(b.connect(sim.tws.port(), 5));
    EXPECT_NE(b.wrapper().wait_line("error -1 326 "), "");
    EXPECT_FALSE(b.client().isConnected());

    // Nothing listening: the port of a simulator that has stopped.
    int port = 0;
    {
        Sim gone;
        // The port is copied out before the inner scope ends and destroys the simulator; the
        // number is then used to connect to a place where nobody answers.
        port = gone.tws.port();
    }
    TestChannel c;
    EXPECT_FALSE(c.connect(port, 1));
    EXPECT_NE(c.wrapper().wait_line("error -1 502 "), "");
}

TEST(ClientAgainstSim, AnOlderServerIsRefusedAndTheLowEndOfTheRangeWorks) {
    simtws::SimConfig old_cfg;
    old_cfg.min_server_version = 100;
    // The offered range ends at 165, one below the lowest version the client speaks, so the two
    // ranges do not overlap.
    old_cfg.max_server_version = 165;
    Sim old(old_cfg);
    TestChannel a;
    EXPECT_FALSE(a.connect(old.tws.port(), 1));
    EXPECT_EQ(a.wrapper().wait_line("error -1 503 "),
              "error -1 503 TWS at 127.0.0.1:" + std::to_string(old.tws.port()) +
                  " answered with server version 165; this client speaks 166 to 193 - upgrade TWS or IB Gateway");
    EXPECT_EQ(old.tws.requests_seen(71), 0);  // no start request was sent

    simtws::SimConfig low_cfg;
    // A simulator capped at 166 forces the lowest version the client accepts. The order, the
    // cancel and the contract query below then run through the message layouts of that version.
    low_cfg.max_server_version = 166;
    Sim low(low_cfg);
    TestChannel b;
    ASSERT_TRUE(b.connect(low.tws.port(), 1));
    EXPECT_EQ(b.client().serverVersion(), 166);
    ASSERT_NE(b.wrapper().wait_line("nextValidId"), "");
    b.client().placeOrder(1, stock("AAPL"), order("BUY", 3, "MKT"));
    EXPECT_NE(b.wrapper().wait_line("orderStatus 1 Filled"), "");
    // The order is known but already filled, which gives 10148; an id that was never placed gives
    // 10147. The wait for Filled above keeps the cancel from overtaking the fill.
    b.client().cancelOrder(1, tws::OrderCancel{});
    EXPECT_NE(b.wrapper().wait_line("error 1 10148"), "");
    b.client().reqContractDetails(1000000, stock("AAPL"));
    EXPECT_EQ(b.wrapper().wait_line("contractDetails "), "contractDetails 1000000 AAPL 265598");
}

TEST(ClientAgainstSim, FaLoginAnswersRequestFaAndContractDetailsComeFromTheTable) {
    Sim sim(simtws::SimConfig::fa_login());
    TestChannel ch;
    ASSERT_TRUE(ch.connect(sim.tws.port(), 100));
    auto& w = ch.wrapper();
    EXPECT_EQ(w.wait_line("managedAccounts"), "managedAccounts F1234567,U1111111,U2222222");
    ch.client().requestFA(tws::GROUPS);
    // The 1 is the numeric value of tws::GROUPS, since the wrapper prints the enum as a number.
    // The same request under the default login is refused with error 321.
    std::string fa = w.wait_line("receiveFA 1 ");
    EXPECT_NE(fa.find("<name>Alpha</name>"), std::string::npos);
    EXPECT_NE(fa.find("<String>U2222222</String>"), std::string::npos);

    tws::Contract es;
    es.symbol = "ES";
    es.secType = "FUT";
    ch.client().reqContractDetails(1000001, es);
    EXPECT_EQ(w.wait_line("contractDetails "), "contractDetails 1000001 ES 495512563");
    EXPECT_EQ(w.wait_line("contractDetailsEnd"), "contractDetailsEnd 1000001");
    // The wrapper stores the details before it records the text line, so once contractDetails has
    // been seen this copy is filled in. The later request for NOPE yields an error and no details.
    auto d = w.last_details();
    EXPECT_EQ(d.contract.multiplier, "50");
    EXPECT_EQ(d.contract.lastTradeDateOrContractMonth, "20270319");
    EXPECT_EQ(d.longName, "E-mini S&P 500");
    EXPECT_DOUBLE_EQ(d.minTick, 0.25);
    ch.client().reqContractDetails(1000002, stock("NOPE"));
    EXPECT_NE(w.wait_line("error 1000002 200 "), "");

    // An order for an FA group lands in the group's first account.
    auto o = order("BUY", 10, "MKT");
    // The account is left unset on purpose: the group alone has to decide where the fill is
    // booked.
    o.faGroup = "Alpha";
    o.faMethod = "NetLiq";
    ch.client().placeOrder(1, stock("MSFT"), o);
    EXPECT_EQ(w.wait_line("execDetails"), "execDetails -1 1 BOT 10 MSFT @410.5 acct=U1111111");
    EXPECT_EQ(w.last_order().faGroup, "Alpha");
}

TEST(ClientAgainstSim, RequestsWithoutAConnectionReport504AndNulBytesAreNotSent) {
    Sim sim;
    TestChannel ch;
    // The channel has not connected yet. This request carries no id of its own, so the error is
    // reported under -1.
    ch.client().reqOpenOrders();
    EXPECT_NE(ch.wrapper().wait_line("error -1 504 "), "");

    ASSERT_TRUE(ch.connect(sim.tws.port(), 1));
    ASSERT_NE(ch.wrapper().wait_line("nextValidId"), "");
    auto o = order("BUY", 1, "MKT");
    // The length must be given. Built from a plain char pointer, the string would end at the NUL
    // and hold just "a", and nothing would be refused.
    o.orderRef = std::string("a\0b", 3);
    ch.client().placeOrder(1, stock("AAPL"), o);
    EXPECT_NE(ch.wrapper().wait_line("error 1 511 "), "");
    // This round trip acts as a barrier. Requests on one connection arrive in order, so once the
    // time has come back, an order sent before it would already have been counted by the
    // simulator.
    ch.client().reqCurrentTime();
    EXPECT_NE(ch.wrapper().wait_line("currentTime 1"), "");
    EXPECT_EQ(sim.tws.requests_seen(3), 0);
}

// Requests say whether they were written; a channel that handles unsent requests itself can keep the client
// from reporting them as errors of the order id.
TEST(ClientAgainstSim, RequestsAnswerWhetherTheyWereWrittenAndFramesAreCounted) {
    Sim sim;
    TestChannel loud, quiet;
    ASSERT_TRUE(loud.connect(sim.tws.port(), 1));
    quiet.client().setSendFailureReports(false);
    quiet.client().setKeepAlive(30, 10, 3);
    ASSERT_TRUE(quiet.connect(sim.tws.port(), 2));
    ASSERT_NE(quiet.wrapper().wait_line("nextValidId"), "");
    EXPECT_TRUE(quiet.client().reqCurrentTime());
    EXPECT_NE(quiet.wrapper().wait_line("currentTime"), "");

    // stop() joins the pump thread but leaves the wrapper readable, so the calls below meet a
    // closed connection and no other thread adds lines to these recordings.
    loud.stop();
    quiet.stop();
    EXPECT_FALSE(loud.client().placeOrder(5, stock("AAPL"), order("BUY", 1, "MKT")));
    EXPECT_FALSE(quiet.client().placeOrder(5, stock("AAPL"), order("BUY", 1, "MKT")));
    // count does not wait, so the 504 has to be recorded before placeOrder returns. That also
    // makes the zero on the quiet channel meaningful: no late report can still be on its way.
    EXPECT_EQ(loud.wrapper().count("error 5 504 "), 1);
    EXPECT_EQ(quiet.wrapper().count("error 5 "), 0);
}

TEST(ClientAgainstSim, ReaderCountsTheFramesItRead) {
    Sim sim;
    // The parts are put together by hand because the test needs the reader itself. Nothing here
    // calls processMsgs, so the counter has to grow when a frame is read from the socket, not when
    // it is delivered to the wrapper.
    tws::DefaultEWrapper w;
    tws::EReaderOSSignal signal(50);
    tws::EClientSocket client(&w, &signal);
    client.setLogSink(nullptr);
    ASSERT_TRUE(client.eConnect("127.0.0.1", sim.tws.port(), 3));
    tws::EReader reader(&client, &signal);
    client.registerEReader(&reader);
    reader.start();
    EXPECT_GE(reader.framesRead(), 2u);  // the accounts and the next order id, read while connecting
    const auto before = reader.framesRead();
    client.reqCurrentTime();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reader.framesRead() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // One request brings exactly one frame in reply. The loop above ends on any change or at the
    // deadline, so a missing reply fails here instead of hanging the test.
    EXPECT_EQ(reader.framesRead(), before + 1);
    client.eDisconnect();
}

namespace {

// A client whose reader is started with a pump: it notes which thread each call of interest came on.
struct PumpedClient : tws::DefaultEWrapper {
    // Guards calls, which the reader thread appends to while the test thread counts.
    std::mutex m;
    std::vector<std::pair<std::string, std::thread::id>> calls;
    // Members are built in the order they are declared: client takes the address of signal, and
    // reader takes the addresses of both. Keep this order when adding members.
    tws::EReaderOSSignal signal;
    tws::EClientSocket client{this, &signal};
    tws::EReader reader{&client, &signal};

    bool connect(int port, int client_id, tws::EReader::Pump pump) {
        client.setLogSink(nullptr);
        if (!client.eConnect("127.0.0.1", port, client_id)) return false;
        client.registerEReader(&reader);
        // The 20 is the length of a quiet wait in milliseconds. The test below sleeps 200ms and
        // counts on that being ten such waits.
        reader.startPumping(std::move(pump), 20);
        return true;
    }
    void note(const char* what) {
        std::lock_guard g(m);
        calls.emplace_back(what, std::this_thread::get_id());
    }
    void currentTime(long) override { note("currentTime"); }
    void connectionClosed() override { note("connectionClosed"); }
    size_t count(const std::string& what) {
        std::lock_guard g(m);
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == what; }));
    }
};

bool eventually(const std::function<bool()>& done) { return vlx_test::eventually(done, 10s); }

}  // namespace

// A reader started with a pump hands every frame on from its own thread, as soon as the batch is read, and ends
// with connectionClosed after the last frame when the peer goes; a pump that answers false ends the reading.
TEST(ClientAgainstSim, PumpingReaderHandsFramesOnFromItsOwnThread) {
    Sim sim;
    {
        PumpedClient c;
        // The pump runs on the reader's thread while the test thread reads these values, hence the
        // atomics.
        std::atomic<int> pumps{0};
        std::atomic<std::thread::id> pump_thread{};
        ASSERT_TRUE(c.connect(sim.tws.port(), 4, [&] {
            pump_thread = std::this_thread::get_id();
            ++pumps;
            c.reader.processMsgs();
            return true;
        }));
        ASSERT_TRUE(c.client.reqCurrentTime());
        ASSERT_TRUE(c.client.reqCurrentTime());
        ASSERT_TRUE(eventually([&] { return c.count("currentTime") == 2; }));
        // Quiet waits pump too, so that a caller can look at the connection's liveness.
        const int seen = pumps.load();
        // Both replies are in and no request is open, so the three further pumps must come from
        // waits that timed out without data.
        ASSERT_TRUE(eventually([&] { return pumps.load() >= seen + 3; }));

        sim.tws.drop_connections();
        ASSERT_TRUE(eventually([&] { return c.count("connectionClosed") == 1; }));
        EXPECT_FALSE(c.client.isConnected());
        // count() takes the same non-recursive mutex, so calling it while this lock is held would
        // deadlock; the checks below read calls directly.
        std::lock_guard g(c.m);
        // Two replies and one connectionClosed. An extra entry would mean that the end of the
        // connection was announced twice.
        ASSERT_EQ(c.calls.size(), 3u);
        EXPECT_EQ(c.calls.back().first, "connectionClosed");
        for (const auto& [what, thread] : c.calls) {
            EXPECT_NE(thread, std::this_thread::get_id()) << what;
            EXPECT_EQ(thread, pump_thread.load()) << what;
        }
    }
    {
        PumpedClient c;
        std::atomic<bool> go_on{true}, ended{false};
        ASSERT_TRUE(c.connect(sim.tws.port(), 5, [&] {
            c.reader.processMsgs();
            if (go_on.load()) return true;
            ended = true;
            return false;
        }));
        go_on = false;
        ASSERT_TRUE(eventually([&] { return ended.load(); }));  // at its next batch or quiet wait
        // The pump has ended the reading but the connection is still open, so the request is
        // written. Its reply must stay undelivered, which the zero count below checks.
        ASSERT_TRUE(c.client.reqCurrentTime());
        std::this_thread::sleep_for(200ms);  // ten quiet waits of a reader still reading
        EXPECT_EQ(c.count("currentTime"), 0u);
        c.client.eDisconnect();
    }
}

// Many logins trading at once: every client hears of each of its orders, and a watcher of the account hears every
// fill's position in the order the fills happened, nothing lost and nothing out of turn.
TEST(ClientAgainstSim, ConcurrentClientsHearEveryFillInTheOrderItHappened) {
    Sim sim;
    TestChannel watcher;
    ASSERT_TRUE(watcher.connect(sim.tws.port(), 50));
    watcher.client().reqPositionsMulti(9002, "DU1234567", "");
    ASSERT_NE(watcher.wrapper().wait_line("positionMultiEnd"), "");

    constexpr int k_clients = 6, k_orders = 40;
    std::vector<std::unique_ptr<TestChannel>> traders;
    for (int c = 0; c < k_clients; ++c) {
        // Each channel lives on the heap because its pump thread captures the channel's address;
        // the vector may move the pointers when it grows, but not the channels.
        traders.push_back(std::make_unique<TestChannel>());
        ASSERT_TRUE(traders.back()->connect(sim.tws.port(), 60 + c));
        ASSERT_NE(traders.back()->wrapper().wait_line("nextValidId"), "");
    }
    std::vector<std::thread> threads;
    for (int c = 0; c < k_clients; ++c)
        threads.emplace_back([&, c] {
            // Each client uses the same order ids 1 to 40, so the simulator has to tell orders
            // apart by client as well as by id. Each thread touches just its own channel, chosen
            // by the copied c.
            for (int i = 1; i <= k_orders; ++i) {
                auto o = order("BUY", 1, "MKT");
                o.account = "DU1234567";
                traders[c]->client().placeOrder(i, stock("AAPL"), o);
            }
        });
    for (auto& t : threads) t.join();

    for (int c = 0; c < k_clients; ++c)
        for (int i = 1; i <= k_orders; ++i)
            EXPECT_NE(traders[c]->wrapper().wait_line("orderStatus " + std::to_string(i) + " Filled"), "")
                << "client " << 60 + c << " order " << i;
    // The final position is 6 * 40 = 240 shares. The trailing space closes the number, so that a
    // longer one starting with the same digits cannot match.
    const std::string last = "positionMulti 9002 DU1234567 AAPL " + std::to_string(k_clients * k_orders) + " ";
    ASSERT_NE(watcher.wrapper().wait_line(last), "");
    std::vector<int> seen;
    // lines() returns a copy, so the walk holds no lock. stoi stops at the space after the
    // position: "17 avg=190.25" gives 17.
    for (const std::string& line : watcher.wrapper().lines())
        if (line.rfind("positionMulti 9002 DU1234567 AAPL ", 0) == 0)
            seen.push_back(std::stoi(line.substr(std::string("positionMulti 9002 DU1234567 AAPL ").size())));
    ASSERT_EQ(seen.size(), static_cast<size_t>(k_clients * k_orders));
    // Each fill buys one share, so report i must show i + 1: 1 first, 240 last. A swapped pair
    // breaks the sequence even though the number of reports is right.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i) + 1) << "report " << i;
}
