// Simulated and external targets of the target manager, without a broker: replies after the delay, fills of
// market and exit orders, order numbers, refusals without a uid, a scripted backend driven by target id and its
// sink delivering on the polling thread, the refusals of add_ext_target, and the queries of both kinds.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "target_fixture.h"

using namespace std::chrono_literals;
using zorbex::target_manager;
using zorbex::target_state;

namespace {

using steady = std::chrono::steady_clock;

// The delay travels in the target's own settings, so two targets can answer at different speeds.
// With an empty name the replies carry "SIM" plus the id as their account (SIM10001 below); with a
// name they carry the name.
zorbex::target_cfg sim_target(int id, int delay_ms, const std::string& name = "") {
    zorbex::target_cfg c;
    c.id = id;
    c.name = name;
    c.simulated = true;
    c.sim_reply_delay_ms = delay_ms;
    return c;
}

// The source id, ticket and custom text are fixed values that the reply checks look for in the
// event's origin. Prices left at 0 count as not given.
zorbex::order_request order(const std::string& type, const std::string& action, double qty, double lmt = 0,
                            double aux = 0, const std::string& role = "") {
    zorbex::order_request r;
    r.symbol = "EURUSD";
    r.action = action;
    r.quantity = qty;
    r.order_type = type;
    r.lmt_price = lmt;
    r.aux_price = aux;
    r.role = role;
    r.source_id = 42;
    r.ticket = 7;
    r.custom = R"({"k":2})";
    return r;
}

// What the subscribers heard, in one list, in order.
struct TargetsHeard {
    std::vector<std::string> lines;
    std::vector<zorbex::order_event> orders;
    std::vector<zorbex::execution_event> fills;
    std::vector<std::thread::id> threads;

