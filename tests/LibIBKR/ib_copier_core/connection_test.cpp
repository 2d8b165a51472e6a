// One login connection against the simulated TWS over real sockets: the bring-up in its order, the FA decision,
// back-off while nothing listens, reconnects after drops and silence, resyncs and bad input from TWS.
#include <gtest/gtest.h>

#include <optional>

#include "LibIBKR/client/eclient_socket.h"
#include "LibIBKR/client/ereader_signal.h"
#include "LibIBKR/ib_copier_core/IbChannelWrapper.h"
#include "connection_fixture.h"

using namespace ib_test;
using rororudu::ChannelRole;
using rororudu::CopierState;
using rororudu::RoRoruduApi;

namespace {

// The port is read while the peer still exists, and the peer ends on return, which leaves a port
// number that was just valid but has no listener.
int closed_port() {
    SimPeer gone;
    return gone.tws.port();
}

// Message 49 is the liveness probe, sent whenever a channel has been quiet, so its place in the
// log depends on timing. It is taken out to let tests compare whole request lists. The match is on
// the text ":49" anywhere in an entry.
std::vector<std::string> without_probes(std::vector<std::string> v) {
    std::erase_if(v, [](const std::string& s) { return s.find(":49") != std::string::npos; });
    return v;
}

// The colon belongs to the prefix, so client 10 does not pick up entries of client 100. With start
// position 0, rfind accepts a match only at the beginning.
std::vector<std::string> of_client(const std::vector<std::string>& all, int client_id) {
    std::vector<std::string> out;
    for (const auto& r : without_probes(all))
        if (r.rfind(std::to_string(client_id) + ":", 0) == 0) out.push_back(r);
    return out;
}

}  // namespace

TEST(Connection, BringUpOnOneChannelReachesSyncedAfterTheFourAnswers) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    EXPECT_EQ(c.rec.state_list(),
              (std::vector<CopierState>{CopierState::IDLE, CopierState::CONNECTING, CopierState::AWAIT_NEXT_VALID_ID,
                                        CopierState::OPENING_CHANNELS, CopierState::READY, CopierState::SYNCED}));
    // The account updates are asked for beside the four initial requests, not before them: synced can come first.
    ASSERT_TRUE(eventually([&] { return without_probes(sim.requests()).size() >= 6; }));
    // Each entry starts with the client id. Message 71 starts the session, 5 asks for open orders,
    // 7 for executions, 62 for the account summary, 74 for positions and 76 for account updates.
    // With one channel, all of them carry id 100.
    EXPECT_EQ(without_probes(sim.requests()), (std::vector<std::string>{"100:71", "100:5", "100:7 100", "100:62 All",
                                                                        "100:74 DU1234567", "100:76 DU1234567"}));
    // The position of this line in the log is the yardstick for the four end markers. It must be
    // found first, because comparing against a missing line would prove nothing about the order.
    const int synced = c.log.index_of("connection fully synced (all initial requests answered)");
    ASSERT_GE(synced, 0);
    for (const char* end : {"openOrderEnd", "execDetailsEnd", "accountSummaryEnd", "positionMultiEnd"}) {
        const int at = c.log.index_of(std::string("initial request answered: ") + end);
        EXPECT_GE(at, 0) << end;
        EXPECT_LT(at, synced) << end;
    }
    EXPECT_TRUE(c.log.has("single managed account — no FA structure, skipping requestFA"));
    EXPECT_TRUE(c.log.has("non-FA connection — account summary group 'All', positions account 'DU1234567'"));
    EXPECT_TRUE(c.log.has("nextValidId received (1); global next order id = 1"));
    const auto st = c.api->connection_status();
    EXPECT_TRUE(st.fully_synced);
    EXPECT_TRUE(st.account_up && st.positions_up);  // one channel: the order channel's flag three times
    EXPECT_FALSE(c.api->fa_mode());
    EXPECT_EQ(c.api->active_group(), "");
    EXPECT_EQ(c.api->managed_accounts(), std::vector<std::string>{"DU1234567"});
    EXPECT_EQ(c.api->target_accounts(), std::vector<std::string>{"DU1234567"});
    EXPECT_DOUBLE_EQ(c.api->total_net_liquidation(), 100000.0);
    EXPECT_FALSE(c.api->connect());  // a second connect while running changes nothing

    // No wait follows: by the time disconnect returns, the state is STOPPED and the recorder has
    // already heard it.
    c.api->disconnect();
    EXPECT_EQ(c.api->state(), CopierState::STOPPED);
    EXPECT_EQ(c.rec.state_list().back(), CopierState::STOPPED);
}

