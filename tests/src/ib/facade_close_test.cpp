// Closing positions, cancels, the cancel-and-close of the equity stop and the emergency stop over simulated TWS
// servers, and the older order entry.
#include <algorithm>
#include <cmath>
#include <thread>

#include "src/routing/registry/order_registry.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::facade_fixture;
using vlx_test::login;
using vlx_test::order_for;

// The orders a simulated TWS holds that the copier placed after `from` orders were there.
std::vector<simtws::SimOrder> orders_after(const simtws::SimTws& tws, size_t from) {
    auto all = tws.orders();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.perm_id < b.perm_id; });
    return std::vector<simtws::SimOrder>(all.begin() + std::min(from, all.size()), all.end());
}

double held(const simtws::SimTws& tws, long long conid) {
    double sum = 0;
    for (const auto& p : tws.positions())
        if (p.contract.conId == conid) sum += p.position;
    return sum;
}

// The copies a target reports as still working.
size_t working_at(ib_api& ib, int target) {
    std::vector<zorbex::order_event> orders;
    ib.GET_TARGET_OPEN_ORDERS(target, orders);
    return orders.size();
}

struct one_login : facade_fixture {
    simtws::SimTws tws{login("DU1234567")};

    void SetUp() override {
        facade_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1234567"}}, 31));
    }
    void buy(long long conid, const char* symbol, const char* type, const char* exchange, const char* action,
             double q) {
        ASSERT_GT(ib->manager().place_order(1, order_for(conid, symbol, type, exchange, action, q)), 0);
    }
    // A working stop at target 1 that, as after a restart, only the order book knows (under source ticket
    // `ticket`); its uid.
    long long stop_known_to_the_book_only(int64_t ticket) {
        const long long stop =
            ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "SELL", 5, "STP", 100));
        EXPECT_GT(stop, 0);
        EXPECT_TRUE(drive([&] { return working_at(*ib, 1) == 1; }));
        routing::order_row row;
        row.uid = stop;
        row.target_id = 1;
        row.role = "stoploss";
        row.ticket = ticket;
        row.status = "Submitted";
        EXPECT_TRUE(routing::registry().record_sent(row));
        return stop;
    }
    bool positions(size_t n) {
        return drive([&] {
            size_t open = 0;
            for (const auto& p : ib->manager().positions(1)) open += std::fabs(p.position) > 1e-6;
            return open == n;
        });
    }
};

