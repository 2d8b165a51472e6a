// The running system's state view against the real order registry over orders.db and a source's own orders
// database, whose executions answer for the orders the registry never saw, at the target the query names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/order_target.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/routing/run/app_state_view.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/links/routed_source.h"
#include "tests/src/routing/routing_fixture.h"
#include "tests/src/routing/test_source.h"

namespace routing {
namespace {

using text = gtstring<char>;
using vlx_test::copy_row;

constexpr int64_t raw_source = static_cast<int64_t>(0x8000000000000123ULL);

class AppStateView : public vlx_test::app_fixture {
protected:
    void SetUp() override {
        app_fixture::SetUp();
        source.raw_hash = static_cast<uint64_t>(raw_source);
        ASSERT_TRUE(registry().open(file("orders.db")));
        source.db = std::make_shared<zorbex_mt_database>(nullptr, text(tmp.str()), 1000);
        ASSERT_TRUE(source.db->initialize_db(text("MT5_view")));
        source.db->targets({[] { return std::vector<int>{3, 4}; }, [] { return core::order_target(); }});
    }
    void TearDown() override {
        registry().close();
        source.db.reset();
        app_fixture::TearDown();
    }
    void executions(const char* values) {
        ASSERT_EQ(source.db->execute(text(std::string("INSERT INTO executions (ticket, positionid, shares, side, "
                                                      "execid, target_id) VALUES ") +
                                          values)),
                  0);
    }
    static order_key key(int target, uint64_t ticket, order_role role = order_role::entry) {
        return {target, {ticket, role}};
    }

