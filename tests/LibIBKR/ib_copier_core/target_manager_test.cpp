// The target manager without a broker: delivery of queued reports and states, a throwing subscriber, the code
// table, the uid allocator, the contract and order built from a request, and ids that name no target.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/ib_copier_core/ib_msg_codes.h"
#include "LibIBKR/ib_copier_core/target_manager_impl.h"
#include "LibIBKR/ib_copier_core/target_wire.h"
#include "log_capture.h"

using rororudu::CopierState;
using zorbex::target_manager;
using zorbex::target_state;

namespace {

// Fills in just the id, the text and the reference; a test that needs more sets it on the returned
// record. With no reference there is no uid or origin to decode.
rororudu::OrderStatusInfo status(int order_id, const std::string& text, const std::string& ref = "") {
    rororudu::OrderStatusInfo o;
    o.order_id = order_id;
    o.status = text;
    o.order_ref = ref;
    return o;
}

// What the subscribers were handed, in the order of delivery. The target id is not kept, so this
// suits tests that report for one target.
struct Delivered {
    std::vector<target_state> states;
    std::vector<std::string> orders;
};

// Both subscribers hold a reference to d, so d must be alive at every poll of m that has something
// to deliver.
void listen(target_manager::impl& m, Delivered& d) {
    m.state_sub = [&d](int, target_state s) { d.states.push_back(s); };
    m.order_sub = [&d](const zorbex::order_event& e) { d.orders.push_back(e.status); };
}

}  // namespace

// Each report is compared with the state last delivered for that target, not with all states seen
// so far: in the second row syncing comes twice because synced lies between.
TEST(TargetDelivery, AStateIsDeliveredOnlyWhenItChanged) {
    struct Case {
        std::vector<CopierState> reported;
        std::vector<target_state> delivered;
    };
    // In the last row seven reports give five deliveries: CONNECTING, AWAIT_NEXT_VALID_ID and
    // OPENING_CHANNELS all map to connecting, so two of them add nothing. STOPPED maps to
    // disconnected just as IDLE does, yet is delivered again because other states came between.
    const Case cases[] = {
        {{CopierState::READY, CopierState::READY}, {target_state::syncing}},
        {{CopierState::READY, CopierState::SYNCED, CopierState::READY},
         {target_state::syncing, target_state::synced, target_state::syncing}},
        // the first state is always delivered, also "disconnected"; the five bring-up steps are one state
        {{CopierState::IDLE, CopierState::CONNECTING, CopierState::AWAIT_NEXT_VALID_ID, CopierState::OPENING_CHANNELS,
          CopierState::RECONNECT_WAIT, CopierState::ERROR, CopierState::STOPPED},
         {target_state::disconnected, target_state::connecting, target_state::reconnecting, target_state::error,
          target_state::disconnected}},
    };
    for (const auto& c : cases) {
        // A new manager for each row, since it remembers the last state of a target. With a shared
        // one the first row would leave target 7 at syncing, and the READY that opens the second
        // row would be swallowed.
        target_manager::impl m;
        Delivered d;
        listen(m, d);
        for (auto s : c.reported) m.report_state(7, s);
        EXPECT_TRUE(d.states.empty()) << "nothing is delivered before the poll";
        m.poll();
        EXPECT_EQ(d.states, c.delivered);
    }
}

// One last state shared by all targets would lose the first report of target 2, because target 1
// had just become synced too. The repeated report of target 1 must still be dropped, although one
// of target 2 came after its first.
TEST(TargetDelivery, StatesOfTwoTargetsAreComparedApart) {
    target_manager::impl m;
    std::vector<std::pair<int, target_state>> got;
    m.state_sub = [&](int id, target_state s) { got.emplace_back(id, s); };
    m.report_state(1, CopierState::SYNCED);
    m.report_state(2, CopierState::SYNCED);
    m.report_state(1, CopierState::SYNCED);
    m.poll();
    EXPECT_EQ(got, (std::vector<std::pair<int, target_state>>{{1, target_state::synced}, {2, target_state::synced}}));
}

