// What the targets report, through the facade's callbacks: TWS codes on booked copies (refusals, broker notes,
// orders not at the broker), the "not reachable" streak of one target, state events, position reports and the
// equity stop of one login; a status and a fill reaching the order registry through the intakes.
#include <algorithm>
#include <mutex>

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/cleanup_rules.h"
#include "src/core/evlog.h"
#include "src/routing/intake/mtorder_intake.h"
#include "src/routing/log_ignore.h"
#include "src/routing/records/copylog.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/records/rejected.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::facade_fixture;
using vlx_test::login;
using vlx_test::order_for;

struct reports : facade_fixture {
    simtws::SimTws tws{login("DU1234567")};
    long long now_ms = 1000000;

    void SetUp() override {
        facade_fixture::SetUp();
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        tws_target(1, "DU1234567", tws.port(), 61);
        g->load_targets();
        open();
        ib->set_clock([this] { return now_ms; });
        ASSERT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
        ASSERT_TRUE(drive([&] { return ib->can_place_orders(1); }));
    }
    // A copy placed at the simulated TWS, not booked yet; its TWS order id in `order_id`.
    long long placed_copy(const zorbex::order_request& r, long& order_id) {
        const size_t before = tws.orders().size();
        const long long uid = ib->manager().place_order(1, r);
        EXPECT_GT(uid, 0);
        EXPECT_TRUE(tws.wait_until([&] { return tws.orders().size() > before; }, 5s));
        auto orders = tws.orders();
        const auto last = std::max_element(orders.begin(), orders.end(),
                                           [](const auto& a, const auto& b) { return a.perm_id < b.perm_id; });
        order_id = last->order_id;
        return uid;
    }
    // Books a placed copy with its TWS order id.
    void book(long long uid, const std::string& symbol, long order_id) {
        routing::order_row row;
        row.uid = uid;
        row.target_id = 1;
        row.source_id = 77;
        row.ticket = 4242;
        row.role = "entry";
        row.symbol = symbol;
        row.order_id = static_cast<int32_t>(order_id);
        row.status = "PendingSubmit";
        EXPECT_TRUE(routing::registry().record_sent(row));
    }
    // A copy placed at the simulated TWS and booked with its TWS order id, before its reports are taken in.
    long long booked_copy(const zorbex::order_request& r, long& order_id) {
        const long long uid = placed_copy(r, order_id);
        book(uid, r.symbol, order_id);
        return uid;
    }
    zorbex::error_event error(int id, int code, const std::string& text = "message") {
        return zorbex::error_event{1, id, code, text};
    }
};

TEST_F(reports, ABrokerRefusalOfABookedCopyIsRecordedAndCountedOnce) {
    std::mutex trail_mutex;
    std::vector<std::string> trail;
    evlog::set_writer([&](evlog::kind k, const evlog::ctx& c, const char* func, const std::string& text) {
        if (k != evlog::ERROR) return;
        std::lock_guard<std::mutex> lk(trail_mutex);
        trail.push_back(std::to_string(c.target) + "|" + std::to_string(c.ticket) + "|" + std::to_string(c.posid) +
                        "|" + std::to_string(c.uid) + "|" + std::to_string(c.orderid) + "|" + func + "|" + text);
    });
    tws.set_refusal("margin");
    long order_id = 0;
    const long long uid = booked_copy(order_for(265598, "AAPL", "STK", "SMART", "BUY", 1, "LMT"), order_id);
    const bool counted = drive([&] { return ib->target_error_count(1) == 1; });
    evlog::set_writer(nullptr);
    ASSERT_TRUE(counted);
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail[0], "1|4242|0|" + std::to_string(uid) + "|" + std::to_string(order_id) +
                            "|reject_note|REFUSED by the broker - code 201: Order rejected - reason:margin");
    EXPECT_EQ(events_of(5), 1);
    bool found = false;
    for (const auto& r : routing::rejected_all())
        if (r.uid == uid) {
            found = true;
            EXPECT_EQ(r.code, 201);
            EXPECT_EQ(r.message, "Order rejected - reason:margin");
            EXPECT_EQ(r.ticket, 4242);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(lines_with("IB error [t1 id" + std::to_string(order_id) + " code201]"), 1);

    // An error id that is no booked order is counted and logged, never a refusal; id 0 is never matched.
    ib->on_target_error(error(99999, 201));
    ib->on_target_error(error(0, 321));
    EXPECT_EQ(ib->target_error_count(1), 3);
    EXPECT_EQ(lines_with("IB error [t1 id99999 code201] belongs to no order in this copier's book"), 1);
    EXPECT_EQ(lines_with("id0 code321] belongs to no order"), 0);
    EXPECT_EQ(ib->error_count_all(), 3);
    ib->clear_error_counts();
    EXPECT_EQ(lines_with("[OVERVIEW] error counters cleared by the user: 3 error(s) over 1 target(s)."), 1);
    EXPECT_EQ(ib->target_error_count(1), 0);
}