    testing::test_source source;
};

// The target's word that the order `id` is cancelled.
void cancel(int64_t id, int target) {
    status_report s;
    s.target_id = target;
    s.uid = id;
    s.status = "Cancelled";
    registry().on_open_order(s);
}

// The legs of many positions read at once answer what is_live answers leg by leg: live, settled, planned, a key
// whose newest row settled, another target's leg, a target without any leg, ticket 0.
TEST_F(AppStateView, LiveLegsOfManyTicketsAnswerAsEachLegAlone) {
    const auto leg = [](int64_t uid, int target, int64_t ticket, const char* role, const char* status) {
        order_row r = copy_row(uid, target, raw_source, ticket, role, "SELL");
        r.status = status;
        return r;
    };
    ASSERT_TRUE(registry().record_sent(leg(21, 3, 600, "stoploss", "Submitted")));
    ASSERT_TRUE(registry().record_sent(leg(22, 3, 600, "takeprofit", "Cancelled")));
    ASSERT_TRUE(registry().record_sent(leg(23, 3, 601, "takeprofit", "PreSubmitted")));
    registry().reserve(leg(0, 3, 602, "stoploss", ""));  // planned: live until it settles
    ASSERT_TRUE(registry().record_sent(leg(24, 3, 603, "stoploss", "Submitted")));
    ASSERT_TRUE(registry().record_sent(leg(25, 3, 603, "stoploss", "Inactive")));  // the key's newest row
    ASSERT_TRUE(registry().record_sent(leg(26, 4, 601, "stoploss", "Submitted")));
    ASSERT_TRUE(registry().record_sent(copy_row(27, 5, raw_source, 600)));  // target 5: an entry, no leg

    app_state_view view(&source);
    const std::vector<uint64_t> tickets{600, 601, 602, 603, 604, 0};
    for (int target : {3, 4, 5}) {
        std::vector<uint8_t> legs;
        view.live_legs(target, tickets, legs);
        ASSERT_EQ(legs.size(), tickets.size());
        for (size_t i = 0; i < tickets.size(); ++i) {
            const int alone = (view.is_live(key(target, tickets[i], order_role::stop_loss)) ? 1 : 0) |
                              (view.is_live(key(target, tickets[i], order_role::take_profit)) ? 2 : 0);
            EXPECT_EQ(legs[i], alone) << "target " << target << " ticket " << tickets[i];
        }
    }
    std::vector<uint8_t> legs;
    view.live_legs(3, tickets, legs);
    EXPECT_EQ(legs, (std::vector<uint8_t>{1, 2, 1, 0, 0, 0}));
    view.live_legs(4, tickets, legs);
    EXPECT_EQ(legs, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));
    app_state_view({}).live_legs(3, tickets, legs);  // without a source nothing is live
    EXPECT_EQ(legs, std::vector<uint8_t>(tickets.size(), 0));
}

TEST_F(AppStateView, RowsOfTheRegistryByTargetTicketAndRole) {
    order_row sl = copy_row(11, 3, raw_source, 500, "stoploss", "SELL");
    sl.otype = "STP";
    sl.lmt = 0;
    sl.aux = 4950;
    sl.osize = 10.9;
    sl.algo = "adaptive";
    ASSERT_TRUE(registry().record_sent(sl));
    ASSERT_TRUE(registry().record_sent(copy_row(12, 3, raw_source, 501)));
    status_report cancelled;
    cancelled.target_id = 3;
    cancelled.uid = 12;
    cancelled.status = "Cancelled";
    registry().on_open_order(cancelled);

    app_state_view view(&source);
    EXPECT_TRUE(view.is_live(key(3, 500, order_role::stop_loss)));
    EXPECT_FALSE(view.is_live(key(3, 500)));  // the role is part of the key
    EXPECT_FALSE(view.is_live(key(4, 500, order_role::stop_loss)));
    EXPECT_FALSE(view.is_live(key(3, 501)));
    EXPECT_TRUE(view.exists(key(3, 501)));  // cancelled, but on record

    double lmt = 1, aux = 1;
    int qty = 1;
    ASSERT_TRUE(view.order_snapshot(key(3, 500, order_role::stop_loss), lmt, aux, qty));
    EXPECT_EQ(lmt, 0);
    EXPECT_EQ(aux, 4950);
    EXPECT_EQ(qty, 10);
    EXPECT_EQ(view.sent_algo(key(3, 500, order_role::stop_loss)), "adaptive");
    lmt = aux = 1;
    qty = 1;
    EXPECT_FALSE(view.order_snapshot(key(3, 502), lmt, aux, qty));
    EXPECT_EQ(lmt, 0);
    EXPECT_EQ(aux, 0);
    EXPECT_EQ(qty, 0);
    EXPECT_EQ(view.sent_algo(key(3, 502)), "");

    std::vector<uint64_t> tickets{99};
    view.live_bracket_tickets(3, 495512557, tickets);
    EXPECT_EQ(tickets, std::vector<uint64_t>{500});
    tickets = {99};
    view.live_bracket_tickets_of_source(3, raw_source, 495512557, tickets);
    EXPECT_EQ(tickets, std::vector<uint64_t>{500});
    view.live_bracket_tickets_of_source(3, raw_source + 1, 495512557, tickets);
    EXPECT_TRUE(tickets.empty());
}

TEST_F(AppStateView, FillsComeFromTheRegistryAndOtherwiseFromTheSourcesDatabaseAtThatTarget) {
    // Position 600: the registry holds an entry whose fills net to 0; the database's executions are not asked.
    ASSERT_TRUE(registry().record_sent(copy_row(21, 3, raw_source, 600)));
    // Position 700: filled 4 through the registry.
    ASSERT_TRUE(registry().record_sent(copy_row(22, 3, raw_source, 700)));
    fill_report f;
    f.target_id = 3;
    f.exec_id = "x1";
    f.uid = 22;
    f.shares = 4;
    f.price = 5001;
    ASSERT_EQ(registry().on_fill(f), report_outcome::booked);
    // Positions the registry never saw, booked only in the source's own database.
    executions(
        "('600','600',5,1,'a',3),('800','800',2.9,1,'b',3),('800','800',7,1,'c',4),"
        "('900','900',2.9,-1,'d',3),('950_s','950',3,-1,'e',3)");

    app_state_view view(&source);
    EXPECT_EQ(view.net_filled(3, 600), 0);
    EXPECT_EQ(view.net_filled(3, 700), 4);
    EXPECT_EQ(view.net_filled(3, 800), 2);  // truncated toward zero, target 4's executions left out
    EXPECT_EQ(view.net_filled(4, 800), 7);
    EXPECT_EQ(view.net_filled(3, 900), -2);
    EXPECT_EQ(view.net_filled_by_ticket(3, 950), -3);  // the ticket's leg tickets count
    EXPECT_EQ(view.net_filled_by_ticket(3, 700), 4);
    EXPECT_EQ(view.net_filled_by_source(3, raw_source, 495512557), 4);
    EXPECT_EQ(core::order_target(), 0);  // the scope ended with the query
    // What a key's order filled is the registry's, read anew after the key's first question.
    EXPECT_EQ(view.filled_of(key(3, 700)), 4);
    f.exec_id = "x2";
    f.shares = 1;
    ASSERT_EQ(registry().on_fill(f), report_outcome::booked);
    EXPECT_EQ(view.filled_of(key(3, 700)), 5);
    EXPECT_EQ(view.filled_of(key(3, 800)), 0);  // no row: the database is not asked

    app_state_view without_db(&source);
    source.db.reset();
    EXPECT_EQ(without_db.net_filled(3, 800), 0);
}

// A key answers, for the view's life, as the book stood at its first question, also among many keys (more than the
// view's first table holds, all of one ticket at many targets and roles); a cancel that lands meanwhile reaches
// the keys not asked yet and the next view.
TEST_F(AppStateView, EachKeyAnswersAsAtItsFirstQuestionAmongManyKeys) {
    constexpr int targets = 40;
    const order_role roles[] = {order_role::entry, order_role::stop_loss, order_role::take_profit, order_role::exit};
    const char* words[] = {"entry", "stoploss", "takeprofit", "exit"};
    int64_t uid = 100;
    for (int t = 1; t <= targets; ++t)
        for (int r = 0; r < 4; ++r) {
            order_row row = copy_row(++uid, t, raw_source, 700, words[r], r == 0 ? "BUY" : "SELL");
            row.lmt = t * 10 + r;
            ASSERT_TRUE(registry().record_sent(row));
        }
    const auto uid_of = [](int target, int r) { return 100 + (target - 1) * 4 + r + 1; };

    app_state_view view(&source);
    // The odd targets are asked first.
    for (int t = 1; t <= targets; t += 2)
        for (int r = 0; r < 4; ++r) ASSERT_TRUE(view.is_live(key(t, 700, roles[r]))) << t << " " << r;
    for (int t = 1; t <= targets; ++t) cancel(uid_of(t, 1), t);  // every stop-loss
    for (int t = 1; t <= targets; ++t)
        for (int r = 0; r < 4; ++r) {
            const order_key k = key(t, 700, roles[r]);
            // Asked before the cancels, the stop-losses of the odd targets stay live in this view.
            const bool live = r != 1 || t % 2 == 1;
            EXPECT_EQ(view.is_live(k), live) << t << " " << r;
            EXPECT_TRUE(view.exists(k)) << t << " " << r;
            double lmt = 0, aux = 0;
            int qty = 0;
            ASSERT_TRUE(view.order_snapshot(k, lmt, aux, qty));
            EXPECT_EQ(lmt, live ? t * 10 + r : 0);  // the cancel's status carried no limit
        }
    EXPECT_FALSE(view.exists(key(targets + 1, 700)));
    EXPECT_FALSE(view.exists(key(1, 701)));
    app_state_view next(&source);
    for (int t = 1; t <= targets; ++t) EXPECT_FALSE(next.is_live(key(t, 700, order_role::stop_loss))) << t;
    EXPECT_TRUE(next.is_live(key(1, 700, order_role::take_profit)));
}

// Where a key was booked is answered as the key's other questions: as the book held it at the first of them, its
// contract and traded symbol as state_of gives them (the route builder asks it before the planner asks whether the
// entry is live); a cancel that lands meanwhile reaches the next view. Without a row nothing is changed.
TEST_F(AppStateView, WhereAKeyWasBookedAnswersAsAtItsFirstQuestion) {
    for (int t = 1; t <= 2; ++t) {
        order_row row = copy_row(800 + t, t, raw_source, 900);
        row.conid = 1000 + t;
        row.traded_symbol = t == 2 ? "EURUSD.m" : "";
        ASSERT_TRUE(registry().record_sent(row));
    }
    app_state_view view(&source);
    for (int t = 1; t <= 2; ++t) {
        int64_t conid = 0;
        std::string traded = "kept";
        ASSERT_TRUE(view.booked_in(key(t, 900), conid, traded)) << t;
        int64_t booked_conid = 0;
        std::string booked_traded;
        ASSERT_EQ(registry().state_of(t, 900, "entry", &booked_conid, &booked_traded),
                  order_registry::key_state::live);
        EXPECT_EQ(conid, booked_conid);
        EXPECT_EQ(conid, 1000 + t);
        EXPECT_EQ(traded, booked_traded);
        EXPECT_EQ(traded, t == 2 ? "EURUSD.m" : "");
        cancel(800 + t, t);
        EXPECT_TRUE(view.is_live(key(t, 900))) << t;  // asked after booked_in: its answer
    }
    int64_t conid = 7;
    std::string traded = "kept";
    EXPECT_FALSE(view.booked_in(key(3, 900), conid, traded));
    EXPECT_FALSE(view.booked_in(key(1, 0), conid, traded));
    EXPECT_EQ(conid, 7);
    EXPECT_EQ(traded, "kept");
    app_state_view next(&source);
    EXPECT_FALSE(next.is_live(key(1, 900)));
    EXPECT_TRUE(next.booked_in(key(1, 900), conid, traded));
    EXPECT_FALSE(app_state_view(nullptr).booked_in(key(1, 900), conid, traded));
}

// The entries of many positions read at once answer what the view's questions one at a time answer (the base
// class's way): working and filled in part, filled, refused, planned, booked only in the source's database, none,
// another target, ticket 0.
TEST_F(AppStateView, EntryCopiesOfManyPositionsAnswerAsEachQuestionAlone) {
    struct one_at_a_time : state_view {
        const state_view& v;
        explicit one_at_a_time(const state_view& v) : v(v) {}
        bool is_live(const order_key& k) const override { return v.is_live(k); }
        bool exists(const order_key& k) const override { return v.exists(k); }
        void live_bracket_tickets(int, int64_t, std::vector<uint64_t>&) const override {}
        int net_filled(int t, uint64_t p) const override { return v.net_filled(t, p); }
        bool order_snapshot(const order_key& k, double& l, double& a, int& q) const override {
            return v.order_snapshot(k, l, a, q);
        }
        std::string sent_algo(const order_key&) const override { return {}; }
        int filled_of(const order_key& k) const override { return v.filled_of(k); }
        int net_filled_by_source(int, int64_t, int64_t) const override { return 0; }
        void nets_by_position_of_source(int, int64_t, int64_t, std::vector<std::pair<uint64_t, int>>&) const override {}
        void live_bracket_tickets_of_source(int, int64_t, int64_t, std::vector<uint64_t>&) const override {}
        int net_filled_by_ticket(int, uint64_t) const override { return 0; }
    };
    const auto entry = [](int64_t uid, int64_t ticket, const char* status, double osize) {
        order_row r = copy_row(uid, 3, raw_source, ticket);
        r.status = status;
        r.osize = osize;
        return r;
    };
    ASSERT_TRUE(registry().record_sent(entry(41, 600, "Submitted", 10)));
    ASSERT_TRUE(registry().record_sent(entry(42, 601, "Filled", 4)));
    ASSERT_TRUE(registry().record_sent(entry(43, 602, "Inactive", 3)));
    registry().reserve(entry(0, 603, "", 2));
    fill_report f;
    f.target_id = 3;
    f.shares = 4;
    f.price = 5001;
    for (const auto& [uid, id] : {std::pair{41, "copies-1"}, std::pair{42, "copies-2"}}) {
        f.uid = uid;
        f.exec_id = id;
        ASSERT_EQ(registry().on_fill(f), report_outcome::booked);
    }
    executions("('604','604',5,1,'z',3)");

    app_state_view view(&source);
    const one_at_a_time alone(view);
    const std::vector<uint64_t> tickets{600, 601, 602, 603, 604, 605, 0};
    for (int target : {3, 4}) {
        std::vector<state_view::entry_copy> at_once, each;
        view.entry_copies(target, tickets, at_once);
        alone.entry_copies(target, tickets, each);
        ASSERT_EQ(at_once.size(), tickets.size());
        ASSERT_EQ(each.size(), tickets.size());
        for (size_t i = 0; i < tickets.size(); ++i) {
            SCOPED_TRACE("target " + std::to_string(target) + " ticket " + std::to_string(tickets[i]));
            EXPECT_EQ(at_once[i].booked, each[i].booked);
            EXPECT_EQ(at_once[i].osize, each[i].osize);
            EXPECT_EQ(at_once[i].working, each[i].working);
            EXPECT_EQ(at_once[i].filled, each[i].filled);
            EXPECT_EQ(at_once[i].net, each[i].net);
        }
    }
    std::vector<state_view::entry_copy> c;
    view.entry_copies(3, tickets, c);
    EXPECT_TRUE(c[0].working && c[0].filled == 4 && c[0].net == 4 && c[0].osize == 10);
    EXPECT_TRUE(c[1].booked && !c[1].working && c[1].net == 4);
    EXPECT_TRUE(c[3].booked && c[3].working);  // planned: works until it settles
    EXPECT_FALSE(c[4].booked);                 // no entry row: its net is not asked
    // Read at once, each booked entry names the contract its row was booked in; one alone cannot tell it.
    EXPECT_EQ(c[0].conid, 495512557);
    EXPECT_EQ(c[3].conid, 495512557);
    EXPECT_EQ(c[4].conid, 0);
    app_state_view({}).entry_copies(3, tickets, c);
    EXPECT_FALSE(c[0].booked);
}

TEST_F(AppStateView, WithoutSourceOrWithKeysThatNameNoOrderEverythingIsEmpty) {
    ASSERT_TRUE(registry().record_sent(copy_row(31, 3, raw_source, 500, "stoploss", "SELL")));
    ASSERT_TRUE(registry().record_sent(copy_row(32, 3, raw_source, 501)));
    fill_report f{3, "y1", 32, 4, 5000, ""};
    ASSERT_EQ(registry().on_fill(f), report_outcome::booked);

    app_state_view none(nullptr);
    std::vector<uint64_t> tickets{1, 2};
    EXPECT_FALSE(none.is_live(key(3, 500, order_role::stop_loss)));
    EXPECT_FALSE(none.exists(key(3, 500, order_role::stop_loss)));
    EXPECT_EQ(none.net_filled(3, 501), 0);
    EXPECT_EQ(none.net_filled_by_ticket(3, 501), 0);
    EXPECT_EQ(none.net_filled_by_source(3, raw_source, 495512557), 0);
    EXPECT_EQ(none.sent_algo(key(3, 500, order_role::stop_loss)), "");
    EXPECT_EQ(none.filled_of(key(3, 501)), 0);
    none.live_bracket_tickets(3, 495512557, tickets);
    EXPECT_TRUE(tickets.empty());
    tickets = {1};
    none.live_bracket_tickets_of_source(3, raw_source, 495512557, tickets);
    EXPECT_TRUE(tickets.empty());

    app_state_view view(&source);
    EXPECT_FALSE(view.exists(key(0, 500, order_role::stop_loss)));
    EXPECT_FALSE(view.exists(key(3, 0)));
    EXPECT_EQ(view.net_filled(0, 501), 0);
    EXPECT_EQ(view.net_filled(3, 0), 0);
    EXPECT_EQ(view.filled_of(key(0, 501)), 0);
    tickets = {1};
    view.live_bracket_tickets(3, 0, tickets);  // cleared also when the guards fail
    EXPECT_TRUE(tickets.empty());
}

}  // namespace
}  // namespace routing