TEST_F(one_login, ClosesAreSizedByTheirContractBookedAsExitAndSentWithTheirReason) {
    buy(265598, "AAPL", "STK", "SMART", "BUY", 10.6);
    buy(272093, "MSFT", "STK", "SMART", "BUY", 0.4);
    buy(495512563, "ES", "FUT", "CME", "SELL", 3);
    buy(12087792, "EUR", "CASH", "IDEALPRO", "BUY", 1234.5);
    buy(756733, "SPY", "STK", "SMART", "BUY", 9.9999999999);
    ASSERT_TRUE(positions(5));
    const size_t before = tws.orders().size();

    const std::string aapl = ib->CLOSE_POSITION(265598, gtstring<char>(), gtstring<char>(), 0).str();
    ASSERT_FALSE(aapl.empty());
    EXPECT_EQ(aapl.find(','), std::string::npos);
    routing::order_row row;
    ASSERT_TRUE(routing::registry().find_uid(std::stoll(aapl), row));
    EXPECT_EQ(row.role, "exit");
    EXPECT_EQ(row.status, "PendingSubmit");
    EXPECT_EQ(row.action, "SELL");
    EXPECT_DOUBLE_EQ(row.osize, 10);
    EXPECT_EQ(events_of(19), 1);
    EXPECT_EQ(lines_with("10 whole share(s) closed through the API - the fraction 0.6 cannot be"), 1);
    EXPECT_EQ(lines_with("(closed by hand in this copier: CLOSE_POSITION)"), 1);

    EXPECT_EQ(ib->CLOSE_POSITION(272093, gtstring<char>(), gtstring<char>(), 0).str(), "");
    EXPECT_EQ(events_of(19), 2);

    // Everything but forex: the future is bought back, SPY counts as 10 whole shares, AAPL's 0.6 stays.
    ASSERT_TRUE(drive([&] {
        for (const auto& p : ib->manager().positions(1))
            if (p.con_id == 265598) return p.position < 1;
        return false;
    }));
    const std::string rest = ib->CLOSE_POSITION(0, gtstring<char>(), gtstring<char>("~CASH"), 0).str();
    EXPECT_EQ(std::count(rest.begin(), rest.end(), ','), 1) << rest;
    const std::string fx = ib->CLOSE_POSITION(0, gtstring<char>(" DU1234567 "), gtstring<char>("cash"), 0).str();
    EXPECT_FALSE(fx.empty());
    EXPECT_EQ(ib->CLOSE_POSITION(0, gtstring<char>("U0000001"), gtstring<char>(), 0).str(), "");

    struct want {
        long long conid;
        const char* action;
        double qty;
        const char* exchange;
    };
    const std::vector<want> sent{{265598, "SELL", 10, "SMART"},
                                 {495512563, "BUY", 3, "CME"},
                                 {756733, "SELL", 10, "SMART"},
                                 {12087792, "SELL", 1234.5, "IDEALPRO"}};
    ASSERT_TRUE(tws.wait_until([&] { return tws.orders().size() >= before + sent.size(); }, 5s));
    const auto placed = orders_after(tws, before);
    ASSERT_EQ(placed.size(), sent.size());
    for (const auto& w : sent) {
        const auto it =
            std::find_if(placed.begin(), placed.end(), [&](const auto& o) { return o.contract.conId == w.conid; });
        ASSERT_NE(it, placed.end()) << w.conid;
        EXPECT_EQ(it->order.action, w.action) << w.conid;
        EXPECT_DOUBLE_EQ(it->order.totalQuantity.value(), w.qty) << w.conid;
        EXPECT_EQ(it->order.orderType, "MKT");
        EXPECT_EQ(it->contract.exchange, w.exchange) << w.conid;
    }
    ASSERT_TRUE(positions(2));  // AAPL 0.6 and MSFT 0.4 remain

    // A position in a contract the store does not know yet: skipped, asked of TWS, closed once TWS answered.
    constexpr long long nq = 563947701;
    buy(nq, "NQ", "FUT", "CME", "BUY", 2);
    ASSERT_TRUE(positions(3));
    EXPECT_EQ(ib->CLOSE_POSITION(nq, gtstring<char>(), gtstring<char>(), 0).str(), "");
    EXPECT_EQ(lines_with("Close skipped: contract 563947701 not resolved yet (CLOSE_POSITION)"), 1);
    ASSERT_TRUE(drive([&] { return ib->LOAD_CONTRACT(nq) != nullptr; }));
    const size_t known = tws.orders().size();
    EXPECT_FALSE(ib->CLOSE_POSITION(nq, gtstring<char>(), gtstring<char>(), 0).str().empty());
    ASSERT_TRUE(tws.wait_until([&] { return tws.orders().size() > known; }, 5s));
    const auto closed = orders_after(tws, known);
    EXPECT_EQ(closed.front().contract.conId, nq);
    EXPECT_EQ(closed.front().order.action, "SELL");
    EXPECT_DOUBLE_EQ(closed.front().order.totalQuantity.value(), 2);
    EXPECT_EQ(closed.front().contract.exchange, "CME");
}

TEST_F(one_login, CancelByUidFindsItsTargetOrRefusesToGuess) {
    // Only the order book knows this copy.
    const long long stop = stop_known_to_the_book_only(4711);
    ASSERT_GT(stop, 0);
    EXPECT_EQ(ib->CANCEL_ORDER(stop, 0), 0);
    ASSERT_TRUE(drive([&] { return working_at(*ib, 1) == 0; }));
    const std::string said = "cancel uid=" + std::to_string(stop) +
                             ": not tracked in memory - the order book says "
                             "target 1 (role stoploss, ticket 4711)";
    EXPECT_TRUE(drive([&] { return target_logs().find(said) != std::string::npos; }, 5s)) << target_logs();

    // Unknown to both: with one target it goes there (whose connection does not know the uid either).
    EXPECT_EQ(ib->CANCEL_ORDER(stop + 1000, 0), -20);
    EXPECT_EQ(lines_with("REFUSED: the order is in neither"), 0);
    ASSERT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
    EXPECT_EQ(ib->CANCEL_ORDER(stop + 1001, 0), -1);
    EXPECT_EQ(lines_with("REFUSED: the order is in neither the live map nor the order book, and this copier has 2 "
                         "targets"),
              1);
}