// The bring-up's last move (ready) and a reader thread's mark of synced come at once: the subscriber hears them in
// the order they were taken, however long it takes to hear the first, and the state it heard last is the state.
TEST(Connection, ReadyIsHeardBeforeSyncedWhenItsSubscriberIsSlow) {
    SimPeer sim;
    std::mutex m;
    std::vector<CopierState> heard;  // outlives the connection, which moves to stopped as it ends
    Connection c(quick_config(sim.tws.port()));
    c.api->set_on_state([&](CopierState s) {
        // Long enough for the answers to the initial requests to arrive meanwhile.
        if (s == CopierState::READY) std::this_thread::sleep_for(300ms);
        // Locked only after the sleep, so the polling test thread is not held up for 300 ms along
        // with the subscriber.
        std::lock_guard g(m);
        heard.push_back(s);
    });
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard g(m);
        return !heard.empty() && heard.back() == CopierState::SYNCED;
    }));
    // 400 ms outlasts the subscriber's sleep of 300 ms, so a late READY would be in the list
    // before it is compared.
    std::this_thread::sleep_for(400ms);  // a ready still being heard would come after it
    // Declared after the connection, this guard is released before the connection is destroyed.
    // That order matters, since the handler locks the same mutex when it hears STOPPED.
    std::lock_guard g(m);
    EXPECT_EQ(heard, (std::vector<CopierState>{CopierState::IDLE, CopierState::CONNECTING,
                                               CopierState::AWAIT_NEXT_VALID_ID, CopierState::OPENING_CHANNELS,
                                               CopierState::READY, CopierState::SYNCED}));
    EXPECT_EQ(c.api->state(), CopierState::SYNCED);
}

TEST(Connection, AdvisorAccountWithoutGroupsIsTreatedAsNonFaOnError321) {
    simtws::SimConfig cfg;
    // A single account again, but F1234567 leads to a request for FA groups where DU1234567 did
    // not.
    cfg.accounts = {"F1234567"};
    SimPeer sim(cfg);
    auto config = quick_config(sim.tws.port());
    config.fa_timeout_ms = 60000;  // the answer must not be waited out
    Connection c(config);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    // Half of the 60 s FA time-out: finishing below it shows that error 321 ended the wait, not
    // the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    auto states = c.rec.state_list();
    EXPECT_NE(std::find(states.begin(), states.end(), CopierState::AWAIT_FA_GROUPS), states.end());
    EXPECT_TRUE(c.log.has("requestFA rejected (321: "));
    EXPECT_TRUE(c.log.has("TWS reports a non-FA account — continuing without FA groups"));
    EXPECT_FALSE(c.api->fa_mode());
    // The FA request is fourth, after 71, 5 and 7, and so goes out before the account summary and
    // the positions, which depend on its outcome.
    EXPECT_EQ(without_probes(sim.requests())[3], "100:18");
    EXPECT_TRUE(c.log.has("non-FA connection — account summary group 'All', positions account 'F1234567'"));
}