// A poll delivers what was queued when it began. A subscriber that answers a report with a report
// therefore cannot keep one poll running without end, and its nested call must return while the
// poll is still under way.
TEST(TargetDelivery, AReportQueuedByASubscriberArrivesAtTheNextPoll) {
    target_manager::impl m;
    std::vector<std::string> got;
    m.order_sub = [&](const zorbex::order_event& e) {
        got.push_back(e.status);
        // Only "Submitted" queues a follow-up; if "Filled" did so as well, each further poll would
        // find a new record.
        if (e.status == "Submitted") m.report_order(1, status(2, "Filled"));
    };
    m.report_order(1, status(1, "Submitted"));
    m.poll();
    EXPECT_EQ(got, std::vector<std::string>{"Submitted"});
    m.poll();
    EXPECT_EQ(got, (std::vector<std::string>{"Submitted", "Filled"}));
}

// The throwing records stand between good ones and between records of other kinds, so a poll that
// gave up at the first exception would lose the execution, the state and the last order status.
TEST(TargetDelivery, ASubscriberThatThrowsCostsOnlyItsOwnRecord) {
    ib_test::CoreLogCapture log;
    target_manager::impl m;
    std::vector<std::string> orders;
    std::vector<std::string> fills;
    std::vector<target_state> states;
    m.order_sub = [&](const zorbex::order_event& e) {
        if (e.status == "boom") throw std::runtime_error("subscriber failed");
        // An int has no what(), so a handler for std::exception alone would let this one escape
        // from poll.
        if (e.status == "odd") throw 42;
        orders.push_back(e.status);
    };
    m.execution_sub = [&](const zorbex::execution_event& e) { fills.push_back(e.exec_id); };
    m.state_sub = [&](int, target_state s) { states.push_back(s); };
    rororudu::ExecutionInfo x;
    x.exec_id = "E1";
    m.report_order(3, status(1, "Submitted"));
    m.report_order(3, status(1, "boom"));
    m.report_execution(3, x);
    m.report_order(3, status(1, "odd"));
    m.report_state(3, CopierState::SYNCED);
    m.report_order(3, status(1, "Filled"));
    m.poll();
    EXPECT_EQ(orders, (std::vector<std::string>{"Submitted", "Filled"}));
    EXPECT_EQ(fills, std::vector<std::string>{"E1"});
    EXPECT_EQ(states, std::vector<target_state>{target_state::synced});
    // The two log texts part right after "threw": the first goes on with the exception's message,
    // the second has none to show. Each count therefore matches one of the two throws.
    EXPECT_EQ(log.count("order status of target 3: the subscriber threw: subscriber failed"), 1);
    EXPECT_EQ(log.count("order status of target 3: the subscriber threw - going on"), 1);
}