// An error may name an order id no copy holds yet (held for the copy that takes it) or one of the login's own
// requests, which no copy ever takes: that one is logged as of no order at once, never held.
TEST_F(reports, AnErrorAboutTheLoginsOwnRequestIsNeverHeldForACopy) {
    int handed_back = 0;
    routing::registry().set_report_handback([&](routing::held_report) { ++handed_back; });
    auto of_request = error(9001, 321, "request refused");
    of_request.request = true;
    ib->on_target_error(of_request);
    ib->on_target_error(error(99998, 201));
    EXPECT_EQ(lines_with("IB error [t1 id9001 code321] belongs to no order in this copier's book"), 1);
    EXPECT_EQ(lines_with("id99998 code201] belongs to no order"), 0) << "held for a copy that may still take it";
    routing::registry().set_report_handback(nullptr);
    EXPECT_EQ(handed_back, 0);
}

// TWS refuses a copy with an error alone and no status (here: no security definition): the copy's row, booked as
// sent before TWS named any order id, is settled rather than left working, takes its order id, and the error is
// recorded as the copy's refusal.
TEST_F(reports, ACopyTwsRefusesWithAnErrorAloneIsSettledAndRecordedAsRefused) {
    const auto request = order_for(99999901, "NOSUCH", "STK", "SMART", "BUY", 1, "LMT");
    const long long uid = ib->manager().place_order(1, request);
    ASSERT_GT(uid, 0);
    routing::order_row row;
    row.uid = uid;
    row.target_id = 1;
    row.source_id = 77;
    row.ticket = 4243;
    row.role = "stoploss";
    row.symbol = request.symbol;
    row.status = "PendingSubmit";
    ASSERT_TRUE(routing::registry().record_sent(row));
    const auto refused = [&] {
        for (const auto& r : routing::rejected_all())
            if (r.uid == uid && r.code == 200) return true;
        return false;
    };
    ASSERT_TRUE(drive([&] {
        routing::order_row r;
        return routing::registry().find_uid(uid, r) && r.status == "Inactive" && refused();
    })) << "the row stays live, or the refusal is not recorded";
    ASSERT_TRUE(routing::registry().find_uid(uid, row));
    EXPECT_GT(row.order_id, 0);
    EXPECT_EQ(lines_with("code200] belongs to no order"), 0);
}

TEST_F(reports, AHiddenBrokerMessageStaysInTheTargetsLogButOutOfTheLiveLogAndTheCount) {
    routing::log_ignore::set("201:already filled; 2109");
    long order_id = 0;
    booked_copy(order_for(265598, "AAPL", "STK", "SMART", "BUY", 1, "LMT"), order_id);
    ib->on_target_error(error(order_id, 201, "Order Already Filled."));
    ib->on_target_error(error(-1, 2109, "Outside regular trading hours"));
    EXPECT_EQ(ib->target_error_count(1), 0);
    EXPECT_EQ(lines_with("Order Already Filled."), 0);
    EXPECT_EQ(lines_with("Outside regular trading hours"), 0);
    EXPECT_TRUE(drive([&] { return target_logs().find("Order Already Filled.") != std::string::npos; }, 5s))
        << "still written to the target's log";

    // The same code with another text is shown and counted.
    ib->on_target_error(error(order_id, 201, "Order rejected - reason:margin"));
    EXPECT_EQ(ib->target_error_count(1), 1);
    EXPECT_EQ(lines_with("IB error [t1 id" + std::to_string(order_id) + " code201]: Order rejected - reason:margin"), 1);
    routing::log_ignore::set(routing::log_ignore::default_text);
}