TEST_F(one_login, TheOlderEntryReadsItsFieldsAndPlacesOnlyWhereThereIsNoChoice) {
    const gtstring<char> ref("|101~3|102~77|103~55|104~9|");
    zorbex::order_request r;
    ASSERT_TRUE(
        ib->build_order_request(265598, "BUY", "stplmt", 2, 101, 99, 1, ref, 0, "5=DAY^14=1^2=101.5^5=GTD=X", r));
    EXPECT_EQ(r.order_type, "STP LMT");
    EXPECT_EQ(r.tif, "DAY");
    EXPECT_TRUE(r.outside_rth);
    EXPECT_DOUBLE_EQ(r.lmt_price, 101.5);
    EXPECT_EQ(r.ticket, 77);
    EXPECT_EQ(r.position_id, 55);
    EXPECT_EQ(r.source_id, 9);
    EXPECT_EQ(r.role, "exit");
    EXPECT_EQ(r.custom, "{\"k\":3}");
    EXPECT_EQ(r.exchange, "SMART");
    zorbex::order_request other;
    ib_api::apply_order_ref(other, "|101~2|");
    EXPECT_EQ(other.role, "");
    EXPECT_EQ(other.custom, "{\"k\":2}");
    ib_api::apply_order_val_string(other, "48=U1^37=Grp");
    EXPECT_EQ(other.account, "U1");
    EXPECT_EQ(other.fa_group, "Grp");
    EXPECT_EQ(core_order_type("STP"), "STP");
    EXPECT_FALSE(ib->build_order_request(999, "BUY", "MKT", 1, 0, 0, 1, ref, 0, "", r));

    // No target selected: one configured target is no guess.
    const long long uid = ib->PLACE_ORDER(265598, 0, "BUY", "MKT", 1, 0, 0, 0, 1, ref, 0, "");
    EXPECT_GT(uid, 0);
    ASSERT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
    EXPECT_EQ(ib->PLACE_ORDER(265598, 0, "BUY", "MKT", 1, 0, 0, 0, 1, ref, 0, ""), 0);
    EXPECT_EQ(lines_with("- the order is NOT placed"), 1);
    {
        ib_api::target_scope scope(10000);
        EXPECT_GT(ib->PLACE_ORDER(265598, 0, "BUY", "MKT", 1, 0, 0, 0, 1, ref, 0, ""), 0);
    }
    // A modification of a uid the facade does not hold and a contract it does not know sends nothing.
    EXPECT_EQ(ib->PLACE_ORDER(999, uid + 5000, "BUY", "MKT", 1, 0, 0, 0, 1, ref, 0, ""), 0);
    EXPECT_EQ(lines_with("contract 999 not resolved yet - nothing sent, caller retries"), 1);
}

TEST_F(one_login, TheOlderEntrysChangeSaysSentOnlyWhenItWasAndGoesWhereTheBookSays) {
    const gtstring<char> ref("|101~3|102~77|103~55|104~9|");
    // A filled order cannot be changed: the refusal is no uid.
    const long long filled = ib->PLACE_ORDER(265598, 0, "BUY", "MKT", 1, 0, 0, 0, 1, ref, 0, "");
    ASSERT_GT(filled, 0);
    ASSERT_TRUE(drive([&] { return working_at(*ib, 1) == 0 && positions(1); }));
    EXPECT_EQ(ib->PLACE_ORDER(265598, filled, "BUY", "LMT", 1, 90, 0, 0, 1, ref, 0, ""), 0);
    EXPECT_EQ(lines_with("[MODIFY REFUSED] PLACE_ORDER/modify uid="), 1) << target_logs();

    // After a restart only the order book knows a working stop; with two targets its change goes to its own.
    const long long stop = stop_known_to_the_book_only(4712);
    ASSERT_GT(stop, 0);
    ASSERT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
    EXPECT_EQ(ib->PLACE_ORDER(265598, stop, "SELL", "STP", 5, 0, 95, 0, 1, ref, 0, ""), stop);
    EXPECT_TRUE(drive([&] {
        for (const auto& o : tws.orders())
            if (!o.is_final() && std::fabs(o.order.auxPrice - 95) < 1e-9) return true;
        return false;
    }));
    // Neither the facade nor the book knows it: with two targets nothing is sent.
    EXPECT_EQ(ib->PLACE_ORDER(265598, stop + 1000, "SELL", "STP", 5, 0, 95, 0, 1, ref, 0, ""), 0);
    EXPECT_EQ(lines_with("REFUSED: the order is in neither the live map nor the order book, and this copier has 2"),
              1);
}