// Sends one record of each kind, apart from states, through the queue and checks that the target
// id and the fields arrive.
TEST(TargetDelivery, ReportsCarryTheTargetAndTheOriginOfTheirReference) {
    target_manager::impl m;
    std::vector<zorbex::order_event> orders;
    std::vector<zorbex::execution_event> fills;
    std::vector<std::pair<int, zorbex::acct_value>> values;
    std::vector<std::pair<int, zorbex::position_row>> positions;
    std::vector<zorbex::error_event> errors;
    m.order_sub = [&](const zorbex::order_event& e) { orders.push_back(e); };
    m.execution_sub = [&](const zorbex::execution_event& e) { fills.push_back(e); };
    m.value_sub = [&](int id, const zorbex::acct_value& v) { values.emplace_back(id, v); };
    m.position_sub = [&](int id, const zorbex::position_row& p) { positions.emplace_back(id, p); };
    m.error_sub = [&](const zorbex::error_event& e) { errors.push_back(e); };
    // The keys map to the event like this: u is the uid, s the source_id, t the ticket, p the
    // position_id, r the role, and c the custom object, which is handed on as JSON text.
    const std::string ref = R"({"v":1,"u":77,"s":-5,"t":9,"p":11,"r":"stoploss","c":{"k":3}})";
    auto o = status(12, "Submitted", ref);
    o.perm_id = 555;
    o.symbol = "ESZ5";
    o.lmt_price = 1.5;
    m.report_order(4, o);
    rororudu::ExecutionInfo x;
    x.exec_id = "X";
    // A reference that cannot be decoded must not cost the execution: it is still delivered, with
    // uid 0 and an empty origin.
    x.order_ref = "not json";
    x.side = "SLD";
    m.report_execution(4, x);
    m.report_value(4, {"DU1", "NetLiquidation", 12.5, "USD"});
    m.report_position(4, {"DU1", "model", 42, "AAPL", "STK", "USD", -3, 150});
    m.report_error(4, {rororudu::ChannelRole::ORDER, 12, 201, "Order rejected", "adv"});
    m.poll();
    ASSERT_EQ(orders.size(), 1u);
    const auto& e = orders[0];
    EXPECT_EQ(e.target_id, 4);
    EXPECT_EQ(e.uid, 77);
    EXPECT_EQ(e.origin.source_id, -5);
    EXPECT_EQ(e.origin.ticket, 9);
    EXPECT_EQ(e.origin.position_id, 11);
    EXPECT_EQ(e.origin.role, "stoploss");
    EXPECT_EQ(e.origin.custom, R"({"k":3})");
    EXPECT_EQ(e.order_id, 12);
    EXPECT_EQ(e.perm_id, 555);
    EXPECT_EQ(e.symbol, "ESZ5");
    EXPECT_EQ(e.lmt_price, 1.5);
    // The raw reference travels along unchanged beside the fields decoded from it.
    EXPECT_EQ(e.order_ref, ref);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].uid, 0);
    EXPECT_EQ(fills[0].origin.source_id, 0);
    EXPECT_EQ(fills[0].side, "SLD");
    EXPECT_TRUE(fills[0].versioned_id);  // TWS corrects an execution under a newer version of its id
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, 4);
    EXPECT_EQ(values[0].second.value, 12.5);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].second.con_id, 42);
    EXPECT_EQ(positions[0].second.position, -3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].target_id, 4);
    EXPECT_EQ(errors[0].id, 12);
    EXPECT_EQ(errors[0].code, 201);
}

// The poll takes the record off the queue even though nobody listens, so a subscriber set
// afterwards never gets it. Subscribers have to be in place before the poll that should reach
// them.
TEST(TargetDelivery, ARecordWithoutASubscriberIsDropped) {
    target_manager::impl m;
    m.report_order(1, status(1, "Submitted"));
    m.poll();
    std::vector<std::string> got;
    m.order_sub = [&](const zorbex::order_event& e) { got.push_back(e.status); };
    m.poll();
    EXPECT_TRUE(got.empty());
}

TEST(TargetRecords, DefaultsAndTexts) {
    zorbex::order_request r;
    EXPECT_EQ(r.tif, "GTC");
    EXPECT_TRUE(r.transmit);
    EXPECT_EQ(r.quantity, 0);
    EXPECT_TRUE(r.custom.empty());
    zorbex::target_cfg cfg;
    EXPECT_EQ(cfg.port, 7497);
    EXPECT_EQ(cfg.client_id, 100);
    EXPECT_TRUE(cfg.use_fa);
    EXPECT_STREQ(zorbex::to_string(target_state::synced), "synced");
    // The valid values run from 0 to 5, so 6 and -1 are the first ones outside on either side;
    // they must give a text and not index past the names.
    EXPECT_STREQ(zorbex::to_string(static_cast<target_state>(6)), "?");
    EXPECT_STREQ(zorbex::to_string(static_cast<target_state>(-1)), "?");
    EXPECT_STREQ(zorbex::place_error_text(0), "OK");
    // A placement returns either a positive uid or a negative error, so every positive value reads
    // as OK. The number needs 64 bits: cut to 32 it would become -1097262572 and read as an error.
    EXPECT_STREQ(zorbex::place_error_text(123456789012LL), "OK");
    EXPECT_STREQ(zorbex::place_error_text(-1), "MISSING_ACTION");
    EXPECT_STREQ(zorbex::place_error_text(-11), "NO_UID");
    EXPECT_STREQ(zorbex::place_error_text(-21), "NOT_MODIFIABLE");
    // -15 is a gap between the known errors and -22 lies just below the last one; both get the
    // fallback text.
    EXPECT_STREQ(zorbex::place_error_text(-15), "?");
    EXPECT_STREQ(zorbex::place_error_text(-22), "?");
}