// Hiding a message keeps it off the live log and out of the count, nothing more: a hidden refusal of a booked copy is
// still the copy's refusal (record, copy log, order trail), whether TWS sends it once the copy is booked or at once,
// before the copy holds its order id; a hidden warning is still the copy's broker note; a hidden error of no copy
// stays in the target's log alone.
TEST_F(reports, AHiddenRefusalIsStillRecordedAsTheCopysRefusal) {
    std::mutex trail_mutex;
    std::vector<long long> trail;
    evlog::set_writer([&](evlog::kind k, const evlog::ctx& c, const char*, const std::string&) {
        if (k != evlog::ERROR) return;
        std::lock_guard<std::mutex> lk(trail_mutex);
        trail.push_back(static_cast<long long>(c.uid));
    });
    routing::log_ignore::set("201:margin; 399");
    const auto refused = [](long long uid) {
        for (const auto& r : routing::rejected_all())
            if (r.uid == uid && r.target_id == 1 && r.code == 201) return true;
        return false;
    };
    long order_id = 0;
    const long long uid = booked_copy(order_for(265598, "AAPL", "STK", "SMART", "BUY", 1, "LMT"), order_id);
    routing::copylog_clear();
    ib->on_target_error(error(order_id, 201, "Order rejected - reason:margin"));
    EXPECT_TRUE(refused(uid));
    ib->on_target_error(error(order_id, 399, "Order message: your order will not be placed until 09:30"));
    auto of_request = error(9001, 201, "Order rejected - reason:margin");
    of_request.request = true;
    ib->on_target_error(of_request);
    std::vector<routing::copylog_row> rows;
    routing::copylog_all(rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].what, "REFUSED");
    EXPECT_EQ(rows[0].code, 201);
    EXPECT_EQ(rows[1].what, "BROKER NOTE");

    // TWS refuses the next copy before the book knows which copy holds its order id: the error is held for it and
    // handed back once the copy is booked.
    std::vector<std::function<void()>> handed_back;
    routing::intake::install_report_handback([&](std::function<void()> fn) { handed_back.push_back(std::move(fn)); });
    tws.set_refusal("margin");
    long refused_id = 0;
    const long long refused_at_once =
        placed_copy(order_for(265598, "AAPL", "STK", "SMART", "BUY", 2, "LMT"), refused_id);
    const std::string refused_line = "IB error [t1 id" + std::to_string(refused_id) + " code201]";
    ASSERT_TRUE(drive([&] { return target_logs().find(refused_line) != std::string::npos; }, 5s)) << target_logs();
    EXPECT_FALSE(refused(refused_at_once));
    book(refused_at_once, "AAPL", refused_id);
    routing::intake::remove_report_handback();
    ASSERT_FALSE(handed_back.empty());
    for (const auto& fn : handed_back) fn();
    EXPECT_TRUE(refused(refused_at_once));
    evlog::set_writer(nullptr);
    EXPECT_EQ(trail, (std::vector<long long>{uid, refused_at_once}));
    EXPECT_EQ(lines_with("reason:margin"), 0);
    EXPECT_EQ(lines_with("will not be placed"), 0);
    EXPECT_EQ(lines_with("id9001"), 0);
    EXPECT_EQ(ib->target_error_count(1), 0);
    EXPECT_EQ(events_of(5), 0);
    EXPECT_TRUE(drive(
        [&] {
            const std::string logs = target_logs();
            return logs.find("id9001 code201] belongs to no order") != std::string::npos &&
                   logs.find("uid " + std::to_string(refused_at_once) + ") REFUSED by the broker") != std::string::npos;
        },
        5s))
        << target_logs();
    routing::log_ignore::set(routing::log_ignore::default_text);
}