    // The handlers hold this object's address, so it must stay in place for as long as the manager
    // polls. Each handler adds exactly one line, which is what lets poll_until() count records by
    // the size of the list.
    void attach(target_manager& m) {
        m.on_order_status([this](const zorbex::order_event& e) {
            orders.push_back(e);
            lines.push_back("order " + std::to_string(e.target_id) + " " + e.status);
            threads.push_back(std::this_thread::get_id());
        });
        m.on_execution([this](const zorbex::execution_event& e) {
            fills.push_back(e);
            lines.push_back("fill " + std::to_string(e.target_id) + " " + e.exec_id);
            threads.push_back(std::this_thread::get_id());
        });
        m.on_account_value([this](int id, const zorbex::acct_value& v) {
            lines.push_back("value " + std::to_string(id) + " " + v.account + " " + v.tag);
            threads.push_back(std::this_thread::get_id());
        });
        m.on_position([this](int id, const zorbex::position_row& p) {
            lines.push_back("position " + std::to_string(id) + " " + p.symbol);
            threads.push_back(std::this_thread::get_id());
        });
        m.on_error([this](const zorbex::error_event& e) {
            lines.push_back("error " + std::to_string(e.target_id) + " " + std::to_string(e.code));
            threads.push_back(std::this_thread::get_id());
        });
    }
};

// Polls until the subscribers heard `n` records in all (generous deadline).
bool poll_until(target_manager& m, const TargetsHeard& h, std::size_t n, std::chrono::milliseconds bound = 20s) {
    const auto until = steady::now() + bound;
    // The count runs from the start of the recording: after 5 lines, a wait for 6 needs one more.
    // When the list is already long enough nothing is polled, and a single poll may bring more
    // than was asked for, so tests that must exclude extra records poll once more afterwards.
    while (h.lines.size() < n) {
        if (steady::now() > until) return false;
        m.poll();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Stands in for a broker: it writes down each driving call as text and answers with what the test
// has set. The mutex guards the call list and the sink; answer, reported_state and values are
// plain fields that the tests set between calls.
class ScriptedBackend : public zorbex::ext_backend {
public:
    void bind(int target_id, zorbex::ext_sink* s) override {
        // The call is added here directly, not through note(), which would lock the same
        // non-recursive mutex a second time. A null sink is written as "bind 2 none", the mark by
        // which tests recognise the unbinding.
        std::lock_guard l(mutex);
        calls.push_back("bind " + std::to_string(target_id) + (s ? "" : " none"));
        sink = s;
    }
    target_state state() const override { return reported_state; }
    void connect() override { note("connect"); }
    void disconnect() override { note("disconnect"); }
    int place(long long uid, const zorbex::order_request& r) override {
        // The uid is recorded because the manager picks it: the tests compare it with the one
        // place_order() returned.
        note("place " + std::to_string(uid) + " " + r.order_type);
        return answer;
    }
    int modify(long long uid, const zorbex::order_request&) override {
        note("modify " + std::to_string(uid));
        return answer;
    }
    int cancel(long long uid) override {
        note("cancel " + std::to_string(uid));
        return answer;
    }
    int flatten_all() override {
        // Answers 1 whatever `answer` holds, so a test can tell this result from the scripted one.
        note("flatten");
        return 1;
    }
    std::vector<zorbex::position_row> positions() const override { return {{"MT1", 0, "XAUUSD", "", "", 2, 1900}}; }
    std::vector<zorbex::acct_value> account_values() const override { return values; }
    std::vector<zorbex::order_event> open_orders() const override {
        // Only the uid and the limit price are filled in; the price is the mark by which the query
        // test knows that the backend's own record came through.
        zorbex::order_event e;
        e.uid = 99;
        e.lmt_price = 1.25;
        return {e};
    }
    std::vector<std::string> accounts() const override { return {"MT1"}; }
    double net_liquidation() const override { return 500; }

    std::vector<std::string> call_list() const {
        std::lock_guard l(mutex);
        return calls;
    }
    zorbex::ext_sink* bound() const {
        std::lock_guard l(mutex);
        return sink;
    }

    // What place(), modify() and cancel() return: 0 accepts, and a negative value such as -4 must
    // reach the manager's caller as it is.
    int answer = 0;
    target_state reported_state = target_state::connecting;
    // One account under two currencies on purpose: a query that added up the rows would give 950
    // instead of the expected 500.
    std::vector<zorbex::acct_value> values{{"MT1", "NetLiquidation", 500, "USD"},
                                           {"MT1", "NetLiquidation", 450, "EUR"}};

private:
    void note(std::string s) {
        std::lock_guard l(mutex);
        calls.push_back(std::move(s));
    }
    // Mutable so that the const readers call_list() and bound() can lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
    // Borrowed from the manager, not owned: set by bind() and null again once the manager has
    // unbound the backend.
    zorbex::ext_sink* sink = nullptr;
};

}  // namespace

// ---- simulated -------------------------------------------------------------------------------------------------

TEST(SimulatedTargets, AMarketBuyIsAnsweredAfterTheDelayWithItsStatusAndThenItsFill) {
    target_manager m;
    TargetsHeard h;
    h.attach(m);
    m.add_target(sim_target(10001, 200));
    // Taken before the order is placed, so the time measured is at least as long as the manager's
    // own wait. Taken afterwards, it could come out under 200 ms for a reply that was on time.
    const auto placed = steady::now();
    const long long uid = m.place_order(10001, order("MKT", "BUY", 10));
    ASSERT_GT(uid, 0);
    m.poll();
    if (!h.lines.empty()) {
        ASSERT_GE(steady::now() - placed, 200ms) << "a reply came before its delay";
    }
    int polls_that_delivered = 0;
    while (h.lines.size() < 2) {
        const auto before = h.lines.size();
        m.poll();
        // Adds 1 for a poll that lengthened the list, however many lines it brought: status and
        // fill in one poll make 1, spread over two polls they would make 2.
        polls_that_delivered += h.lines.size() > before;
        std::this_thread::sleep_for(5ms);
        // Ends the test if a reply fails to come, where the loop alone would run on without end.
        ASSERT_LT(steady::now() - placed, 20s);
    }
    EXPECT_GE(steady::now() - placed, 200ms);
    EXPECT_EQ(polls_that_delivered, 1) << "status and fill are due together";
    EXPECT_EQ(h.lines, (std::vector<std::string>{"order 10001 Submitted", "fill 10001 SIM-" + std::to_string(uid)}));
    const auto& e = h.orders[0];
    EXPECT_EQ(e.uid, uid);
    // A simulated target numbers its own orders from 1, apart from the uid, which the manager
    // hands out.
    EXPECT_EQ(e.order_id, 1);
    // The status describes the order before its fill: all 10 remain and 0 are filled, although the
    // fill follows in the same poll. No second status reports the order as filled.
    EXPECT_EQ(e.remaining, 10);
    EXPECT_EQ(e.filled, 0);
    EXPECT_EQ(e.account, "SIM10001");
    EXPECT_EQ(e.origin.source_id, 42);
    EXPECT_EQ(e.origin.ticket, 7);
    EXPECT_EQ(e.origin.custom, R"({"k":2})");
    // The simulated status carries no symbol; the fill below does.
    EXPECT_TRUE(e.symbol.empty());
    const auto& x = h.fills[0];
    EXPECT_EQ(x.side, "BOT");
    EXPECT_EQ(x.shares, 10);
    // A simulated fill takes its price from the request, and this market order names neither a
    // limit nor an auxiliary price, so the price is 0.
    EXPECT_EQ(x.price, 0);
    EXPECT_EQ(x.symbol, "EURUSD");
    EXPECT_EQ(x.order_id, 1);
    EXPECT_FALSE(x.from_request);
    EXPECT_FALSE(x.versioned_id);
}

TEST(SimulatedTargets, OnlyMarketAndExitOrdersFill) {
    struct Case {
        zorbex::order_request request;
        bool fills;
        const char* side;
        double price;
    };
    // An order fills if its type is exactly "MKT" or its role is "exit"; "mkt" gets a status only.
    // The side is BOT for exactly "BUY" and SLD for anything else, so "buy" and an empty action
    // both give SLD. The price is the limit price of the LMT exit (1.5) and the auxiliary price of
    // the STP exit, whose limit price is 0 (2).
    const Case cases[] = {
        {order("LMT", "BUY", 1, 1.5), false, "", 0},
        {order("LMT", "BUY", 1, 1.5, 0, "exit"), true, "BOT", 1.5},
        {order("STP", "SELL", 1, 0, 2, "exit"), true, "SLD", 2},
        {order("STP", "SELL", 1, 0, 2, "stoploss"), false, "", 0},
        {order("MKT", "SELL", 1), true, "SLD", 0},
        {order("MKT", "buy", 1), true, "SLD", 0},
        {order("MKT", "", 1), true, "SLD", 0},
        {order("mkt", "BUY", 1), false, "", 0},
    };
    for (const auto& c : cases) {
        // A new manager and recorder for each case, so the counts below start from zero and no
        // reply of an earlier case is mixed in.
        target_manager m;
        TargetsHeard h;
        h.attach(m);
        m.add_target(sim_target(5, 0));
        ASSERT_GT(m.place_order(5, c.request), 0);
        ASSERT_TRUE(poll_until(m, h, c.fills ? 2 : 1));
        // The wait above ends as soon as the expected count is reached; one more poll gives an
        // unexpected fill or second status the chance to show.
        m.poll();
        EXPECT_EQ(h.orders.size(), 1u) << c.request.order_type << " " << c.request.role;
        ASSERT_EQ(h.fills.size(), c.fills ? 1u : 0u) << c.request.order_type << " " << c.request.role;
        if (c.fills) {
            EXPECT_EQ(h.fills[0].side, c.side);
            EXPECT_EQ(h.fills[0].price, c.price);
        }
    }
}

TEST(SimulatedTargets, OrderNumbersModifiesCancelsAndRemoval) {
    target_manager m;
    TargetsHeard h;
    h.attach(m);
    m.add_target(sim_target(7, 0, "Load"));
    // Limit orders without the exit role bring one status each and no fill, so the running totals
    // in this test rise by one for each order, change or cancel: 3 here, 5 after the modify and
    // the cancel.
    for (int i = 0; i < 3; ++i) ASSERT_GT(m.place_order(7, order("LMT", "BUY", 1, 1)), 0);
    ASSERT_TRUE(poll_until(m, h, 3));
    EXPECT_EQ(h.orders[1].order_id, 2);
    EXPECT_EQ(h.orders[2].order_id, 3);
    EXPECT_EQ(h.orders[2].account, "Load");
    EXPECT_EQ(m.modify_order(7, 123456, order("LMT", "BUY", 4, 2)), 0) << "also for a uid it never handed out";
    EXPECT_EQ(m.cancel_order(7, 123456), 0);
    ASSERT_TRUE(poll_until(m, h, 5));
    EXPECT_EQ(h.orders[3].status, "Submitted");
    EXPECT_EQ(h.orders[3].uid, 123456);
    // The uid was not handed out by this manager, so there is no order number to report and the
    // event says 0. The quantity and limit price come from the modify request itself.
    EXPECT_EQ(h.orders[3].order_id, 0);
    EXPECT_EQ(h.orders[3].remaining, 4);
    EXPECT_EQ(h.orders[3].lmt_price, 2);
    EXPECT_EQ(h.orders[4].status, "Cancelled");
    EXPECT_EQ(h.orders[4].remaining, 0);
    // A cancel is given by uid alone, without a request whose origin could be echoed, so the
    // custom text is empty.
    EXPECT_TRUE(h.orders[4].origin.custom.empty());

    m.add_target(sim_target(7, 0, "Load"));  // re-added: numbers start again
    ASSERT_GT(m.place_order(7, order("LMT", "BUY", 1, 1)), 0);
    ASSERT_TRUE(poll_until(m, h, 6));
    EXPECT_EQ(h.orders[5].order_id, 1);

    // pending replies die with their target; the other target's stay
    m.add_target(sim_target(8, 0));
    // Changes the delay of the targets already there. 150 ms leaves time to remove target 7 before
    // its reply falls due.
    m.set_sim_reply_delay(150);
    ASSERT_GT(m.place_order(7, order("LMT", "BUY", 1, 1)), 0);
    ASSERT_GT(m.place_order(8, order("LMT", "BUY", 1, 1)), 0);
    m.remove_sim_target(7);
    EXPECT_EQ(m.sim_target_count(), 1);
    ASSERT_TRUE(poll_until(m, h, 7));
    EXPECT_EQ(h.lines.back(), "order 8 Submitted");
    ASSERT_GT(m.place_order(8, order("LMT", "BUY", 1, 1)), 0);
    m.remove_all_sim_targets();
    EXPECT_EQ(m.sim_target_count(), 0);
    // Longer than the 150 ms delay, so a reply that outlived its target would be due at the poll
    // below.
    std::this_thread::sleep_for(200ms);
    m.poll();
    EXPECT_EQ(h.lines.size(), 7u) << "a reply of a removed target is never delivered";
    // With its target gone, an id is refused with -1 like one that was never added.
    EXPECT_EQ(m.place_order(8, order("LMT", "BUY", 1, 1)), -1);
}

TEST(SimulatedTargets, ANegativeDelayMakesEveryReplyDueAtTheNextPoll) {
    target_manager m;
    TargetsHeard h;
    h.attach(m);
    // A delay of a minute, so a reply seen right after placing can only be due to the shorter
    // delay set next.
    m.add_target(sim_target(1, 60000));
    m.set_sim_reply_delay(-5);
    ASSERT_GT(m.place_order(1, order("LMT", "BUY", 1, 1)), 0);
    m.poll();
    EXPECT_EQ(h.lines.size(), 1u);
    // The earlier call changed only the targets that existed then. This one keeps its 60 seconds,
    // so the count stays at 1 after the next poll.
    m.add_target(sim_target(2, 60000));  // added later: its own delay
    ASSERT_GT(m.place_order(2, order("LMT", "BUY", 1, 1)), 0);
    m.poll();
    EXPECT_EQ(h.lines.size(), 1u);
}

TEST(SimulatedTargets, AThrowingSubscriberCostsOnlyItsOwnReply) {
    ib_test::CoreLogCapture log;
    target_manager m;
    std::vector<std::string> fills;
    int orders = 0;
    m.on_order_status([&](const zorbex::order_event&) {
        // Only the first status throws. A market order has its status and its fill as two separate
        // replies, so losing the first must not cost the second.
        if (++orders == 1) throw std::runtime_error("boom");
    });
    m.on_execution([&](const zorbex::execution_event& x) { fills.push_back(x.exec_id); });
    m.add_target(sim_target(1, 0));
    const long long uid = m.place_order(1, order("MKT", "BUY", 1));
    // With no delay both replies are due at once, so this single poll meets the exception and
    // still has to go on to the fill.
    m.poll();
    EXPECT_EQ(fills, std::vector<std::string>{"SIM-" + std::to_string(uid)});
    EXPECT_TRUE(log.has("simulated reply of target 1: the subscriber threw: boom"));
}

TEST(TargetKinds, WithoutAUidEveryKindRefuses) {
    target_manager m;
    TargetsHeard h;
    h.attach(m);
    auto backend = std::make_shared<ScriptedBackend>();
    m.add_target(sim_target(10001, 0));
    ASSERT_TRUE(m.add_ext_target(2, backend));
    // From here on a uid must come from a block, and none has been given yet: both kinds of target
    // have to refuse with -1 before anything is queued or sent.
    m.set_uid_block_required(true);
    EXPECT_EQ(m.place_order(10001, order("MKT", "BUY", 1)), -1);
    EXPECT_EQ(m.place_order(2, order("MKT", "BUY", 1)), -1);
    EXPECT_EQ(backend->call_list(), std::vector<std::string>{"bind 2"}) << "the backend is not asked";
    m.poll();
    EXPECT_TRUE(h.lines.empty());
    // One block serves the whole manager: the simulated order takes 300 and the external one 301,
    // from the same counter.
    m.set_uid_block(300, 400, nullptr, 0, 0);
    EXPECT_EQ(m.place_order(10001, order("MKT", "BUY", 1)), 300);
    EXPECT_EQ(m.place_order(2, order("MKT", "BUY", 1)), 301);

    // a block that runs out and cannot be extended: refused the same way
    target_manager n;
    n.add_target(sim_target(1, 0));
    // The end of a block is exclusive, so 10 to 11 holds the single uid 10. The extension function
    // returns the end it was given, which adds nothing, and the second order is refused.
    n.set_uid_block(
        10, 11, [](long long end) { return end; }, 0, 0);
    EXPECT_EQ(n.place_order(1, order("LMT", "BUY", 1, 1)), 10);
    EXPECT_EQ(n.place_order(1, order("LMT", "BUY", 1, 1)), -1);
}

// ---- external --------------------------------------------------------------------------------------------------

TEST(ExternalTargets, TheBackendIsDrivenByTargetIdAndAnswersUnchanged) {
    // Declared before the manager and so destroyed after it: the log settings stay redirected for
    // the manager's whole life.
    ib_test::TargetLogs logs;
    target_manager m;
    auto backend = std::make_shared<ScriptedBackend>();
    ASSERT_TRUE(m.add_ext_target(2, backend));
    EXPECT_EQ(m.ext(2), backend);
    EXPECT_EQ(m.ext(3), nullptr);
    EXPECT_EQ(m.state(2), target_state::connecting);
    // The state is asked of the backend at each call, not remembered: changing the field is enough
    // for state() to give the new value.
    backend->reported_state = target_state::synced;
    EXPECT_EQ(m.state(2), target_state::synced);
    m.connect(2);
    const long long uid = m.place_order(2, order("LMT", "BUY", 1, 1));
    EXPECT_GT(uid, 0);
    EXPECT_EQ(m.modify_order(2, uid, order("LMT", "BUY", 1, 2)), 0);
    // An answer of 0 made place_order() return the uid; a negative answer is returned in its
    // place, unchanged.
    backend->answer = -4;
    EXPECT_EQ(m.place_order(2, order("MKT", "BUY", 1)), -4);
    EXPECT_EQ(m.cancel_order(2, uid), -4);
    EXPECT_EQ(m.flatten_ext(2), 1);
    // Contract details are an IB matter: an external target answers -1, and the callback fails the
    // test if it is called at all.
    EXPECT_EQ(m.request_contract_details(2, "EURUSD", "CASH", "", "", 0, [](auto...) { FAIL(); }), -1);
    m.disconnect(2);
    // The refused order still used up a uid: the backend saw it as uid + 1 before it answered -4.
    const std::string u = std::to_string(uid), next = std::to_string(uid + 1);
    EXPECT_EQ(backend->call_list(),
              (std::vector<std::string>{"bind 2", "connect", "place " + u + " LMT", "modify " + u,
                                        "place " + next + " MKT", "cancel " + u, "flatten", "disconnect"}));

    zorbex::target_cfg ib;
    ib.id = 1;
    ib.port = 1;
    m.add_target(ib);
    // Flattening through this call is for external targets only; an IB target and an unknown id
    // both give -1.
    EXPECT_EQ(m.flatten_ext(1), -1);
    EXPECT_EQ(m.flatten_ext(99), -1);
    m.disconnect_all();
    EXPECT_EQ(backend->call_list().back(), "disconnect");
}

TEST(TargetKinds, TheStatesOfManyTargetsAreEachAsItsStateAndTheCountAsTheList) {
    target_manager m;
    auto backend = std::make_shared<ScriptedBackend>();
    m.add_target(sim_target(10001, 0));
    ASSERT_TRUE(m.add_ext_target(2, backend));
    zorbex::target_cfg ib;
    ib.id = 1;
    ib.port = 1;
    m.add_target(ib);
    EXPECT_EQ(m.target_count(), m.target_ids().size());
    // The list mixes the three kinds with two unknown ids (99 and 0) and names target 2 twice.
    // Results go by position, so the output must be as long as the list and both places of target
    // 2 are filled.
    const std::vector<int> ids{2, 10001, 1, 99, 0, 2};
    // Starts as error, so that a place states() left unwritten stands out against what state()
    // returns for that id.
    std::vector<target_state> out(ids.size(), target_state::error);
    // Two rounds with different answers from the backend show that the list, too, is read anew at
    // each call.
    for (const target_state reported : {target_state::connecting, target_state::synced}) {
        backend->reported_state = reported;
        m.states(ids, out);
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(out[i], m.state(ids[i])) << "target " << ids[i];
    }
    EXPECT_EQ(out[0], target_state::synced);
    EXPECT_EQ(out[1], target_state::synced);
    EXPECT_EQ(out[3], target_state::disconnected);
    m.remove_target(10001);
    EXPECT_EQ(m.target_count(), 2u);
    m.states(ids, out);
    // Once removed, the target reads as disconnected, just as the unknown id 99 does.
    EXPECT_EQ(out[1], target_state::disconnected);
}

TEST(ExternalTargets, ReportsFromAnotherThreadArriveOnThePollingThreadInOrder) {
    auto backend = std::make_shared<ScriptedBackend>();
    std::thread::id poller;
    TargetsHeard h;
    {
        // The inner scope ends the manager before the last check; the recorder and the backend are
        // declared outside because they are still read after it.
        target_manager m;
        h.attach(m);
        ASSERT_TRUE(m.add_ext_target(2, backend));
        zorbex::ext_sink* sink = backend->bound();
        ASSERT_NE(sink, nullptr);
        std::thread reporter([sink] {
            zorbex::order_event e;
            e.target_id = 2;
            e.status = "Submitted";
            // The event is a local of the reporting thread, changed later to "Filled" and gone by
            // the time of the poll. That the list still shows "Submitted" first means the sink
            // must keep its own copy.
            sink->order(e);
            zorbex::execution_event x;
            x.target_id = 2;
            x.exec_id = "D1";
            sink->execution(x);
            sink->account({"OTHER", "NetLiquidation", 1, "USD"});  // delivered with the target's id all the same
            sink->position({"MT1", 0, "XAUUSD", "", "", 1, 1});
            sink->error({7, -1, -3, "refused"});  // another target's id: stamped with this one
            e.status = "Filled";
            sink->order(e);
        });
        // Joined before the first poll: all six reports are queued by then, and the handlers can
        // run only on the thread that polls.
        reporter.join();
        poller = std::this_thread::get_id();
        ASSERT_TRUE(poll_until(m, h, 6));
    }
    EXPECT_EQ(h.lines, (std::vector<std::string>{"order 2 Submitted", "fill 2 D1", "value 2 OTHER NetLiquidation",
                                                 "position 2 XAUUSD", "error 2 -3", "order 2 Filled"}));
    for (auto id : h.threads) EXPECT_EQ(id, poller);
    // The manager's end must unbind the backend, which outlives it here and would otherwise keep a
    // pointer to a sink that is gone.
    EXPECT_EQ(backend->call_list().back(), "bind 2 none") << "unbound when the manager goes";
}

// Every login of an account is told of every fill in it: a position report superseded by a later one of the same
// target, account and contract before the poll is not delivered; the newest is, at its own place among the reports.
TEST(ExternalTargets, OnlyTheNewestPositionOfAContractIsDeliveredPerPoll) {
    auto backend = std::make_shared<ScriptedBackend>();
    target_manager m;
    std::vector<std::string> heard;
    // Has its own handler because the account, contract id and quantity that tell these reports
    // apart are not in the lines of TargetsHeard.
    m.on_position([&](int id, const zorbex::position_row& p) {
        heard.push_back(std::to_string(id) + " " + p.account + " " + p.symbol + " " + std::to_string(p.con_id) + " " +
                        std::to_string(static_cast<int>(p.position)));
    });
    m.on_order_status([&](const zorbex::order_event& e) { heard.push_back("order " + e.status); });
    ASSERT_TRUE(m.add_ext_target(2, backend));
    zorbex::ext_sink* sink = backend->bound();
    ASSERT_NE(sink, nullptr);
    zorbex::order_event e;
    e.status = "Filled";
    // Superseded by the fifth report, which has the same account, symbol and contract id. The two
    // after the next differ from it in account or contract id and so count as other contracts.
    sink->position({"MT1", 0, "XAUUSD", "", "", 1, 1});
    sink->position({"MT1", 0, "EURUSD", "", "", 2, 1});
    sink->position({"MT2", 0, "XAUUSD", "", "", 5, 1});  // another account
    sink->position({"MT1", 7, "XAUUSD", "", "", 6, 1});  // another contract id
    sink->position({"MT1", 0, "XAUUSD", "", "", 3, 1});
    sink->order(e);
    m.poll();
    // Five positions go in and four come out: the XAUUSD report of 1 is dropped, and the one of 3
    // keeps its late place behind contract id 7 instead of moving up to where the first one stood.
    // The order report still comes last.
    EXPECT_EQ(heard, (std::vector<std::string>{"2 MT1 EURUSD 0 2", "2 MT2 XAUUSD 0 5", "2 MT1 XAUUSD 7 6",
                                               "2 MT1 XAUUSD 0 3", "order Filled"}));
    heard.clear();
    sink->position({"MT1", 0, "XAUUSD", "", "", 0, 0});  // a later poll hears it even though it is the same contract
    m.poll();
    EXPECT_EQ(heard, (std::vector<std::string>{"2 MT1 XAUUSD 0 0"}));
}

TEST(ExternalTargets, AddingIsRefusedForABadIdANullBackendOrAnIdInUse) {
    ib_test::TargetLogs logs;
    target_manager m;
    auto first = std::make_shared<ScriptedBackend>();
    auto other = std::make_shared<ScriptedBackend>();
    zorbex::target_cfg ib;
    ib.id = 1;
    ib.port = 1;
    m.add_target(ib);
    m.add_target(sim_target(10001, 0));
    ASSERT_TRUE(m.add_ext_target(2, first));
    // An external id must be above 0 and free among all three kinds, not only among the external
    // ones. The five other refusals below cover the negative id, the missing backend and the id
    // held by each kind.
    EXPECT_FALSE(m.add_ext_target(0, other));
    EXPECT_FALSE(m.add_ext_target(-1, other));
    EXPECT_FALSE(m.add_ext_target(3, nullptr));
    EXPECT_FALSE(m.add_ext_target(1, other));
    EXPECT_FALSE(m.add_ext_target(10001, other));
    EXPECT_FALSE(m.add_ext_target(2, other));
    EXPECT_TRUE(other->call_list().empty()) << "nothing bound";
    // The refused attempt on id 2 leaves the first backend in place and does not bind it again.
    EXPECT_EQ(m.ext(2), first);
    EXPECT_EQ(first->call_list(), std::vector<std::string>{"bind 2"});
    EXPECT_EQ(m.target_ids(), (std::vector<int>{1, 10001, 2}));
}

// A removed target of any kind leaves its id free: an external backend is unbound, and the id takes a target of
// another kind afterwards.
TEST(TargetKinds, ARemovedTargetLeavesItsIdToATargetAddedLater) {
    ib_test::TargetLogs logs;
    target_manager m;
    zorbex::target_cfg ib;
    ib.id = 1;
    ib.port = 1;
    m.add_target(ib);
    m.add_target(sim_target(10001, 0));
    auto first = std::make_shared<ScriptedBackend>();
    ASSERT_TRUE(m.add_ext_target(2, first));
    // Includes id 7, which was never added: removing an unknown id does nothing.
    for (int id : {1, 10001, 2, 7}) m.remove_target(id);
    EXPECT_TRUE(m.target_ids().empty());
    EXPECT_EQ(m.ext(2), nullptr);
    // Removal unbinds the backend exactly once and makes no disconnect() call on it.
    EXPECT_EQ(first->call_list(), (std::vector<std::string>{"bind 2", "bind 2 none"}));
    EXPECT_FALSE(m.is_ib(1));
    auto second = std::make_shared<ScriptedBackend>();
    EXPECT_TRUE(m.add_ext_target(1, second)) << "the IB target's id is free";
    EXPECT_TRUE(m.add_ext_target(2, second));
    EXPECT_EQ(m.target_ids(), (std::vector<int>{1, 2}));
}

TEST(TargetKinds, TargetIdsListIbThenSimulatedThenExternal) {
    ib_test::TargetLogs logs;
    target_manager m;
    // Added in falling order, as are the other kinds below, so the rising order within each kind
    // cannot come from the order of adding.
    for (int id : {3, 1}) {
        zorbex::target_cfg ib;
        ib.id = id;
        ib.port = 1;
        m.add_target(ib);
    }
    m.add_target(sim_target(10002, 0));
    m.add_target(sim_target(10001, 0));
    ASSERT_TRUE(m.add_ext_target(5, std::make_shared<ScriptedBackend>()));
    ASSERT_TRUE(m.add_ext_target(2, std::make_shared<ScriptedBackend>()));
    // Sorted within each kind, not over the whole list: the external ids 2 and 5 come after 10002.
    EXPECT_EQ(m.target_ids(), (std::vector<int>{1, 3, 10001, 10002, 2, 5}));
    EXPECT_EQ(m.state(10001), target_state::synced);
    // A simulated target has no connection to open or close: it is synced from the start and stays
    // so through both calls.
    m.connect(10001);
    m.disconnect(10001);
    EXPECT_EQ(m.state(10001), target_state::synced);
    EXPECT_EQ(m.request_contract_details(10001, "X", "", "", "", 0, [](auto...) { FAIL(); }), -1);
}

// ---- queries ---------------------------------------------------------------------------------------------------

TEST(TargetQueries, SimulatedAndExternalTargetsAnswerFromTheirOwnKind) {
    target_manager m;
    auto backend = std::make_shared<ScriptedBackend>();
    m.add_target(sim_target(10001, 0, "Sim A"));
    ASSERT_TRUE(m.add_ext_target(2, backend));

    // A simulated target reports a fixed net liquidation of one million, but it is not backed by
    // any account value row, so asking for the same tag through account_value() gives 0.
    EXPECT_EQ(m.net_liquidation(10001), 1000000.0);
    EXPECT_TRUE(m.account_values(10001).empty());
    EXPECT_TRUE(m.positions(10001).empty());
    EXPECT_TRUE(m.open_orders(10001).empty());
    // The name serves as the one account of a simulated target here, while managed_accounts()
    // stays empty for it. An external target gives its backend's accounts to both queries.
    EXPECT_EQ(m.target_accounts(10001), std::vector<std::string>{"Sim A"});
    EXPECT_TRUE(m.managed_accounts(10001).empty());
    EXPECT_EQ(m.account_value(10001, "NetLiquidation", ""), 0);

    EXPECT_EQ(m.net_liquidation(2), 500);
    EXPECT_EQ(m.net_liquidation_all(), 500) << "simulated targets are not counted";
    EXPECT_EQ(m.account_values(2).size(), 2u);
    EXPECT_EQ(m.positions(2)[0].symbol, "XAUUSD");
    EXPECT_EQ(m.open_orders(2)[0].lmt_price, 1.25) << "an external target's orders as its backend gives them";
    EXPECT_EQ(m.target_accounts(2), std::vector<std::string>{"MT1"});
    EXPECT_EQ(m.managed_accounts(2), std::vector<std::string>{"MT1"});
    // one account under two currency labels counts once: the first value in order
    EXPECT_EQ(m.account_value(2, "NetLiquidation", ""), 500);
    EXPECT_EQ(m.account_value(2, "NetLiquidation", "MT1"), 500);
    EXPECT_EQ(m.account_value(2, "NetLiquidation", "MT2"), 0);
    EXPECT_EQ(m.account_value(2, "Cash", ""), 0);

    // The FA, currency rate and PnL calls belong to IB targets. A simulated, an external and an
    // unknown id must all get the same empty answers, and the two PnL requests must simply have no
    // effect.
    for (int id : {10001, 2, 99}) {
        EXPECT_FALSE(m.is_fa(id));
        EXPECT_TRUE(m.fa_groups(id).empty());
        EXPECT_TRUE(m.fa_raw_xml(id).empty());
        EXPECT_TRUE(m.active_group(id).empty());
        EXPECT_TRUE(m.summary_group(id).empty());
        EXPECT_TRUE(m.fa_group_accounts(id, "All").empty());
        EXPECT_EQ(m.fx_rate_to_base(id, "EUR"), 0);
        m.request_pnl(id, "MT1", 1);
        m.cancel_pnl(id, "MT1", 1);
        // Starting from 5 and true makes it visible what the call touches: the three amounts
        // become 0 while the flag keeps its value. A caller must therefore go by the returned
        // false, not by the flag.
        double u = 5, r = 5, v = 5;
        bool received = true;
        EXPECT_FALSE(m.position_pnl(id, "MT1", 1, u, r, v, received));
        EXPECT_EQ(u + r + v, 0) << "zeroed first";
        EXPECT_TRUE(received) << "left as the caller set it";
    }
    EXPECT_EQ(m.net_liquidation(99), 0);
    EXPECT_TRUE(m.account_values(99).empty());
    EXPECT_TRUE(m.target_accounts(99).empty());
}