TEST(Connection, FaLoginOnThreeChannelsUsesThePreferredGroupAndSkipsAdvisorLedgers) {
    simtws::SimConfig cfg = simtws::SimConfig::fa_login();
    // Two advisor accounts and two client accounts: F1234567 and DF7654321 must get no ledger
    // request, while both U accounts get one, although the chosen group Beta holds only U2222222.
    cfg.accounts = {"F1234567", "DF7654321", "U1111111", "U2222222"};
    SimPeer sim(cfg);
    auto config = quick_config(sim.tws.port());
    // Three channels use three successive client ids: 100 for orders, 101 for the account summary
    // and ledgers, 102 for positions.
    config.channels = 3;
    config.fa_group = "Beta";
    Connection c(config);
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    // The ledgers are asked for beside the account summary, not before it: synced can come first.
    ASSERT_TRUE(eventually([&] { return of_client(sim.requests(), 101).size() >= 4; }));
    ASSERT_NE(c.log.wait_for("reqAccountUpdatesMulti req=9101 account='U2222222' (ledger per account)"), "");
    // Each socket's requests in order; the data channels open only after the FA step on the order channel.
    EXPECT_EQ(of_client(sim.requests(), 100), (std::vector<std::string>{"100:71", "100:5", "100:7 100", "100:18"}));
    EXPECT_EQ(of_client(sim.requests(), 101),
              (std::vector<std::string>{"101:71", "101:62 Beta", "101:76 U1111111", "101:76 U2222222"}));
    EXPECT_EQ(of_client(sim.requests(), 102), (std::vector<std::string>{"102:71", "102:74 Beta"}));
    const auto all = sim.requests();
    // Gives the position in the log across all sockets. A request that is absent gets the size of
    // the list, so it would look like the latest one; the exact lists above already prove that all
    // three exist.
    const auto at = [&](const std::string& r) { return std::find(all.begin(), all.end(), r) - all.begin(); };
    EXPECT_LT(at("100:18"), at("101:71"));
    EXPECT_LT(at("101:71"), at("102:71"));
    EXPECT_TRUE(c.log.has("reqAccountUpdatesMulti req=9100 account='U1111111' (ledger per account)"));
    EXPECT_TRUE(c.log.has("reqAccountUpdatesMulti req=9101 account='U2222222' (ledger per account)"));
    EXPECT_TRUE(
        c.log.has("receiveFA(GROUPS) initial (answer to requestFA) - 2 group(s): Alpha: U1111111,U2222222 | "
                  "Beta: U2222222"));
    EXPECT_TRUE(c.log.has("active FA allocation group = 'Beta'"));
    EXPECT_TRUE(c.api->fa_mode());
    EXPECT_EQ(c.api->active_group(), "Beta");
    // Group Beta narrows the targets to its own member, while the ledger requests above covered
    // U1111111 as well.
    EXPECT_EQ(c.api->target_accounts(), std::vector<std::string>{"U2222222"});
    EXPECT_EQ(c.api->summary_group(), "Beta");
}