// Codes the table does not hold need a class too: 99, -1 and 10348 lie outside its span and come
// out as 2. The pair 2199 and 2200 marks the upper edge of the 2100 block, where the class goes
// from 1 to 2.
TEST(TwsCodes, ClassesOfTheTable) {
    const std::pair<int, int> classes[] = {{2150, 1}, {2300, 2}, {2104, 0}, {99, 2},    {1102, 0},  {1101, 1},
                                           {201, 2},  {202, 0},  {399, 1},  {504, 2},   {10147, 0}, {2100, 1},
                                           {2199, 1}, {2200, 2}, {-1, 2},   {10347, 0}, {10348, 2}};
    for (auto [code, cls] : classes) EXPECT_EQ(target_manager::classify(code), cls) << code;
    // A notice is a code of class 0; class 1 (1101, 2150) and class 2 (99) are not.
    EXPECT_TRUE(target_manager::is_notice(1102));
    EXPECT_TRUE(target_manager::is_notice(2104));
    EXPECT_FALSE(target_manager::is_notice(1101));
    EXPECT_FALSE(target_manager::is_notice(2150));
    EXPECT_FALSE(target_manager::is_notice(99));
}

// Guards the table against a slip while editing. A row that is added, removed or given another
// class changes the counts below, which then have to be changed with it; together they make 464
// rows.
TEST(TwsCodes, TheTableIsWhole) {
    const auto& t = ibapi::ib_msg_detail::k_codes;
    int counts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < t.size(); ++i) {
        // An ASSERT, because the class is the index into counts on the next line and a value
        // outside 0 to 2 would write past the array.
        ASSERT_TRUE(t[i].cls >= 0 && t[i].cls <= 2) << t[i].code;
        ++counts[t[i].cls];
        ASSERT_TRUE(t[i].text && *t[i].text) << t[i].code;
        if (i > 0) {
            // Strictly rising, so the order holds and no code can appear twice.
            ASSERT_LT(t[i - 1].code, t[i].code);
        }
        if (t[i].code >= 2100 && t[i].code <= 2199) {
            // Keeps the whole 2100 to 2199 block free of class 2, in line with what classify gives
            // for 2150 and 2199.
            EXPECT_NE(t[i].cls, 2) << t[i].code;
        }
    }
    EXPECT_EQ(counts[0], 26);
    EXPECT_EQ(counts[1], 83);
    EXPECT_EQ(counts[2], 355);
    EXPECT_EQ(t.front().code, 100);
    EXPECT_EQ(t.back().code, 10347);
    const std::pair<int, const char*> quoted[] = {
        {100, "Max rate of messages per second has been exceeded."},
        {103, "Duplicate order ID."},
        {110, "The price does not conform to the minimum price variation for this contract."},
        {161, "Cancel attempted when order is not in a cancellable state. Order permId ="},
        {201, "Order rejected - Reason:"},
        {202, "Order cancelled - Reason:"},
        {326, "Unable to connect as the client id is already in use. Retry with a unique client id."},
        {399, "Order message error"},
        {504, "Not connected."},
        {1100, "Connectivity between IB and the TWS has been lost."},
        {1101, "Connectivity between IB and TWS has been restored- data lost.*"},
        {1102, "Connectivity between IB and TWS has been restored- data maintained."},
        {2100, "New account data requested from TWS. API client has been unsubscribed from account data."},
        {2104, "Market data farm connection is OK"},
        {2158, "Sec-def data farm connection is OK"},
        {10147, "Order to be canceled was not found."},
    };
    for (auto [code, text] : quoted) {
        const auto* row = ibapi::ib_msg_detail::find(code);
        // Has to stop the test on a missing row, as the next line dereferences it.
        ASSERT_NE(row, nullptr) << code;
        EXPECT_STREQ(row->text, text);
    }
    // 108 is a gap inside the table's span and 99 lies before its first code: a lookup must return
    // null for both and not a neighbouring row.
    EXPECT_EQ(ibapi::ib_msg_detail::find(108), nullptr);
    EXPECT_EQ(ibapi::ib_msg_detail::find(99), nullptr);
}

// ---- uids ------------------------------------------------------------------------------------------------------