// The equity stop of the login's own account (its reference account the master) over a copy that names no account
// (its connector allocates none), a market entry written to TWS just before the stop that TWS confirms and fills only
// after the stop cancelled it: the copy is the account's, so it is cancelled, waited for and its fill closed.
TEST_F(one_login, AnAccountStopClosesAnEntryNamingNoAccountThatFillsAfterItsCancel) {
    tws.set_silent(true);
    tws.set_hold_market_orders(true);
    tws.set_hold_cancels(true);
    auto entry = order_for(756733, "SPY", "STK", "SMART", "BUY", 5);
    entry.opens = true;
    ASSERT_GT(ib->manager().place_order(1, entry), 0);
    cancel_close_result r;
    std::thread stop([&] {
        ib_api::target_scope scope(1);
        r = ib->CANCEL_AND_CLOSE_ACCOUNT(qv_mfc_str("DU1234567"), 100);
    });
    std::this_thread::sleep_for(100ms);
    tws.set_silent(false);
    const bool confirmed = tws.wait_until([&] { return !tws.orders().empty(); }, 2s);
    if (confirmed) tws.fill_order(tws.orders()[0].order_id);
    tws.set_hold_market_orders(false);
    tws.set_hold_cancels(false);
    stop.join();
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(r.cancelled, 1) << main_and_target_logs();
    EXPECT_EQ(r.close_orders.size(), 1u) << main_and_target_logs();
    ASSERT_TRUE(tws.wait_until([&] { return orders_after(tws, 1).size() == 1; }, 5s)) << main_and_target_logs();
    const auto closes = orders_after(tws, 1);
    EXPECT_EQ(closes[0].order.action, "SELL");
    EXPECT_EQ(closes[0].contract.conId, 756733);
    EXPECT_DOUBLE_EQ(closes[0].order.totalQuantity.value(), 5);
    EXPECT_TRUE(tws.wait_until([&] { return held(tws, 756733) == 0; }, 5s));
}

// Two logins: target 1 reachable with positions and working copies, target 2 at a TWS that is gone.
struct emergency : facade_fixture {
    simtws::SimTws first{login("DU1111111")};
    simtws::SimTws second{login("DU2222222")};

    void SetUp() override {
        facade_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(log_in({{&first, "DU1111111"}, {&second, "DU2222222"}}, 41));
        second.stop();
        ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(2) != 3; }));
    }
    long long place(const zorbex::order_request& r) {
        const long long uid = ib->manager().place_order(1, r);
        EXPECT_GT(uid, 0);
        return uid;
    }
    int working() {
        int n = 0;
        for (const auto& o : first.orders()) n += !o.is_final();
        return n;
    }
};