TEST_F(reports, WarningsOnABookedCopyAreBrokerNotesAndAnOrderNotAtTheBrokerIsSettled) {
    long order_id = 0;
    const long long uid = booked_copy(order_for(265598, "AAPL", "STK", "SMART", "BUY", 1, "STP", 500), order_id);
    routing::copylog_clear();
    ASSERT_TRUE(tws.send_order_message(order_id, 399, "Order message: your order will not be placed until 09:30"));
    ASSERT_TRUE(tws.send_order_message(order_id, 2150, "Invalid position trade derived value"));
    ASSERT_TRUE(drive([&] { return lines_with("IB warning [t1 id" + std::to_string(order_id) + " code2150]") == 1; }));
    EXPECT_EQ(lines_with("[COPY] IB warning [t1 id" + std::to_string(order_id) + " code399]"), 1);
    std::vector<routing::copylog_row> notes;
    routing::copylog_all(notes);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].what, "BROKER NOTE");
    EXPECT_EQ(notes[0].reason, "Order message error");
    EXPECT_EQ(notes[0].ticket, 4242);
    EXPECT_EQ(notes[0].message,
              "The broker ACCEPTED this order and said (entry): Order message: your order will not "
              "be placed until 09:30");
    EXPECT_EQ(notes[1].reason, "not in IBKR's list");
    EXPECT_EQ(ib->target_error_count(1), 0);

    // 10147 settles the booked row only while the target is synced.
    routing::order_row row;
    ASSERT_TRUE(tws.send_order_message(order_id, 10147, "OrderId that needs to be cancelled is not found."));
    ASSERT_TRUE(drive([&] {
        return routing::registry().find_uid(uid, row) && routing::cleanup::status_is_dead(row.status);
    })) << row.status;
}

TEST_F(reports, TwsNotReachableIsOneStreakPerTargetReportedAgainEveryQuarterHour) {
    for (int i = 0; i < 5; ++i) ib->on_target_error(error(-1, 502, "Couldn't connect to TWS."));
    EXPECT_EQ(lines_with("TWS not reachable (IB code 502)"), 1);
    EXPECT_EQ(lines_with("connection LOST,"), 0);
    EXPECT_EQ(ib->target_error_count(1), 1);
    EXPECT_EQ(events_of(5), 1);
    now_ms += 15 * 60 * 1000;
    ib->on_target_error(error(-1, 502));
    EXPECT_EQ(lines_with("TWS still not reachable (for 15 min 00 s, 6 attempts)"), 1);
    EXPECT_EQ(ib->target_error_count(1), 1);
    // The link comes back (the slow chain notes it), then is lost again.
    now_ms += 1000;
    ib->note_target_links();
    ASSERT_TRUE(drive(
        [&] {
            return target_logs().find("TWS connected again after 15 min 01 s (6 refused attempts)") !=
                   std::string::npos;
        },
        5s))
        << target_logs();
    ib->on_target_error(error(-1, 502));
    EXPECT_EQ(lines_with("connection LOST, TWS not reachable (IB code 502)"), 1);
    EXPECT_EQ(ib->target_error_count(1), 2);
}