TEST(Uids, TheAllocatorExtendsItsBlockWithinTheRange) {
    // A block runs from next up to but not including block_end, which is also the value handed to
    // the reserve callback. A range_end of 0 sets no limit.
    struct Case {
        const char* name;
        long long next, block_end, range_end;
        long long reserve_answer;  // what the reserve callback returns
        std::vector<long long> takes;
        std::vector<long long> reserve_calls;
    };
    // First row: 199 is the last uid of its block, then the callback gets 200 and answers 300, so
    // 200 and 201 follow. An answer of 200 adds nothing: that take returns 0, and the next one
    // asks again. Where the block ends at the range end, 1000, the callback is not called at all.
    const Case cases[] = {
        {"extended once", 199, 200, 0, 300, {199, 200, 201}, {200}},
        {"no further block", 199, 200, 0, 200, {199, 0, 0}, {200, 200}},
        {"range end reached", 999, 1000, 1000, 2000, {999, 0, 0}, {}},
        {"reserve refused by throwing", 5, 6, 0, -1, {5, 0}, {6}},
    };
    for (const auto& c : cases) {
        rororudu::UidAllocator a;
        std::vector<long long> calls;
        const long long answer = c.reserve_answer;
        a.set_block(
            c.next, c.block_end,
            [&calls, answer](long long end) -> long long {
                // Noted before the throw, so a failed reservation is counted as a call too. The
                // exception must not leave take, which returns 0 instead.
                calls.push_back(end);
                if (answer < 0) throw std::runtime_error("database gone");
                return answer;
            },
            0, c.range_end);
        std::vector<long long> got;
        for (std::size_t i = 0; i < c.takes.size(); ++i) got.push_back(a.take());
        EXPECT_EQ(got, c.takes) << c.name;
        EXPECT_EQ(calls, c.reserve_calls) << c.name;
    }
}

// The block after this one is reserved on the allocator's own thread once half of this one is handed out: a
// reservation that hangs on the database holds up no take before the block's end, and the takes after it run on
// into the new block without reserving again.
TEST(Uids, TheNextBlockIsReservedAheadWithoutHoldingUpATake) {
    rororudu::UidAllocator a;
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m, like calls and callers, because the callback touches all three on another
    // thread.
    bool release = false;
    std::vector<long long> calls;
    std::vector<std::thread::id> callers;
    a.set_block(
        1000, 1100,
        [&](long long end) -> long long {
            std::unique_lock lk(m);
            calls.push_back(end);
            callers.push_back(std::this_thread::get_id());
            // Wakes the test, which waits below until the reservation has begun. The wait on the
            // next line gives m up again, so the test can look at calls while the callback hangs.
            cv.notify_all();
            cv.wait(lk, [&] { return release; });
            return end + 100;
        },
        0, 0);
    std::vector<long long> got;
    for (int i = 0; i < 60; ++i) got.push_back(a.take());  // past half-way: the reservation starts
    {
        std::unique_lock lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return !calls.empty(); }));
    }
    // The reservation hangs; the rest of the block is still handed out.
    auto rest = std::async(std::launch::async, [&a] {
        std::vector<long long> out;
        // 60 and 40 takes use up exactly the 100 uids from 1000 to 1099, so none of them needs the
        // block still being reserved.
        for (int i = 0; i < 40; ++i) out.push_back(a.take());
        return out;
    });
    const bool took = rest.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        // Released before anything waits for the takes: a take held up would otherwise never return.
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(took) << "a take before the block's end waited for the reservation";
    for (long long uid : rest.get()) got.push_back(uid);
    // The end moves only after the callback has returned on the other thread, so it is awaited
    // here, for about a second at most. Taking on at once could reach the old end before the new
    // block is in.
    for (int i = 0; i < 200 && a.block_end.load() == 1100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(a.block_end.load(), 1200);
    for (int i = 0; i < 20; ++i) got.push_back(a.take());
    // 60, 40 and 20 takes make 120 uids, 1000 to 1119, with no gap or repeat where the blocks meet
    // at 1100.
    std::vector<long long> want(120);
    std::iota(want.begin(), want.end(), 1000);
    EXPECT_EQ(got, want);
    std::lock_guard lk(m);
    EXPECT_EQ(calls, std::vector<long long>{1100}) << "reserved once, ahead, and not again at the old end";
    ASSERT_EQ(callers.size(), 1u);
    // The reservation had already begun before the second batch of takes was started, so this
    // thread is the one it has to differ from.
    EXPECT_NE(callers[0], std::this_thread::get_id());
}