TEST_F(emergency, EveryReachableTargetIsCancelledAndFlatAndTheOtherIsCounted) {
    place(order_for(265598, "AAPL", "STK", "SMART", "BUY", 10));
    place(order_for(495512563, "ES", "FUT", "CME", "SELL", 2));
    place(order_for(265598, "AAPL", "STK", "SMART", "SELL", 10, "STP", 150));
    place(order_for(756733, "SPY", "STK", "SMART", "BUY", 5, "LMT"));
    ASSERT_TRUE(drive([&] { return ib->manager().positions(1).size() == 2 && working_at(*ib, 1) == 2; }));
    // Cancels are answered late: the closes wait for them, within the run's deadline.
    first.set_hold_cancels(true);
    std::thread release([&] {
        std::this_thread::sleep_for(400ms);
        first.set_hold_cancels(false);
    });
    int failed = -1, orders_left = -1;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ib->CANCEL_AND_CLOSE_ALL_TARGETS(6000, &failed, nullptr, &orders_left), 2) << main_and_target_logs();
    const auto took = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_EQ(failed, 1) << main_and_target_logs();
    EXPECT_EQ(orders_left, 0) << main_and_target_logs();
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 6000ms);
    EXPECT_EQ(working(), 0);
    EXPECT_TRUE(first.wait_until([&] { return held(first, 265598) == 0 && held(first, 495512563) == 0; }, 5s));
    EXPECT_TRUE(drive(
        [&] { return main_and_target_logs().find("[EMERGENCY STOP] target 2 is NOT connected") != std::string::npos; },
        5s));
    EXPECT_EQ(lines_with("[EMERGENCY STOP] done: 2 order(s) cancelled, 2 close order(s) sent, 1 of 2 target(s) NOT "
                         "reached"),
              1);
}

// A cancel TWS has not finished by the stop's deadline leaves an order that may still fill: the stop counts it
// instead of reporting all clear.
TEST_F(emergency, ACancelNotFinishedByTheDeadlineIsCountedAsAnOrderLeft) {
    auto entry = order_for(756733, "SPY", "STK", "SMART", "BUY", 5, "LMT");
    entry.lmt_price = 400;
    place(entry);
    ASSERT_TRUE(drive([&] { return working_at(*ib, 1) == 1; }));
    first.set_hold_cancels(true);
    int failed = -1, left = -1, orders_left = -1;
    EXPECT_EQ(ib->CANCEL_AND_CLOSE_ALL_TARGETS(500, &failed, &left, &orders_left), 1) << main_and_target_logs();
    first.set_hold_cancels(false);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(orders_left, 1) << main_and_target_logs();
    EXPECT_EQ(lines_with("1 of 2 target(s) NOT reached, 0 position(s) NOT closed, 1 order(s) may still work"), 1)
        << main_and_target_logs();
}

TEST_F(emergency, AStopThatFilledJustBeforeItsCancelIsNotClosedAgain) {
    place(order_for(265598, "AAPL", "STK", "SMART", "BUY", 10));
    ASSERT_TRUE(drive([&] { return ib->manager().positions(1).size() == 1; }));
    place(order_for(265598, "AAPL", "STK", "SMART", "SELL", 10, "STP", 150));
    ASSERT_TRUE(drive([&] { return working_at(*ib, 1) == 1; }));
    // The stop triggers while its cancel travels; the position update comes late.
    first.set_fill_on_cancel(true);
    first.set_withhold_position_updates(true);
    const size_t before = first.orders().size();
    int failed = -1;
    ib->CANCEL_AND_CLOSE_ALL_TARGETS(3000, &failed);
    EXPECT_EQ(held(first, 265598), 0);
    EXPECT_EQ(lines_with("[EMERGENCY STOP] target 1: 1 order(s) cancelled, 0 close order(s) sent"), 1)
        << "closed twice";
    EXPECT_TRUE(orders_after(first, before).empty());
}

// A position the operator holds in a contract the copier never loaded: the stop asks TWS for it within its deadline
// and closes it; while TWS does not answer, the position is counted as left, not passed over.
TEST_F(emergency, APositionInAContractNeverLoadedIsClosedOrCountedAsLeft) {
    constexpr long long nq = 563947701;
    place(order_for(nq, "NQ", "FUT", "CME", "BUY", 2));
    ASSERT_TRUE(drive([&] { return ib->manager().positions(1).size() == 1; }));
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "TWS answers" : "TWS does not answer");
        // A request TWS leaves unanswered is never answered later: the contract stays unknown to the copier.
        ASSERT_EQ(ib->LOAD_CONTRACT(static_cast<int32_t>(nq)), nullptr);
        first.set_hold_contract_details(!answered);
        int failed = -1, left = -1;
        ib->CANCEL_AND_CLOSE_ALL_TARGETS(answered ? 6000 : 800, &failed, &left);
        EXPECT_EQ(failed, 1);
        if (answered) {
            EXPECT_EQ(left, 0) << main_and_target_logs();
            EXPECT_TRUE(first.wait_until([&] { return held(first, nq) == 0; }, 5s)) << main_and_target_logs();
        } else {
            EXPECT_EQ(left, 1) << main_and_target_logs();
            EXPECT_EQ(held(first, nq), 2);
            EXPECT_EQ(lines_with("[EMERGENCY STOP] target 1: 1 position(s) NOT closed"), 1) << main_and_target_logs();
        }
    }
}