TEST_F(reports, StatesRaiseAnEventOnACoarseChangeAndAFlatPositionIsLogged) {
    // The connection came up: disconnected, connecting, syncing, synced. The live state runs ahead of the reports
    // the manager hands on when polled, so the waits are for the events themselves.
    ASSERT_TRUE(drive([&] { return events_of(2) >= 4; }));
    const int at_start = events_of(2);
    EXPECT_EQ(at_start, 4);
    tws.drop_connections();
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) != 3; }, 20s));
    ASSERT_TRUE(
        drive([&] { return ib->TARGET_STATE(1) == 3 && ib->target_verified(1) && events_of(2) >= at_start + 3; }, 30s));
    // reconnecting and connecting are one coarse state: one event, then syncing and synced.
    EXPECT_EQ(events_of(2), at_start + 3);

    ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "BUY", 3)), 0);
    ASSERT_TRUE(drive([&] { return target_logs().find("AAPL=3.00@DU1234567") != std::string::npos; }));
    ASSERT_GT(ib->manager().place_order(1, order_for(265598, "AAPL", "STK", "SMART", "SELL", 3)), 0);
    ASSERT_TRUE(drive([&] { return target_logs().find("[POSITIONS] target=1: flat") != std::string::npos; }))
        << target_logs();
}

// Two logins; target 2's equity stop guards one account.
struct protected_login : facade_fixture {
    simtws::SimTws first{login("DU1111111")};
    simtws::SimTws second{login("DU2222222")};

    void SetUp() override {
        facade_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(log_in({{&first, "DU1111111"}, {&second, "DU2222222"}}, 71));
    }
    void hold(int target) {
        ASSERT_GT(ib->manager().place_order(target, order_for(265598, "AAPL", "STK", "SMART", "BUY", 5)), 0);
        ASSERT_GT(ib->manager().place_order(target, order_for(265598, "AAPL", "STK", "SMART", "SELL", 5, "STP", 120)),
                  0);
    }
    // The stop of target 2 armed above what the login holds, so that two readings trigger it.
    std::shared_ptr<zorbb_acc_protection> armed(int target, const char* account) {
        auto p = ib->protection(target);
        EXPECT_TRUE(p);
        p->set_ref_account(qv_mfc_str(account));
        p->active = true;
        p->pct = 10;
        p->baseline = 150000;
        p->stop = 135000;
        return p;
    }
    static double held(const simtws::SimTws& tws) {
        double sum = 0;
        for (const auto& p : tws.positions()) sum += p.position;
        return sum;
    }
};

TEST_F(protected_login, TheStopOfOneLoginActsOnThatLoginOnly) {
    hold(1);
    hold(2);
    ASSERT_TRUE(drive([&] {
        return ib->manager().positions(1).size() == 1 && ib->manager().positions(2).size() == 1 &&
               ib->TARGET_NLV(2) > 0;
    }));
    const auto p = armed(2, "DU2222222");
    const zorbex::acct_value nlv{"DU2222222", "NetLiquidation", 100000, "USD"};
    ib->on_account_value(2, nlv);
    ib->on_account_value(2, nlv);
    EXPECT_EQ(p->state.load(), 2) << main_and_target_logs();
    ASSERT_TRUE(second.wait_until([&] { return held(second) == 0; }, 10s));
    for (const auto& o : second.orders()) EXPECT_TRUE(o.is_final());
    EXPECT_EQ(held(first), 5);
    int working = 0;
    for (const auto& o : first.orders()) working += !o.is_final();
    EXPECT_EQ(working, 1);
}

// A target whose stop triggered takes no new openings (the routing run asks the facade before each one) until its
// stop is armed again; the other target's are not stopped, nor are they while the stop is switched off.
TEST_F(protected_login, ATriggeredStopStopsItsTargetsOpeningsUntilItIsArmedAgain) {
    ASSERT_TRUE(drive([&] { return ib->TARGET_NLV(2) > 0; }));
    const auto p = armed(2, "DU2222222");
    EXPECT_FALSE(ib->openings_stopped(2));
    const zorbex::acct_value nlv{"DU2222222", "NetLiquidation", 100000, "USD"};
    ib->on_account_value(2, nlv);
    ib->on_account_value(2, nlv);
    ASSERT_EQ(p->state.load(), 2) << main_and_target_logs();
    EXPECT_TRUE(ib->openings_stopped(2));
    EXPECT_FALSE(ib->openings_stopped(1));
    EXPECT_FALSE(ib->openings_stopped(0));
    p->active = false;
    EXPECT_FALSE(ib->openings_stopped(2));
    p->active = true;
    EXPECT_TRUE(ib->openings_stopped(2)) << "a triggered stop stays triggered until it is armed again";
    // Armed again: at the next reading, from the money the account holds now.
    p->set_ref_account(qv_mfc_str("All"));
    EXPECT_FALSE(ib->openings_stopped(2));
    ib->on_account_value(2, nlv);
    EXPECT_EQ(p->state.load(), 0);
    EXPECT_FALSE(ib->openings_stopped(2));
}