// Seeding names a uid as already used: after 5000 the next is 5001, and a later, lower seed
// changes nothing.
TEST(Uids, ATakenUidIsNeverLowered) {
    target_manager m;
    m.seed_uid_at_least(5000);
    EXPECT_EQ(m.peek_uid(), 5001);
    m.seed_uid_at_least(50);
    EXPECT_EQ(m.peek_uid(), 5001);
    // A block that starts at 0 or below, or that is empty (100 to 100), is refused and leaves the
    // counter as it was.
    m.set_uid_block(0, 100, nullptr, 0, 0);
    m.set_uid_block(100, 100, nullptr, 0, 0);
    m.set_uid_block(-5, 100, nullptr, 0, 0);
    EXPECT_EQ(m.peek_uid(), 5001);
    m.set_uid_block(200, 300, nullptr, 0, 0);  // below what was handed out: next stays
    EXPECT_EQ(m.peek_uid(), 5001);

    // n is 2^32, so no uid of this range fits into 32 bits. The seeds 12, below the range, and
    // 2n-1, the range end itself, are ignored; n+50 lies inside and moves the next uid to n+51.
    const long long n = 4294967296LL;
    target_manager r;
    r.set_uid_block(n + 1, n + 101, nullptr, n, 2 * n - 1);
    EXPECT_EQ(r.peek_uid(), n + 1);
    r.seed_uid_at_least(12);
    r.seed_uid_at_least(2 * n - 1);
    EXPECT_EQ(r.peek_uid(), n + 1);
    r.seed_uid_at_least(n + 50);
    EXPECT_EQ(r.peek_uid(), n + 51);
}

TEST(Uids, WhileABlockIsRequiredNoneIsHandedOutUntilOneIsInstalled) {
    rororudu::UidAllocator a;
    a.block_required = true;
    EXPECT_EQ(a.take(), 0);
    EXPECT_EQ(a.take(), 0);
    EXPECT_EQ(a.next_uid.load(), 1) << "a refused take spends nothing";
    // Installing a block is enough to end the refusals; block_required stays set, and the uids
    // start at the block's first one.
    a.set_block(1000, 1100, nullptr, 0, 0);
    EXPECT_EQ(a.take(), 1000);
    EXPECT_EQ(a.take(), 1001);
    a.block_required = false;
    rororudu::UidAllocator open;
    EXPECT_EQ(open.take(), 1);  // unset: counted from 1 as ever
}

// ---- request to TWS --------------------------------------------------------------------------------------------

namespace {

// Both parts start from their defaults at every build, so a field the request does not set shows
// up in the checks as the default.
struct Built {
    tws::Contract contract;
    tws::Order order;
};

Built build(const zorbex::order_request& r) {
    Built b;
    zorbex::build_contract_order(r, b.contract, b.order);
    return b;
}

// Both prices are set whatever the type, and to different values, so a test sees which of them the
// type lets through and whether they were swapped.
zorbex::order_request request(const std::string& type, double lmt = 10, double aux = 9) {
    zorbex::order_request r;
    r.symbol = "AAPL";
    r.sec_type = "STK";
    r.exchange = "SMART";
    r.currency = "USD";
    r.action = "BUY";
    r.quantity = 5;
    r.order_type = type;
    r.lmt_price = lmt;
    r.aux_price = aux;
    return r;
}

}  // namespace

// The type is matched letter by letter: "stp" and "LMT " with its trailing space match none, so
// both prices stay at UNSET_DOUBLE, the TWS API's mark for a price not given. The type text itself
// is passed on as it came.
TEST(RequestToTws, PricesFollowTheExactOrderType) {
    struct Case {
        const char* type;
        bool lmt, aux;
    };
    const Case cases[] = {{"MKT", false, false},   {"LMT", true, false},  {"STP", false, true},
                          {"STP LMT", true, true}, {"stp", false, false}, {"LMT ", false, false}};
    for (const auto& c : cases) {
        auto b = build(request(c.type));
        EXPECT_EQ(b.order.lmtPrice, c.lmt ? 10 : tws::UNSET_DOUBLE) << c.type;
        EXPECT_EQ(b.order.auxPrice, c.aux ? 9 : tws::UNSET_DOUBLE) << c.type;
        EXPECT_EQ(b.order.orderType, c.type);
    }
}