TEST(Connection, NothingListeningReportsOnceAndBacksOff) {
    auto config = quick_config(closed_port());
    config.reconnect_interval_ms = 5000;
    {
        // The block ends this connection and its log capture before the second one starts, so the
        // counts further down cover the second run alone.
        Connection c(config);
        c.api->connect();
        EXPECT_NE(c.log.wait_for("E|fail_bring_up|bring-up failed: order channel eConnect failed to 127.0.0.1:" +
                                 std::to_string(config.port) +
                                 " clientId=100 - nothing listening on that port, or that client id is already in use"),
                  "");
        EXPECT_NE(c.log.wait_for("W|orchestrate|bring-up did not complete — retrying in 5000 ms (further failures "
                                 "logged at info, wait grows to 30000 ms)"),
                  "");
        EXPECT_TRUE(c.wait_state(CopierState::RECONNECT_WAIT));
        const auto t0 = std::chrono::steady_clock::now();
        c.api->disconnect();  // the back-off sleep ends at once
        // Well below the wait of 5000 ms, so the sleep was cut short and not slept out.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    }
    config.reconnect_interval_ms = 100;
    Connection c(config);
    c.api->connect();
    // With an interval of 100 ms the waits are 100, 200, 400 and 800 ms, so this line belongs to
    // the fourth failure in a row.
    ASSERT_NE(c.log.wait_for("(4 in a row) — retrying in 800 ms"), "");
    c.api->disconnect();
    // Only the first failure is logged as an error and a warning. Repeats go to info, which keeps
    // a long outage from filling the log.
    EXPECT_EQ(c.log.count("E|"), 1);
    EXPECT_EQ(c.log.count("W|orchestrate|"), 1);
    EXPECT_TRUE(c.log.has("I|orchestrate|bring-up did not complete (2 in a row) — retrying in 200 ms"));
    EXPECT_TRUE(c.log.has("I|orchestrate|bring-up did not complete (3 in a row) — retrying in 400 ms"));
    // Failures two, three and four give at least three lines; another attempt may fit in before
    // disconnect, hence no exact count.
    EXPECT_GE(c.log.count("I|fail_bring_up|bring-up failed again: order channel eConnect failed"), 3);
}

TEST(Connection, BackOffGrowsToItsBound) {
    // The wait doubles with each failure after the first and stops at 30000 ms: an interval of
    // 5000 gives 5000, 10000, 20000, then 30000 instead of 40000. Zero failures count like one, an
    // interval of 0 stays 0, and one already above the bound, such as 45000, is kept. Forty
    // failures check for overflow: 7 doubled 39 times is far beyond a 32-bit int.
    struct Case {
        int interval, failures, wait;
    } cases[] = {{5000, 0, 5000},   {5000, 1, 5000},   {5000, 2, 10000}, {5000, 3, 20000}, {5000, 4, 30000},
                 {5000, 9, 30000},  {5000, 40, 30000}, {0, 1, 0},        {0, 7, 0},        {45000, 1, 45000},
                 {45000, 5, 45000}, {30000, 3, 30000}, {100, 4, 800},    {7, 40, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(RoRoruduApi::backoff_ms(c.interval, c.failures), c.wait) << c.interval << " " << c.failures;
}

TEST(Connection, DroppedConnectionsAreBroughtUpAgainOnNewSockets) {
    SimPeer sim;
    auto config = quick_config(sim.tws.port());
    config.channels = 2;
    Connection c(config);
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    sim.tws.drop_connections();
    // The second SYNCED is the sign of a finished reconnect. Waiting for the state alone could
    // succeed at once, on the SYNCED from before the drop.
    ASSERT_TRUE(eventually([&] { return c.rec.count_state(CopierState::SYNCED) == 2; }));
    EXPECT_GE(c.rec.count_state(CopierState::RECONNECT_WAIT), 1);
    EXPECT_TRUE(c.log.has("order channel down — full reconnect"));
    EXPECT_TRUE(c.log.has("order channel lost — reconnecting in 100 ms"));
    int starts100 = 0, starts101 = 0;
    for (const auto& r : sim.requests()) {
        starts100 += r == "100:71";
        starts101 += r == "101:71";
    }
    // The peer's log runs on across the drop, so two starts mean one for the first bring-up and
    // exactly one for the reconnect.
    EXPECT_EQ(starts100, 2);
    EXPECT_GE(starts101, 2);  // a recovery of the account channel may come first when its close is read first
    EXPECT_TRUE(c.api->fully_synced_now());
}

TEST(Connection, LostAccountChannelIsReopenedInPlaceWhileStayingSynced) {
    SimPeer sim;
    auto config = quick_config(sim.tws.port());
    config.channels = 2;
    Connection c(config);
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    // The drop comes once TWS has read the ledger request too, which goes out beside the sync.
    ASSERT_TRUE(eventually([&] { return of_client(sim.requests(), 101).size() >= 4; }));
    // Only the account channel is cut. With two channels it carries the summary, the positions and
    // the ledger, while the order channel keeps its own socket.
    sim.tws.drop_client(101);
    ASSERT_NE(c.log.wait_for("W|recover_lost_data_channels|account channel down — reconnecting + re-subscribing (no "
                             "replay)"),
              "");
    ASSERT_NE(c.log.wait_for("account channel recovered"), "");
    // Four requests from the bring-up plus three from the recovery. Start, summary and positions
    // are sent again, but the ledger request 76 is not.
    EXPECT_TRUE(eventually([&] { return of_client(sim.requests(), 101).size() == 7; }));
    EXPECT_TRUE(c.api->fully_synced_now());
    EXPECT_EQ(of_client(sim.requests(), 101),
              (std::vector<std::string>{"101:71", "101:62 All", "101:74 DU1234567", "101:76 DU1234567", "101:71",
                                        "101:62 All", "101:74 DU1234567"}));
    EXPECT_EQ(of_client(sim.requests(), 100).size(), 3u);  // the order channel was left alone
    // Still the one SYNCED from the bring-up: the recovery went by without any state change that
    // subscribers would hear.
    EXPECT_EQ(c.rec.count_state(CopierState::SYNCED), 1);
    EXPECT_EQ(c.rec.count_state(CopierState::RECONNECT_WAIT), 0);
    EXPECT_EQ(c.api->state(), CopierState::SYNCED);
}

TEST(Connection, SilentTwsIsNoticedByTheProbeAndReconnected) {
    SimPeer sim;
    auto config = quick_config(sim.tws.port());
    // A channel idle for 300 ms is probed and then has 300 ms to answer, so silence is noticed
    // after roughly 600 ms instead of the longer waits of normal use.
    config.liveness_idle_ms = 300;
    config.liveness_answer_ms = 300;
    Connection c(config);
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    ASSERT_TRUE(eventually([&] { return sim.tws.requests_seen(49) >= 1; }));  // a quiet channel asks for the time
    EXPECT_EQ(c.api->state(), CopierState::SYNCED);

    sim.tws.set_silent(true);
    EXPECT_NE(c.log.wait_for("nothing from TWS for"), "");
    EXPECT_NE(c.log.wait_for("connection closed on Order channel (clientId 100)"), "");
    EXPECT_NE(c.log.wait_for("order channel down — full reconnect"), "");
    EXPECT_TRUE(eventually([&] { return c.rec.count_state(CopierState::RECONNECT_WAIT) >= 1; }));
    // Lifted only after RECONNECT_WAIT was heard, which proves that the silence itself broke the
    // connection. Without lifting it, no new bring-up could complete.
    sim.tws.set_silent(false);
    // Longer than the usual deadline, because an attempt begun during the silence may first use up
    // its 5000 ms wait for nextValidId and lengthen the back-off.
    EXPECT_TRUE(eventually([&] { return c.rec.count_state(CopierState::SYNCED) >= 2; }, 60s));
}

TEST(Connection, NoticeOfTwsReconnectingRequestsOneSnapshotPerFiveSeconds) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    // The bring-up has already asked for open orders, so the test counts from here and expects
    // exactly one more.
    const long open_orders = sim.tws.requests_seen(5);
    sim.tws.send_notice(1101);
    sim.tws.send_notice(1101);
    // Both notices must have been read before the requests are counted; otherwise a count of one
    // might only mean that the second notice was still on its way.
    ASSERT_TRUE(c.log.wait_count("WIRE< error id=-1 code=1101", 2));
    ASSERT_TRUE(eventually([&] { return sim.tws.requests_seen(5) == open_orders + 1; }));
    EXPECT_EQ(c.log.count("TWS reconnected to IBKR - open orders and executions requested again"), 1);
    EXPECT_EQ(sim.tws.requests_seen(5), open_orders + 1);
    ASSERT_TRUE(eventually([&] { return c.rec.error_list().size() == 2; }));  // every error reaches the owner
    EXPECT_EQ(c.rec.error_list()[0].code, 1101);
}

TEST(Connection, DisconnectDuringTheNextValidIdWaitEndsAtOnce) {
    SimPeer sim;
    sim.tws.set_withhold_next_valid_id(true);
    auto config = quick_config(sim.tws.port());
    // A minute of waiting is allowed, so an end within one second can come only from disconnect.
    config.next_valid_id_timeout_ms = 60000;
    Connection c(config);
    c.api->connect();
    ASSERT_TRUE(c.wait_state(CopierState::AWAIT_NEXT_VALID_ID));
    const auto t0 = std::chrono::steady_clock::now();
    c.api->disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    // The interrupted wait is logged with the same text as one that ran out, so this line alone
    // does not tell the two apart.
    EXPECT_TRUE(c.log.has("bring-up failed: timeout waiting for nextValidId"));
    EXPECT_EQ(c.api->state(), CopierState::STOPPED);
}

TEST(Connection, ClientIdInUseIsRetriedWithBackOff) {
    SimPeer sim;
    tws::DefaultEWrapper quiet;
    tws::EReaderOSSignal signal(50);
    // Takes client id 100, the one the connection will ask for, before the connection exists. The
    // wrapper and the signal are declared first because the socket is given their addresses.
    auto holder = std::make_unique<tws::EClientSocket>(&quiet, &signal);
    holder->setLogSink(nullptr);
    ASSERT_TRUE(holder->eConnect("127.0.0.1", sim.tws.port(), 100));
    Connection c(quick_config(sim.tws.port()));
    c.api->connect();
    ASSERT_NE(c.log.wait_for("WIRE< error id=-1 code=326"), "");
    ASSERT_NE(c.log.wait_for("bring-up failed: order channel eConnect failed"), "");
    // A second failure shows that a refused id is retried like any other failed bring-up.
    ASSERT_NE(c.log.wait_for("(2 in a row)"), "");
    // Frees the id, so that a later retry with the same id 100 gets through.
    holder->eDisconnect();
    EXPECT_TRUE(c.wait_state(CopierState::SYNCED));
}

TEST(Connection, BadInputFromTwsGetsPlainAnswers) {
    simtws::SimConfig cfg;
    // Blanks around a name are trimmed and empty entries dropped, which leaves U1 and U2 of the
    // four.
    cfg.accounts = {" U1 ", " ", "U2", ""};  // sent as " U1 , ,U2,"
    cfg.extra_account_values = {{"BadValue", "12.5x", ""}, {"GoodValue", "12.5 ", ""}};
    SimPeer sim(cfg);
    // An order of another client, a limit order without an aux price, seen by an observer.
    tws::DefaultEWrapper quiet;
    tws::EReaderOSSignal signal(50);
    tws::EClientSocket other(&quiet, &signal);
    other.setLogSink(nullptr);
    ASSERT_TRUE(other.eConnect("127.0.0.1", sim.tws.port(), 5));
    const tws::Contract msft = stock("MSFT");
    tws::Order lmt;
    lmt.action = "SELL";
    lmt.orderType = "LMT";
    lmt.totalQuantity = tws::Decimal(5);
    lmt.lmtPrice = 420.5;
    other.placeOrder(1, msft, lmt);
    // The order must be in the simulated book before the observer connects, so that the observer's
    // first request for open orders already finds it.
    ASSERT_TRUE(eventually([&] { return sim.tws.orders().size() == 1; }));

    auto config = quick_config(sim.tws.port());
    config.observer = true;
    config.client_id = 0;
    Connection c(config);
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    EXPECT_EQ(c.api->managed_accounts(), (std::vector<std::string>{"U1", "U2"}));
    auto values = c.rec.value_list();
    // Both start as false, so a tag that never arrives fails the test just like a wrong number. A
    // value of 0 for BadValue therefore means that it was delivered, with its unreadable text
    // turned into 0.
    bool bad = false, good = false;
    for (const auto& v : values) {
        if (v.tag == "BadValue") bad = v.value == 0;
        if (v.tag == "GoodValue") good = v.value == 12.5;
    }
    EXPECT_TRUE(bad);
    EXPECT_TRUE(good);
    EXPECT_EQ(sim.tws.requests_seen(16), 1);  // an observer asks for every client's orders
    EXPECT_EQ(sim.tws.requests_seen(15), 1);  // and, as client 0, for the orders placed later
    // The log shows a dash for the unset aux price and the unknown filled quantity, while the
    // order info checked below holds 0 for both.
    ASSERT_NE(c.log.wait_for("WIRE< openOrder id=1 status=Submitted SELL LMT qty=5 filledQ=- lmt=420.50000 aux=- "),
              "");
    ASSERT_TRUE(eventually([&] { return !c.rec.order_list().empty(); }));
    const auto o = c.rec.order_list().front();
    EXPECT_EQ(o.aux_price, 0);
    EXPECT_EQ(o.lmt_price, 420.5);
    // Tells the 0 in filled apart from a reported fill of 0: an open order alone does not say how
    // much was filled.
    EXPECT_FALSE(o.filled_known);
    EXPECT_EQ(o.filled, 0);
    EXPECT_EQ(o.remaining, 5);
    // The id of the client that placed the order, not the observer's own id 0.
    EXPECT_EQ(o.client_id, 5);
    other.eDisconnect();
}

// Positions asked anew: the answer replaces what was held (a contract it leaves out is held as 0 and heard so),
// what the cancelled subscription still sends is dropped, and the new subscription's updates count as before.
TEST(Connection, RenewedPositionsReplaceWhatWasHeld) {
    SimPeer sim;
    Connection c(quick_config(sim.tws.port()));
    ASSERT_TRUE(c.api->connect());
    ASSERT_TRUE(c.wait_state(CopierState::SYNCED));
    tws::Contract gone = stock("ZZZ");
    gone.conId = 999;
    // An empty result means that the contract is not held at all, which differs from being held as
    // 0. An empty optional equals no number, so the comparisons below cannot mix up the two.
    const auto held = [&](std::int64_t con_id) -> std::optional<double> {
        for (const auto& p : c.api->positions())
            if (p.con_id == con_id) return p.position;
        return std::nullopt;
    };
    sim.tws.send_position_report("DU1234567", gone, 5);  // a report simtws's book does not back
    ASSERT_TRUE(eventually([&] { return held(999) == 5.0; }));

    ASSERT_TRUE(c.api->renew_positions(10000));
    // Checked without a wait: when renew_positions returns true, the answer has already replaced
    // the held positions.
    EXPECT_EQ(held(999), 0.0);
    EXPECT_TRUE(eventually([&] {
        const auto heard = c.rec.position_list();
        return !heard.empty() && heard.back().con_id == 999 && heard.back().position == 0;
    }));
    EXPECT_TRUE(c.log.has("position 999 of 'DU1234567' left out of the renewed positions - held as 0"));
    const auto asked = without_probes(sim.requests());
    ASSERT_GE(asked.size(), 2u);
    // The old subscription is cancelled with 75 before 74 asks again; probes are filtered out so
    // that these are the last two entries.
    EXPECT_EQ(std::vector<std::string>(asked.end() - 2, asked.end()),
              (std::vector<std::string>{"100:75", "100:74 DU1234567"}));

    rororudu::PositionInfo late;
    late.account = "DU1234567";
    late.con_id = 998;
    late.position = 3;
    // Calls the hook directly with the first request id, which the renewal has retired. Contract
    // 998 must therefore not appear, not even as 0.
    c.api->hook_position_multi(rororudu::kPositionsReq, late);  // the cancelled subscription's
    EXPECT_FALSE(held(998));
    sim.tws.send_position_report("DU1234567", gone, 7);
    EXPECT_TRUE(eventually([&] { return held(999) == 7.0; }));
    ASSERT_TRUE(c.api->renew_positions(10000));  // and back to the first id
    // The peer's book still does not contain 999, so its answer leaves the contract out again and
    // the reported 7 goes back to 0.
    EXPECT_EQ(held(999), 0.0);
}

TEST(Connection, AccountValueTexts) {
    // White space at either end is ignored, but the rest must be one finite number: "12.5x",
    // "1e400", "nan" and "inf" all give 0. Hexadecimal is accepted here, so "0x10" is 16.
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"12.5", 12.5}, {"12.5 ", 12.5}, {" 12.5", 12.5}, {"12.5\t\r\n", 12.5}, {"12.5x", 0}, {"", 0},
                 {"abc", 0},     {"-3", -3},      {"1e400", 0},    {"nan", 0},           {"inf", 0},   {"0x10", 16}};
    for (const auto& c : cases) EXPECT_EQ(rororudu::account_value_number(c.text), c.value) << c.text;
    // The explicit length keeps the NUL inside the string. A parser that stops there would see "1"
    // and return 1, so the expected 0 shows that the whole text is examined.
    EXPECT_EQ(rororudu::account_value_number(std::string("1\0 2", 4)), 0);
}