// An entry written to TWS just before the stop, which TWS confirms only after the stop took its list of orders.
TEST_F(emergency, APlacementTwsHasNotConfirmedYetIsCancelled) {
    first.set_silent(true);  // what the copier writes is read, and answered, once the silence ends
    auto entry = order_for(756733, "SPY", "STK", "SMART", "BUY", 5, "LMT");
    entry.lmt_price = 400;
    entry.opens = true;
    place(entry);
    int failed = -1;
    ib->CANCEL_AND_CLOSE_ALL_TARGETS(500, &failed);
    first.set_silent(false);
    EXPECT_TRUE(first.wait_until(
        [&] {
            const auto orders = first.orders();
            return orders.size() == 1 && orders[0].status == "Cancelled";
        },
        5s))
        << main_and_target_logs();
    EXPECT_EQ(lines_with("[EMERGENCY STOP] done: 1 order(s) cancelled"), 1) << main_and_target_logs();
}

// A market entry written to TWS just before the stop, which TWS confirms and fills only after the stop cancelled it
// (the cancel answered late): the closes wait for it and close its fill instead of leaving it open after the stop.
TEST_F(emergency, AMarketEntryTwsFillsAfterItsCancelIsClosed) {
    first.set_silent(true);
    first.set_hold_market_orders(true);
    first.set_hold_cancels(true);
    auto entry = order_for(756733, "SPY", "STK", "SMART", "BUY", 5);
    entry.opens = true;
    place(entry);
    int failed = -1, left = -1;
    std::thread stop([&] { ib->CANCEL_AND_CLOSE_ALL_TARGETS(3000, &failed, &left); });
    std::this_thread::sleep_for(100ms);
    first.set_silent(false);
    const bool confirmed = first.wait_until([&] { return !first.orders().empty(); }, 2s);
    if (confirmed) first.fill_order(first.orders()[0].order_id);
    first.set_hold_market_orders(false);
    first.set_hold_cancels(false);
    stop.join();
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(left, 0) << main_and_target_logs();
    ASSERT_TRUE(first.wait_until([&] { return orders_after(first, 1).size() == 1; }, 5s)) << main_and_target_logs();
    const auto closes = orders_after(first, 1);
    EXPECT_EQ(closes[0].order.action, "SELL");
    EXPECT_EQ(closes[0].contract.conId, 756733);
    EXPECT_DOUBLE_EQ(closes[0].order.totalQuantity.value(), 5);
    EXPECT_TRUE(first.wait_until([&] { return held(first, 756733) == 0; }, 5s));
}

// An entry and an exit placed while the connection is down wait for it; the stop finds the target away.
TEST_F(emergency, AnEntryWaitingForTheConnectionIsDroppedAndAnExitWaitingWithItIsSent) {
    first.set_refusing(true);
    first.drop_connections();
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) != 3; }, 20s, false));
    auto entry = order_for(756733, "SPY", "STK", "SMART", "BUY", 5, "LMT");
    entry.lmt_price = 400;
    entry.opens = true;
    const long long entry_uid = place(entry);
    auto exit = order_for(265598, "AAPL", "STK", "SMART", "SELL", 3, "LMT");
    exit.lmt_price = 900;
    place(exit);
    int failed = -1;
    ib->CANCEL_AND_CLOSE_ALL_TARGETS(500, &failed);
    EXPECT_EQ(failed, 2);
    EXPECT_NE(
        main_and_target_logs().find("[EMERGENCY STOP] target 1: 1 waiting entry order(s) and leg(s) dropped unsent"),
        std::string::npos)
        << main_and_target_logs();
    first.set_refusing(false);
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) == 3; }, 30s, false));
    ASSERT_TRUE(first.wait_until([&] { return !first.orders().empty(); }, 10s));
    std::this_thread::sleep_for(300ms);  // a replayed entry would follow the exit at once
    const auto orders = first.orders();
    ASSERT_EQ(orders.size(), 1u) << main_and_target_logs();
    EXPECT_EQ(orders[0].contract.symbol, "AAPL");
    // The entry is settled as never sent.
    EXPECT_TRUE(drive(
        [&] {
            for (const auto& o : ib->manager().open_orders(1))
                if (o.uid == entry_uid) return o.status == "Inactive";
            return false;
        },
        5s, false));
}