// One request goes through three builds and keeps its earlier settings, so each stage shows what
// the newly set fields change.
TEST(RequestToTws, ContractOrderAndOptionalFields) {
    auto r = request("MKT");
    auto b = build(r);
    EXPECT_EQ(b.contract.conId, 0);
    EXPECT_EQ(b.contract.symbol, "AAPL");
    EXPECT_EQ(b.contract.secType, "STK");
    EXPECT_EQ(b.contract.currency, "USD");
    EXPECT_EQ(b.order.action, "BUY");
    EXPECT_EQ(b.order.totalQuantity.value(), 5);
    EXPECT_EQ(b.order.tif, "GTC");
    EXPECT_TRUE(b.order.transmit);
    EXPECT_TRUE(b.order.orderRef.empty()) << "no origin, no reference";
    EXPECT_TRUE(b.order.ocaGroup.empty());
    EXPECT_EQ(b.order.displaySize, 0);
    EXPECT_FALSE(b.order.algoParams);

    // With a con_id the contract is named by that id and the exchange alone; symbol, type and
    // currency are left out although the request still has them.
    r.con_id = 265598;
    // An empty tif falls back to GTC, and the negative display size below is not passed on.
    r.tif = "";
    r.transmit = false;
    r.outside_rth = r.hidden = r.all_or_none = true;
    r.oca_type = 3;  // without a group: left alone
    r.display_size = -5;
    r.account = "DU1";
    r.fa_group = "G";
    r.fa_method = "NetLiq";
    r.fa_percentage = "50";
    r.algo_strategy = "Adaptive";
    r.algo_id = "a1";
    r.algo_params = {{"adaptivePriority", "Normal"}, {"x", "y"}};
    b = build(r);
    EXPECT_EQ(b.contract.conId, 265598);
    EXPECT_EQ(b.contract.exchange, "SMART");
    EXPECT_TRUE(b.contract.symbol.empty());
    EXPECT_TRUE(b.contract.secType.empty());
    EXPECT_TRUE(b.contract.currency.empty());
    EXPECT_EQ(b.order.tif, "GTC");
    EXPECT_FALSE(b.order.transmit);
    EXPECT_TRUE(b.order.outsideRth && b.order.hidden && b.order.allOrNone);
    EXPECT_EQ(b.order.ocaType, 0);
    EXPECT_EQ(b.order.displaySize, 0);
    EXPECT_EQ(b.order.account, "DU1");
    EXPECT_EQ(b.order.faGroup, "G");
    EXPECT_EQ(b.order.faMethod, "NetLiq");
    EXPECT_EQ(b.order.faPercentage, "50");
    EXPECT_EQ(b.order.algoStrategy, "Adaptive");
    EXPECT_EQ(b.order.algoId, "a1");
    // Asserted before use, since the list is a pointer that stays null when the request has no
    // parameters.
    ASSERT_TRUE(b.order.algoParams);
    ASSERT_EQ(b.order.algoParams->size(), 2u);
    EXPECT_EQ((*b.order.algoParams)[1]->tag, "x");
    EXPECT_EQ((*b.order.algoParams)[1]->value, "y");

    // The oca_type of 3 left from the stage before now takes effect, because there is a group it
    // applies to.
    r.oca_group = "OCA1";
    r.display_size = 7;
    r.tif = "DAY";
    b = build(r);
    EXPECT_EQ(b.order.ocaGroup, "OCA1");
    EXPECT_EQ(b.order.ocaType, 3);
    EXPECT_EQ(b.order.displaySize, 7);
    EXPECT_EQ(b.order.tif, "DAY");
}