// A reading is one NetLiquidation report: the other figures of the same update re-read the same total and neither
// confirm a breach nor repeat an implausible figure.
TEST_F(protected_login, OnlyANetLiquidationReportIsAReading) {
    struct test_case {
        const char* name;
        double baseline_per_nlv;  // the held money below half the baseline, or at or below the stop
        const char* other_tag;
    };
    const test_case cases[] = {
        {"implausible", 3.0, "MaintMarginReq"},
        {"implausible", 3.0, "TotalCashValue"},
        {"breach", 1.5, "AvailableFunds"},
        {"breach", 1.5, "EquityWithLoanValue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " then " + c.other_tag);
        hold(2);
        ASSERT_TRUE(drive([&] {
            int working = 0;
            for (const auto& o : second.orders()) working += !o.is_final();
            return held(second) == 5 && working == 1 && ib->manager().positions(2).size() == 1 &&
                   ib->TARGET_NLV(2) > 0;
        }));
        const double nlv = ib->TARGET_NLV(2);
        const auto p = ib->protection(2);
        ASSERT_TRUE(p);
        // Armed afresh at the login's money, then moved to the case's baseline.
        p->set_ref_account(qv_mfc_str("All"));
        p->set_ref_account(qv_mfc_str("DU2222222"));
        p->active = true;
        p->pct = 10;
        ASSERT_EQ(p->evaluate(nlv), 0);
        p->baseline = nlv * c.baseline_per_nlv;
        p->stop = p->baseline * 0.9;

        ib->on_account_value(2, {"DU2222222", "NetLiquidation", nlv, "USD"});
        ib->on_account_value(2, {"DU2222222", c.other_tag, nlv, "USD"});
        EXPECT_NE(p->state.load(), 2) << main_and_target_logs();
        EXPECT_EQ(held(second), 5);
        int working = 0;
        for (const auto& o : second.orders()) working += !o.is_final();
        EXPECT_EQ(working, 1);

        ib->on_account_value(2, {"DU2222222", "NetLiquidation", nlv, "USD"});
        EXPECT_EQ(p->state.load(), 2) << main_and_target_logs();
        ASSERT_TRUE(second.wait_until([&] { return held(second) == 0; }, 10s));
        for (const auto& o : second.orders()) EXPECT_TRUE(o.is_final());
        // The next case buys again at once: the copier has booked this close's fill before, as it would have
        // before a reading reported after it.
        ASSERT_TRUE(drive([&] { return routing::registry().close_working(2, 265598, "DU2222222", true) == 0; }));
    }
}

TEST_F(protected_login, ALoginNotCheckedYetTriggersNothing) {
    hold(2);
    ASSERT_TRUE(drive([&] { return ib->manager().positions(2).size() == 1 && ib->TARGET_NLV(2) > 0; }));
    const auto p = armed(2, "DU2222222");
    second.drop_connections();
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(2) != 3; }, 20s, false));
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(2) == 3; }, 30s, false));
    const zorbex::acct_value nlv{"DU2222222", "NetLiquidation", 100000, "USD"};
    ib->on_account_value(2, nlv);
    ib->on_account_value(2, nlv);
    EXPECT_GT(ib->TARGET_NLV(2), 0);
    EXPECT_NE(p->state.load(), 2);
    EXPECT_EQ(held(second), 5);
}