TEST_F(emergency, ASyncedLoginWhoseAccountIsNotCheckedIsNotTouched) {
    place(order_for(265598, "AAPL", "STK", "SMART", "BUY", 10));
    ASSERT_TRUE(drive([&] { return ib->manager().positions(1).size() == 1; }));
    // The login is reconnected: synced again, the check not run yet.
    first.drop_connections();
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) != 3; }, 20s, false));
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) == 3; }, 30s, false));
    ASSERT_FALSE(ib->target_verified(1));
    int failed = -1;
    ib->CANCEL_AND_CLOSE_ALL_TARGETS(1000, &failed);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(lines_with("[EMERGENCY STOP] target 1: master account not verified"), 1);
    EXPECT_EQ(held(first, 265598), 10);
    const auto r = ib->CANCEL_AND_CLOSE_TARGET(1, 100);
    EXPECT_EQ(r.cancelled, 0);
    EXPECT_TRUE(r.close_orders.empty());
    EXPECT_EQ(held(first, 265598), 10);
}

// Two targets trade one account (two client ids of one login): each reports the account's position, and the
// emergency stop closes it once instead of once per target (which turned it over).
struct shared_account : facade_fixture {
    simtws::SimTws tws{login("DU3333333")};

    void SetUp() override {
        facade_fixture::SetUp();
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        tws_target(1, "DU3333333", tws.port(), 71);
        tws_target(2, "DU3333333", tws.port(), 72);
        g->load_targets();
        open();
        ASSERT_NO_FATAL_FAILURE(store_sim_contracts());
        ASSERT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
        ASSERT_TRUE(drive([&] { return ib->can_place_orders(1) && ib->can_place_orders(2); }));
    }
};

TEST_F(shared_account, TheEmergencyStopClosesAPositionOfAnAccountTwoTargetsTradeOnce) {
    ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "BUY", 10)), 0);
    ASSERT_TRUE(
        drive([&] { return ib->manager().positions(1).size() == 1 && ib->manager().positions(2).size() == 1; }));
    // Outside trading hours: the close rests, and the position each target asks for still shows the 10.
    tws.set_hold_market_orders(true);
    const size_t before = tws.orders().size();
    int failed = -1;
    // A deadline no busy test machine reaches: the call returns once both targets answered.
    ib->CANCEL_AND_CLOSE_ALL_TARGETS(10000, &failed);
    EXPECT_EQ(failed, 0);
    // The close is on its way to simtws when the call returns.
    ASSERT_TRUE(drive([&] { return !orders_after(tws, before).empty(); })) << main_and_target_logs();
    const auto closes = orders_after(tws, before);
    ASSERT_EQ(closes.size(), 1u) << main_and_target_logs();
    EXPECT_NE(main_and_target_logs().find("a close of it went out already - not closed again"), std::string::npos);
}