TEST(RequestToTws, TheReferenceCarriesTheOriginAndOnlyAWellFormedCustomObject) {
    ib_test::CoreLogCapture log;
    struct Case {
        long long source, ticket, position;
        const char* role;
        const char* custom;
        const char* ref;
    };
    // The ticket is written even when it is 0, while a zero source or position and an empty role
    // are left out. A custom text is enough for a reference to be made, even if the text itself is
    // then dropped, as the "abc" row shows. A good one is written compactly, without its spaces.
    const Case cases[] = {
        {-7, 12, 34, "exit", R"({ "k" : 3 })", R"({"v":1,"s":-7,"t":12,"p":34,"r":"exit","c":{"k":3}})"},
        {0, 0, 0, "", "abc", R"({"v":1,"t":0})"},
        {0, 5, 0, "", "{bad", R"({"v":1,"t":5})"},
        {0, 5, 0, "", R"({"k":1} {"k":2})", R"({"v":1,"t":5})"},
        {0, 5, 0, "", "[1]", R"({"v":1,"t":5})"},
        {0, 0, 0, "stoploss", "", R"({"v":1,"t":0,"r":"stoploss"})"},
        {1, 0, 0, "Exit", "", R"({"v":1,"s":1,"t":0})"},  // a role it does not know: none
    };
    for (const auto& c : cases) {
        auto r = request("LMT");
        r.source_id = c.source;
        r.ticket = c.ticket;
        r.position_id = c.position;
        r.role = c.role;
        r.custom = c.custom;
        EXPECT_EQ(build(r).order.orderRef, c.ref) << c.custom;
    }
    // The four are "abc", "{bad", the two objects in a row and the array. An empty custom text and
    // the unknown role "Exit" do not log this line.
    EXPECT_EQ(log.count("is not one JSON object - left out of the reference"), 4);
}

TEST(RequestToTws, DecodingAReferenceThatIsNotTheCopiersLeavesTheRecord) {
    // The last text names a uid but has a trailing comma, which JSON does not allow: nothing may
    // be taken from a text that fails as a whole.
    for (const char* text : {"", "abc", "[1,2]", "{bad", "{\"u\":1,}"}) {
        std::int64_t uid = 0;
        zorbex::order_origin origin;
        zorbex::decode_ref(text, uid, origin);
        EXPECT_EQ(uid, 0) << text;
        EXPECT_EQ(origin.source_id, 0);
        EXPECT_TRUE(origin.role.empty());
    }
    std::int64_t uid = 0;
    zorbex::order_origin origin;
    // The keys p and c are absent here, which is no error: the other fields are read and custom
    // stays empty.
    zorbex::decode_ref(R"({"v":1,"u":9,"s":2,"t":3,"r":"reverse"})", uid, origin);
    EXPECT_EQ(uid, 9);
    EXPECT_EQ(origin.source_id, 2);
    EXPECT_EQ(origin.ticket, 3);
    EXPECT_EQ(origin.role, "reverse");
    EXPECT_TRUE(origin.custom.empty());
}

// ---- unknown ids ---------------------------------------------------------------------------------------------

TEST(TargetManager, AnIdThatNamesNoTargetIsRefusedEverywhere) {
    // A manager with no targets at all: every call that returns a number must give -1, and none
    // may create a target as a side effect.
    target_manager m;
    bool called = false;
    EXPECT_EQ(m.place_order(9, request("LMT")), -1);
    EXPECT_EQ(m.modify_order(9, 5, request("LMT")), -1);
    EXPECT_EQ(m.cancel_order(9, 5), -1);
    EXPECT_EQ(m.place_order(9, "AAPL", "STK", "SMART", "USD", "BUY", 1, "LMT", 1, ""), -1);
    EXPECT_EQ(m.request_contract_details(
                  9, "AAPL", "STK", "SMART", "USD", 0,
                  [&](int, const std::vector<zorbex::contract_detail>&, bool, const std::string&) { called = true; }),
              -1);
    m.connect(9);
    m.disconnect(9);
    // Polled before the check, so that a contract answer queued for the unknown target would be
    // delivered and noticed: a refused request does not call its callback.
    m.poll();
    EXPECT_FALSE(called);
    // An unknown id reads the same as a target that is not connected; target_ids is what tells the
    // two apart.
    EXPECT_EQ(m.state(9), target_state::disconnected);
    EXPECT_TRUE(m.target_ids().empty());
}