// A login of several accounts reports NetLiquidation for each of them in every account update, an FA login its total
// under the group's name too: the update is one reading of the login's total, so one update neither confirms its
// own breach nor repeats its own implausible total; the next update is the second reading. Target 1 is an FA login
// (its total is the group's row), target 2 a login of two accounts without one (its total is their sum).
TEST_F(facade_fixture, OneAccountUpdateOfALoginOfSeveralAccountsIsOneReadingOfItsTotal) {
    simtws::SimTws fa{simtws::SimConfig::fa_login()};
    simtws::SimConfig two = login("DU1111111");
    two.accounts.push_back("DU3333333");
    simtws::SimTws plain{two};
    std::string error;
    ASSERT_TRUE(fa.start(error)) << error;
    ASSERT_TRUE(plain.start(error)) << error;
    tws_target(1, "F1234567", fa.port(), 31);
    tws_target(2, "DU1111111", plain.port(), 32);
    g->load_targets();
    open();
    ASSERT_EQ(ib->CONNECT("", 4002, 100, 1, -1), 1);
    ASSERT_TRUE(drive([&] {
        for (int target : {1, 2})
            if (!ib->can_place_orders(target) || !(ib->TARGET_NLV(target) > 0) || !ib->target_verified(target))
                return false;
        return true;
    }));
    struct test_case {
        const char* name;
        double baseline_per_nlv;  // the total below half the baseline, or at or below the stop
    };
    for (const int target : {1, 2}) {
        // The accounts one update reports, as the login reported them.
        std::vector<std::string> accounts;
        for (const auto& row : ib->manager().account_values(target))
            if (row.tag == "NetLiquidation" &&
                std::find(accounts.begin(), accounts.end(), row.account) == accounts.end())
                accounts.push_back(row.account);
        ASSERT_GE(accounts.size(), 2u);
        const auto update = [&] {
            for (const auto& account : accounts) ib->on_account_value(target, {account, "NetLiquidation", 1, "USD"});
        };
        for (const test_case c : {test_case{"implausible", 3.0}, test_case{"breach", 1.5}}) {
            SCOPED_TRACE("target " + std::to_string(target) + ": " + c.name);
            const double nlv = ib->TARGET_NLV(target);
            const auto p = ib->protection(target);
            ASSERT_TRUE(p);
            p->set_ref_account(qv_mfc_str(accounts.front()));
            p->set_ref_account(qv_mfc_str("All"));
            p->active = true;
            p->pct = 10;
            ASSERT_EQ(p->evaluate(nlv), 0);
            p->baseline = nlv * c.baseline_per_nlv;
            p->stop = p->baseline * 0.9;

            update();
            EXPECT_NE(p->state.load(), 2) << main_and_target_logs();
            update();
            EXPECT_EQ(p->state.load(), 2) << main_and_target_logs();
        }
    }
}

TEST_F(facade_fixture, AStatusAndAFillOfASimulatedTargetAreBookedInTheRegistryAndTheSnapshot) {
    open();
    ASSERT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
    const long long uid = ib->manager().place_order(10000, vlx_test::market_order("BUY", 3));
    ASSERT_GT(uid, 0);
    routing::order_row row;
    row.uid = uid;
    row.target_id = 10000;
    row.role = "exit";
    row.symbol = "AAPL";
    row.conid = 265598;
    row.action = "BUY";
    row.otype = "MKT";
    row.osize = 3;
    row.status = "PendingSubmit";
    ASSERT_TRUE(routing::registry().record_sent(row));
    ASSERT_TRUE(drive(
        [&] {
            routing::order_row r;
            return routing::registry().find_uid(uid, r) && r.filled == 3 && r.status == "Submitted";
        },
        10s, false));
    EXPECT_GE(events_of(10), 1) << "the live feed hears of the order";
    bool in_snapshot = false;
    for (const auto& x : qvsnap::of(10000).executions()) in_snapshot |= x.exec_id == "SIM-" + std::to_string(uid);
    EXPECT_TRUE(in_snapshot);
}

}  // namespace