TEST(Connection, HooksWithoutAConnection) {
    // Never connected: the hooks are called on the test's own thread, so their effects can be
    // checked right after each call.
    Connection c(quick_config(1));
    auto& api = *c.api;
    api.hook_managed_accounts(ChannelRole::ACCOUNT, "X9");  // other channels are ignored
    api.hook_managed_accounts(ChannelRole::ORDER, " U1 , ,U2,");
    EXPECT_EQ(api.managed_accounts(), (std::vector<std::string>{"U1", "U2"}));

    rororudu::ErrorInfo e;
    e.id = 77;
    e.code = 10147;
    api.hook_error(e);  // not an order of the book: nothing requested
    EXPECT_FALSE(c.log.has("requested again"));
    e.code = 321;  // outside the FA states: only the owner hears it
    api.hook_error(e);
    EXPECT_FALSE(c.log.has("treating this connection as non-FA"));
    EXPECT_EQ(c.rec.error_list().size(), 2u);

    // Unreadable text gives no groups but still counts as the initial answer, which is why the
    // valid text after it is logged as AGAIN.
    api.hook_receive_fa(ChannelRole::ORDER, 1, "not xml");
    EXPECT_TRUE(c.log.has("receiveFA(GROUPS) initial (answer to requestFA) - 0 group(s): -"));
    api.hook_receive_fa(ChannelRole::ORDER, 1, "<L><Group><name>A</name></Group></L>");
    EXPECT_TRUE(c.log.has("receiveFA(GROUPS) AGAIN (after the initial one) - 1 group(s): A: "));
    // Had kind 2 been read as groups, this empty list would have removed group A.
    api.hook_receive_fa(ChannelRole::ORDER, 2, "<L/>");  // profiles are not read
    EXPECT_EQ(api.fa_groups().group_names(), std::vector<std::string>{"A"});

    // A throwing owner callback or queued function costs nothing behind it.
    int delivered = 0;
    api.set_on_account_value([&](const rororudu::AccountValue& v) {
        ++delivered;
        if (v.tag == "Boom") throw std::runtime_error("owner failed");
    });
    api.hook_account_summary({"U1", "Boom", 1, "USD"});
    api.hook_account_summary({"U1", "NetLiquidation", 2, "USD"});
    EXPECT_EQ(delivered, 2);
    EXPECT_TRUE(c.log.has("E|emit|on_account_value callback threw: owner failed"));
    // The value tagged Boom is stored too, although its callback threw: a failing subscriber does
    // not cost the api its own data.
    EXPECT_EQ(api.account_values().size(), 2u);
    bool later_ran = false;
    api.enqueue_event([] { throw std::runtime_error("completion failed"); });
    api.enqueue_event([&] { later_ran = true; });
    // No connection is running to empty the queue, so the test does it. The first function throws,
    // and the second has run by the time this returns.
    api.drain_events();
    EXPECT_TRUE(later_ran);
    EXPECT_TRUE(c.log.has("queued event threw: completion failed - going on with the next"));

    // Replaces the callback that refers to delivered, a local that is destroyed before the
    // connection is.
    c.rec.attach(api);
    c.api->disconnect();  // never started: nothing to join, STOPPED reported
    // The recorder has been attached twice by now but hears STOPPED once, so setting a callback
    // replaces the earlier one.
    EXPECT_EQ(c.rec.state_list(), std::vector<CopierState>{CopierState::STOPPED});
}