// The equity stops of the two targets trigger one after the other: the second sees the account still holding the
// position the first one's resting close has not sold yet, and leaves it. The operator's close resting before them
// is cancelled by the first stop, which closes in its place.
TEST_F(shared_account, TheEquityStopsOfTwoTargetsOfOneAccountCloseItsPositionOnce) {
    ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "BUY", 10)), 0);
    ASSERT_TRUE(
        drive([&] { return ib->manager().positions(1).size() == 1 && ib->manager().positions(2).size() == 1; }));
    tws.set_hold_market_orders(true);
    const size_t before = tws.orders().size();
    {
        ib_api::target_scope scope(1);
        ASSERT_FALSE(ib->CLOSE_POSITION(265598, {}, {}, 0).empty());
    }
    // Until TWS's confirmation is taken in, the stop does not cancel the close but keeps it as on its way.
    const auto confirmed = [&] {
        for (const auto& o : ib->manager().open_orders(1))
            if (o.status == "Submitted") return true;
        return false;
    };
    ASSERT_TRUE(drive([&] { return orders_after(tws, before).size() == 1 && confirmed(); })) << main_and_target_logs();
    const auto first = ib->CANCEL_AND_CLOSE_TARGET(1, 100);
    EXPECT_EQ(first.cancelled, 1);
    EXPECT_EQ(first.close_orders.size(), 1u) << main_and_target_logs();
    ASSERT_TRUE(drive([&] { return orders_after(tws, before).size() == 2; })) << main_and_target_logs();
    EXPECT_TRUE(ib->CANCEL_AND_CLOSE_TARGET(2, 100).close_orders.empty());
    drive([] { return false; }, std::chrono::milliseconds(300), false);  // a second close would be on its way now
    EXPECT_EQ(orders_after(tws, before).size(), 2u) << main_and_target_logs();
    EXPECT_NE(main_and_target_logs().find("a close of it sent earlier still works - not closed again"),
              std::string::npos);
}

// The operator closes the account's position at one target, then at the other before that one's positions show the
// close filled: the fill booked at the first target stands for the account, and the second close does not sell the
// position again (which turned it over).
TEST_F(shared_account, ACloseAtTheOtherTargetAfterAFillItsPositionsDoNotShowYetIsNotSentAgain) {
    ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "BUY", 10)), 0);
    const auto shows = [&](int target, double q) {
        for (const auto& p : ib->manager().positions(target))
            if (p.con_id == 265598 && std::fabs(p.position - q) < 1e-9) return true;
        return false;
    };
    ASSERT_TRUE(drive([&] { return shows(1, 10) && shows(2, 10); }));
    tws.set_withhold_position_updates(true);
    const size_t before = tws.orders().size();
    {
        ib_api::target_scope scope(1);
        ASSERT_FALSE(ib->CLOSE_POSITION(265598, {}, {}, 0).empty());
    }
    const auto booked = [&] {
        int64_t ms = 0;
        routing::registry().net_filled_in_account(1, 265598, "DU3333333", ms);
        return ms > 0;
    };
    ASSERT_TRUE(drive([&] { return held(tws, 265598) == 0 && booked(); })) << main_and_target_logs();
    ASSERT_TRUE(shows(2, 10));
    {
        ib_api::target_scope scope(2);
        ib->CLOSE_POSITION(265598, {}, {}, 0);
    }
    drive([] { return false; }, std::chrono::milliseconds(300), false);  // a second close would be on its way now
    EXPECT_EQ(orders_after(tws, before).size(), 1u) << main_and_target_logs();
    EXPECT_EQ(held(tws, 265598), 0);
}

// An FA login: the equity stop of two accounts cancels and closes both.
struct fa_accounts : facade_fixture {
    simtws::SimTws tws{simtws::SimConfig::fa_login()};

    void SetUp() override {
        facade_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "F1234567"}}, 51));
    }
};

TEST_F(fa_accounts, TheAccountVariantWithTwoAccountsCancelsAndClosesBoth) {
    for (const char* a : {"U1111111", "U2222222"}) {
        ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "BUY", 4, "MKT", 0, a)), 0);
        ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "SELL", 4, "STP", 120, a)), 0);
    }
    ASSERT_TRUE(drive([&] { return working_at(*ib, 1) == 2 && ib->manager().positions(1).size() == 2; }));
    ib_api::target_scope scope(1);
    const auto r = ib->CANCEL_AND_CLOSE_ACCOUNT(qv_mfc_str(" u1111111 , U2222222 "), 100);
    EXPECT_EQ(r.cancelled, 2);
    EXPECT_EQ(r.close_orders.size(), 2u);
    EXPECT_TRUE(tws.wait_until([&] { return held(tws, 265598) == 0; }, 5s));
    for (const auto& o : tws.orders()) EXPECT_TRUE(o.is_final()) << o.order_id << " " << o.status;
}

}  // namespace
