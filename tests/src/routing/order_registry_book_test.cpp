// The book in memory: bookings, status reports and fills from their targets, reports that come before the send is
// booked, and the queries the routing engine relies on.
#include <algorithm>
#include <chrono>
#include <thread>

#include "src/routing/registry/order_registry.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using routing::order_registry;
using routing::order_row;
using routing::report_outcome;
using vlx_test::copy_row;

constexpr int64_t top_bit_source = static_cast<int64_t>(0x8000000000000123ULL);

routing::status_report status(int target, int64_t uid, const std::string& text, double filled = 0, double lmt = 5000) {
    routing::status_report s;
    s.target_id = target;
    s.uid = uid;
    s.status = text;
    s.filled = filled;
    s.lmt = lmt;
    return s;
}

routing::fill_report fill(int target, int64_t uid, const std::string& exec, double shares, double price = 5001) {
    return {target, exec, uid, shares, price, ""};
}

class OrderBook : public vlx_test::app_fixture {};

TEST_F(OrderBook, PlannedRowIsReplacedByTheSentOneAndLaterSendsChangeOnlyItsTerms) {
    order_registry reg;
    order_row planned = copy_row(0, 1, 11, 100);
    reg.reserve(planned);
    planned.lmt = 4990;
    reg.reserve(planned);  // same key before the send: the planned row takes the new terms, keeps its uid
    order_row r;
    ASSERT_TRUE(reg.find(1, 100, "entry", r));
    EXPECT_EQ(r.uid, -1);
    EXPECT_EQ(r.status, "Planned");
    EXPECT_EQ(r.lmt, 4990);
    EXPECT_EQ(reg.size(), 1u);

    ASSERT_TRUE(reg.record_sent(copy_row(7, 1, 11, 100)));
    ASSERT_TRUE(reg.find(1, 100, "entry", r));
    EXPECT_EQ(r.uid, 7);
    EXPECT_FALSE(reg.find_uid(-1, r));
    EXPECT_EQ(reg.size(), 1u);

    order_row modify = copy_row(7, 1, 11, 100);
    modify.lmt = 5010;
    modify.status = "Whatever";
    EXPECT_TRUE(reg.record_sent(modify));
    ASSERT_TRUE(reg.find_uid(7, r));
    EXPECT_EQ(r.lmt, 5010);
    EXPECT_EQ(r.status, "PendingSubmit");
    EXPECT_FALSE(reg.add(copy_row(7, 1, 11, 100)));
    // A real row of the key is not touched by another plan.
    reg.reserve(copy_row(0, 1, 11, 100));
    EXPECT_EQ(reg.size(), 1u);
}

// where_of answers what find copies of where an order went, also after the row changed, and nothing for a key with
// no row (a leg of a target that never had one, a role never booked).
TEST_F(OrderBook, WhereOfAnswersTheFieldsFindCopies) {
    order_registry reg;
    order_row grouped = copy_row(7, 1, 11, 100);
    grouped.fa_group = "G1";
    grouped.allocation_known = false;
    ASSERT_TRUE(reg.record_sent(grouped));
    order_registry::placed_where w;
    ASSERT_TRUE(reg.where_of(1, 100, "entry", w));
    EXPECT_EQ(w.fa_group, "G1");
    EXPECT_EQ(w.account, "DU0001");
    EXPECT_FALSE(w.allocation_known);
    ASSERT_EQ(reg.on_fill({1, "e1", 7, 2, 5001, "DU0002"}), report_outcome::booked);
    ASSERT_TRUE(reg.where_of(1, 100, "entry", w));
    order_row r;
    ASSERT_TRUE(reg.find(1, 100, "entry", r));
    EXPECT_EQ(w.account, r.account);
    EXPECT_EQ(w.fa_group, r.fa_group);

    order_registry::placed_where untouched;
    untouched.account = "kept";
    EXPECT_FALSE(reg.where_of(1, 100, "stoploss", untouched));
    EXPECT_FALSE(reg.where_of(1, 100, "no such role", untouched));
    EXPECT_FALSE(reg.where_of(2, 100, "entry", untouched));
    EXPECT_EQ(untouched.account, "kept");
}

// The sent row takes the planned row's place in the book: every look-up that found the planned row finds the sent
// one, by its own ids where they differ, and nothing is found under ids only the planned row had.
TEST_F(OrderBook, TheSentRowIsFoundThroughEveryIndexThePlannedRowWasIn) {
    struct sent_as {
        const char* what;
        int64_t posid;
        const char* role;
    };
    for (const sent_as& c : {sent_as{"same ids", 100, "entry"}, sent_as{"another position id", 200, "entry"},
                             sent_as{"a stop-loss leg", 100, "stoploss"}}) {
        SCOPED_TRACE(c.what);
        order_registry reg;
        // As the routing run plans a copy: without the source's id and the contract, which the send adds.
        order_row planned = copy_row(0, 1, 0, 100, c.role);
        planned.conid = 0;
        reg.reserve(planned);
        order_row sent = copy_row(7, 1, 11, 100, c.role);
        sent.posid = c.posid;
        ASSERT_TRUE(reg.record_sent(sent));
        EXPECT_EQ(reg.size(), 1u);
        EXPECT_TRUE(reg.knows_source_order(11, 100));

        const bool entry = std::string(c.role) == "entry";
        std::vector<order_row> rows;
        reg.entries_of_position(1, c.posid, rows);
        ASSERT_EQ(rows.size(), entry ? 1u : 0u);
        if (entry) {
            EXPECT_EQ(rows[0].uid, 7);
        }
        reg.entries_of_position(1, 200 + 100 - c.posid, rows);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(reg.has_entry_ticket(1, 100), entry);
        std::vector<int64_t> legs;
        reg.live_bracket_tickets(1, sent.conid, legs);
        EXPECT_EQ(legs, entry ? std::vector<int64_t>{} : std::vector<int64_t>{100});

        // A fill reaches the sent row through its position, its ticket and its source.
        EXPECT_EQ(reg.on_fill(fill(1, 7, "e1", 4)), report_outcome::booked);
        EXPECT_EQ(reg.net_filled(1, c.posid), 4);
        EXPECT_EQ(reg.net_filled(1, 200 + 100 - c.posid), 0);
        EXPECT_EQ(reg.net_filled_by_ticket(1, 100), 4);
        EXPECT_EQ(reg.net_filled_by_source(1, 11, sent.conid), 4);
        order_row r;
        ASSERT_TRUE(reg.find(1, 100, c.role, r));
        EXPECT_EQ(r.uid, 7);
        EXPECT_EQ(r.status, "PendingSubmit");
    }
}

TEST_F(OrderBook, StatusAndFillOfTheSameSharesCountOnceInEitherOrder) {
    struct step {
        bool fill_first;
    };
    for (step s : {step{false}, step{true}}) {
        SCOPED_TRACE(s.fill_first ? "fill, then status" : "status, then fill");
        order_registry reg;
        reg.record_sent(copy_row(7, 1, 11, 100));
        auto report_status = [&] { EXPECT_EQ(reg.on_open_order(status(1, 7, "Filled", 10)), report_outcome::booked); };
        auto report_fill = [&] { EXPECT_EQ(reg.on_fill(fill(1, 7, "e1", 10)), report_outcome::booked); };
        if (s.fill_first) {
            report_fill();
            report_status();
        } else {
            report_status();
            report_fill();
        }
        order_row r;
        ASSERT_TRUE(reg.find_uid(7, r));
        EXPECT_DOUBLE_EQ(r.filled, 10);
        EXPECT_EQ(reg.net_filled(1, 100), 10);
        EXPECT_EQ(reg.net_filled_by_source(1, 11, r.conid), 10);
        EXPECT_TRUE(reg.is_settled(7));
    }
}

TEST_F(OrderBook, StatusReportsChangeTheRowOnlyWhenSomethingButFilledChanged) {
    order_registry reg;
    order_row stop = copy_row(8, 1, 11, 100, "stoploss", "SELL");
    stop.otype = "STP";
    reg.record_sent(stop);
    std::vector<int64_t> tickets;
    reg.live_bracket_tickets(1, stop.conid, tickets);
    EXPECT_EQ(tickets, std::vector<int64_t>{100});

    auto submitted = status(1, 8, "Submitted", 0, 5000);
    submitted.perm_id = 99;
    EXPECT_EQ(reg.on_open_order(submitted), report_outcome::booked);
    auto higher_fill_only = submitted;
    higher_fill_only.filled = 3;
    higher_fill_only.perm_id = 0;  // 0 means "not reported"
    EXPECT_EQ(reg.on_open_order(higher_fill_only), report_outcome::unchanged);
    order_row r;
    ASSERT_TRUE(reg.find_uid(8, r));
    EXPECT_DOUBLE_EQ(r.filled, 0);
    EXPECT_EQ(r.perm_id, 99);

    EXPECT_EQ(reg.on_open_order(status(1, 8, "Filled", 10)), report_outcome::booked);
    reg.live_bracket_tickets(1, stop.conid, tickets);
    EXPECT_TRUE(tickets.empty());
    EXPECT_TRUE(reg.is_settled(8));
    EXPECT_FALSE(reg.settle_not_at_broker(8));  // already dead
    EXPECT_EQ(reg.on_open_order(status(1, 999, "Filled", 10)), report_outcome::unknown);
}

TEST_F(OrderBook, FillsMoveFilledAndPriceOnceAndUnknownUidsBookNothing) {
    order_registry reg;
    reg.record_sent(copy_row(7, 1, 11, 100));
    EXPECT_EQ(reg.on_fill(fill(1, 7, "", 1)), report_outcome::refused);
    EXPECT_EQ(reg.on_fill(fill(1, 7, "e1", 4, 5001.5)), report_outcome::booked);
    EXPECT_EQ(reg.on_fill(fill(1, 7, "e1", 4, 5001.5)), report_outcome::duplicate);
    EXPECT_EQ(reg.on_fill(fill(1, 7, "e2", 1, 0)), report_outcome::booked);  // price 0 keeps the last price
    order_row r;
    ASSERT_TRUE(reg.find_uid(7, r));
    EXPECT_DOUBLE_EQ(r.filled, 5);
    EXPECT_DOUBLE_EQ(r.avg_price, 5001.5);
    // No hand-back installed: a fill of an unknown uid is not held, and its id is remembered for the run.
    EXPECT_EQ(reg.on_fill(fill(1, 555, "e9", 1)), report_outcome::unknown);
    reg.record_sent(copy_row(555, 1, 11, 101));
    EXPECT_EQ(reg.on_fill(fill(1, 555, "e9", 1)), report_outcome::duplicate);
}

TEST_F(OrderBook, AnotherTargetsReportChangesNothingAndIsLoggedOncePerUid) {
    order_registry reg;
    reg.record_sent(copy_row(7, 1, 11, 100));
    EXPECT_EQ(reg.on_open_order(status(2, 7, "Cancelled")), report_outcome::foreign);
    EXPECT_EQ(reg.on_fill(fill(2, 7, "x1", 10)), report_outcome::foreign);
    EXPECT_EQ(reg.on_open_order(status(2, 7, "Inactive")), report_outcome::foreign);
    order_row r;
    ASSERT_TRUE(reg.find_uid(7, r));
    EXPECT_EQ(r.status, "PendingSubmit");
    EXPECT_DOUBLE_EQ(r.filled, 0);
    EXPECT_EQ(shown("target 2 reported"), 1);
    EXPECT_EQ(shown("for uid 7, which belongs to target 1 - nothing is changed"), 1);
    // The execution id was not taken: the owner's report of it is booked.
    EXPECT_EQ(reg.on_fill(fill(1, 7, "x1", 10)), report_outcome::booked);
}

TEST_F(OrderBook, SourceWithTheTopBitSetAnswersInEveryQuery) {
    order_registry reg;
    order_row entry = copy_row(7, 1, top_bit_source, 100);
    reg.record_sent(entry);
    reg.record_sent(copy_row(8, 1, top_bit_source, 100, "stoploss", "SELL"));
    reg.on_fill(fill(1, 7, "e1", 10));
    EXPECT_TRUE(reg.knows_source_order(top_bit_source, 100));
    EXPECT_EQ(reg.net_filled_by_source(1, top_bit_source, entry.conid), 10);
    // The long net is what a sell takes back, never a buy; nor another source's or another contract's sell.
    EXPECT_TRUE(reg.source_net_against(top_bit_source, entry.conid, false));
    EXPECT_FALSE(reg.source_net_against(top_bit_source, entry.conid, true));
    EXPECT_FALSE(reg.source_net_against(top_bit_source + 1, entry.conid, false));
    EXPECT_FALSE(reg.source_net_against(top_bit_source, entry.conid + 1, false));
    std::vector<order_registry::net_position> nets;
    reg.net_positions_of_source(top_bit_source, nets);
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].net, 10);
    EXPECT_EQ(nets[0].posid, 100);
    std::vector<order_registry::live_order> live;
    reg.live_orders_of_source(top_bit_source, live);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].uid, 7);
    EXPECT_EQ(live[1].role, "stoploss");
    std::vector<int64_t> tickets;
    reg.live_bracket_tickets_of_source(1, top_bit_source, entry.conid, tickets);
    EXPECT_EQ(tickets, std::vector<int64_t>{100});
    // A MetaTrader target's negative contract id counts too.
    order_row mt = copy_row(9, 3, top_bit_source, 200);
    mt.conid = -77;
    reg.record_sent(mt);
    reg.on_fill(fill(3, 9, "m1", 2));
    EXPECT_EQ(reg.net_filled_by_source(3, top_bit_source, -77), 2);
    EXPECT_EQ(reg.net_filled_by_source(0, top_bit_source, -77), 0);
}

TEST_F(OrderBook, NetQuantitiesCountWholeSignedFills) {
    order_registry reg;
    reg.record_sent(copy_row(1, 1, 11, 100));
    reg.record_sent(copy_row(2, 1, 11, 101));
    reg.record_sent(copy_row(3, 1, 11, 102, "exit", "SELL"));
    reg.record_sent(copy_row(4, 1, 11, 103));
    reg.on_fill(fill(1, 1, "a", 10));
    reg.on_fill(fill(1, 2, "b", 5));
    reg.on_fill(fill(1, 3, "c", 4));
    reg.on_fill(fill(1, 4, "d", 0.5));  // half a share adds nothing
    std::vector<order_registry::net_position> nets;
    reg.net_positions_of_source(11, nets);
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].net, 11);
    EXPECT_EQ(reg.net_filled_by_source(1, 11, 495512557), 11);
    EXPECT_EQ(reg.net_filled_by_ticket(1, 102), -4);
    EXPECT_TRUE(reg.has_entry_ticket(1, 100));
    EXPECT_FALSE(reg.has_entry_ticket(1, 102));
    EXPECT_EQ(reg.net_filled(1, 0), 0);
}

// The net in one account follows every change of its rows: fills, a fill that names another account, a modify
// that names one, a sell, and rows of other targets, contracts and unfilled rows that never count.
TEST_F(OrderBook, NetInAnAccountFollowsFillsAccountsAndModifies) {
    order_registry reg;
    const int64_t es = 495512557;
    const auto net_in = [&](int target, int64_t conid, const std::string& account, int64_t* changed = nullptr) {
        int64_t last = -1;
        const int32_t net = reg.net_filled_in_account(target, conid, account, last);
        if (changed) *changed = last;
        return net;
    };
    const auto changed_ms = [&](int64_t uid) {
        order_row r;
        return reg.find_uid(uid, r) ? r.updated_ms : -1;
    };
    reg.record_sent(copy_row(1, 1, 11, 100));
    reg.record_sent(copy_row(2, 1, 12, 101));
    reg.record_sent(copy_row(3, 1, 11, 102, "exit", "SELL"));
    reg.record_sent(copy_row(4, 2, 11, 103));  // another target
    reg.record_sent(copy_row(5, 1, 11, 104));  // never filled
    int64_t last = -1;
    EXPECT_EQ(net_in(1, es, "DU0001", &last), 0);
    EXPECT_EQ(last, 0);

    reg.on_fill(fill(1, 1, "a", 10));
    reg.on_fill(fill(1, 2, "b", 5));
    reg.on_fill(fill(2, 4, "d", 7));
    EXPECT_EQ(net_in(1, es, "DU0001", &last), 15);
    EXPECT_EQ(last, std::max(changed_ms(1), changed_ms(2)));
    EXPECT_EQ(net_in(2, es, "DU0001"), 7);
    EXPECT_EQ(net_in(1, 12087792, "DU0001"), 0);

    reg.on_fill({1, "c", 3, 4, 5001, "DU0002"});  // the exit filled in another account
    EXPECT_EQ(net_in(1, es, "DU0001"), 15);
    EXPECT_EQ(net_in(1, es, "DU0002", &last), -4);
    EXPECT_EQ(last, changed_ms(3));

    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    order_row modify = copy_row(2, 1, 12, 101);
    modify.account = "DU0002";
    modify.lmt = 5010;
    reg.record_sent(modify);  // a modify that names the account moves the row's fill there
    EXPECT_EQ(net_in(1, es, "DU0001", &last), 10);
    EXPECT_EQ(last, changed_ms(1));
    EXPECT_EQ(net_in(1, es, "DU0002", &last), 1);
    EXPECT_EQ(last, changed_ms(2));
    EXPECT_GT(changed_ms(2), changed_ms(3));
}

// The closes working for an account count what they have left to fill at whichever target sent them, the copier's
// own and a source's alike, one side at a time; one placed for no one account counts for every account at its own
// target. Entries, finished closes, closes of other contracts or accounts, and the uids left out do not count.
TEST_F(OrderBook, WhatTheClosesOfAnAccountHaveLeftToFill) {
    order_registry reg;
    const int64_t es = 495512557;
    reg.record_sent(copy_row(1, 1, 11, 100));  // an entry
    EXPECT_EQ(reg.close_working(1, es, "DU0001", true), 0);
    reg.record_sent(copy_row(2, 1, 11, 101, "exit", "SELL"));  // a source's close
    reg.record_sent(copy_row(3, 2, 0, 0, "exit", "SELL"));     // the copier's own, at another target
    order_row group = copy_row(4, 1, 11, 102, "exit", "SELL");
    group.account.clear();
    group.fa_group = "G1";
    reg.record_sent(group);
    reg.record_sent(copy_row(5, 1, 0, 0, "exit", "BUY"));
    EXPECT_EQ(reg.close_working(1, es, "DU0001", true), 30);
    EXPECT_EQ(reg.close_working(2, es, "DU0001", true), 20);
    EXPECT_EQ(reg.close_working(1, es, "DU0001", false), 10);
    EXPECT_EQ(reg.close_working(1, es, "DU0002", true), 10);
    EXPECT_EQ(reg.close_working(2, es, "DU0002", true), 0);
    EXPECT_EQ(reg.close_working(1, 12087792, "DU0001", true), 0);
    EXPECT_EQ(reg.close_working(1, 0, "DU0001", true), 0);
    EXPECT_EQ(reg.close_working(1, es, "DU0001", true, {2, 4}), 10);
    reg.on_fill(fill(2, 3, "a", 4));
    EXPECT_EQ(reg.close_working(2, es, "DU0001", true), 16);
    reg.on_open_order(status(1, 2, "Cancelled"));
    reg.on_fill(fill(2, 3, "b", 6));
    EXPECT_EQ(reg.close_working(2, es, "DU0001", true), 0);
}

// A source's working exits count what they have left to fill with the sign of their side: a short sale sells like
// a sell. The exit of the ticket left out, settled exits and entries count nothing.
TEST_F(OrderBook, WorkingExitsOfASourceCountEverySellBelowZero) {
    const struct {
        const char* action;
        int64_t working;
    } cases[] = {{"BUY", 6}, {"SELL", -6}, {"SSHORT", -6}};
    const int64_t es = 495512557;
    for (const auto& c : cases) {
        order_registry reg;
        reg.record_sent(copy_row(1, 1, 11, 100, "exit", c.action));
        reg.on_fill(fill(1, 1, "a", 4));
        reg.record_sent(copy_row(2, 1, 11, 101, "exit", c.action));  // the ticket left out
        reg.record_sent(copy_row(3, 1, 11, 102, "exit", c.action));
        reg.on_open_order(status(1, 3, "Cancelled"));
        reg.record_sent(copy_row(4, 1, 11, 103, "entry", c.action));
        EXPECT_EQ(reg.working_exits_of_source(1, 11, es, 101), c.working) << c.action;
    }
}

TEST_F(OrderBook, OrphanedTargetsAreSettledWithOneLineEach) {
    order_registry reg;
    reg.record_sent(copy_row(1, 3, 11, 100));
    reg.record_sent(copy_row(2, 9, 11, 101));
    reg.record_sent(copy_row(3, 9, 11, 102));
    EXPECT_EQ(reg.settle_orphaned_targets({}), 0);
    EXPECT_EQ(reg.settle_orphaned_targets({3, 5}), 2);
    EXPECT_FALSE(reg.is_settled(1));
    EXPECT_TRUE(reg.is_settled(2));
    order_row r;
    ASSERT_TRUE(reg.find_uid(3, r));
    EXPECT_EQ(r.status, "Cancelled");
    EXPECT_NE(main_text().find("order database: target 9 is no longer configured - 2 order row(s) settled"),
              std::string::npos);
}

TEST_F(OrderBook, TallyRecentAndOrderIdLookups) {
    order_registry reg;
    reg.reserve(copy_row(0, 1, 11, 50));
    order_row a = copy_row(1, 1, 11, 100);
    a.order_id = 17;
    reg.record_sent(a);
    order_row b = copy_row(2, 1, 11, 101);
    b.order_id = 17;
    reg.record_sent(b);
    order_row own_close = copy_row(3, 1, 0, 0, "exit", "SELL");
    reg.record_sent(own_close);
    reg.on_open_order(status(1, 2, "Cancelled"));

    const auto t = reg.tally(0);
    EXPECT_EQ(t.planned, 1);
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t.live, 1);
    EXPECT_EQ(t.recent, 2);
    ASSERT_EQ(t.by_source.size(), 1u);
    EXPECT_EQ(t.by_source[0], std::make_pair(int64_t{11}, 2));
    EXPECT_EQ(reg.copy_refs(0).size(), 2u);
    EXPECT_EQ(reg.recent(50).size(), 4u);
    EXPECT_EQ(reg.recent(1).size(), 1u);

    order_row r;
    ASSERT_TRUE(reg.find_by_order_id(1, 17, r));
    EXPECT_EQ(r.uid, 2);
    EXPECT_FALSE(reg.find_by_order_id(0, 17, r));
    EXPECT_EQ(reg.parent_uid_of(1, 50), -1);  // a planned entry gives its provisional uid
}

// The registry with a reserved block and an intake that runs handed-back reports again, as the order-event intake
// does on the core thread.
class HeldReports : public vlx_test::app_fixture {
protected:
    void start(int64_t held_max_age_ms) {
        order_registry::options o;
        o.held_max_age_ms = held_max_age_ms;
        reg = std::make_unique<order_registry>(o);
        ASSERT_TRUE(reg->open(file("orders.db")));
        ASSERT_EQ(reg->uid_block_reserve(100, lo, lo + 0xFFFFFFFFLL), lo + 101);
        reg->set_report_handback([this](routing::held_report h) {
            std::lock_guard<std::mutex> g(m);  // the writer's idle sweep can hand back too
            handed.push_back(h.expired);
            if (deferred) {
                later.push_back(std::move(h));
                return;
            }
            run(h);
        });
    }
    void run(const routing::held_report& h) {
        const auto rule = h.expired ? routing::keep_rule::never : routing::keep_rule::replayed;
        if (auto* s = std::get_if<routing::status_report>(&h.report))
            rerun.push_back(reg->on_open_order(*s, h.context, rule));
        else rerun.push_back(reg->on_fill(std::get<routing::fill_report>(h.report), h.context, rule));
    }
    void TearDown() override {
        reg.reset();
        app_fixture::TearDown();
    }

    const int64_t lo = int64_t{5} << 32;
    std::unique_ptr<order_registry> reg;
    std::mutex m;
    std::vector<bool> handed;
    std::vector<report_outcome> rerun;
    // Handed-back reports wait here instead of running at once, as they wait in the core thread's queue.
    bool deferred = false;
    std::vector<routing::held_report> later;
};

TEST_F(HeldReports, StatusAndFillBeforeTheSendAreHandedBackAndBookedOnce) {
    start(60000);
    const int64_t uid = lo + 3;
    EXPECT_EQ(reg->on_open_order(status(1, uid, "Filled", 10)), report_outcome::kept);
    EXPECT_EQ(reg->on_fill(fill(1, uid, "e1", 10)), report_outcome::kept);
    EXPECT_TRUE(handed.empty());
    reg->record_sent(copy_row(uid, 1, 11, 100));
    EXPECT_EQ(handed, (std::vector<bool>{false, false}));
    EXPECT_EQ(rerun, (std::vector<report_outcome>{report_outcome::booked, report_outcome::booked}));
    order_row r;
    ASSERT_TRUE(reg->find_uid(uid, r));
    EXPECT_DOUBLE_EQ(r.filled, 10);
    EXPECT_EQ(r.status, "Filled");
    EXPECT_EQ(reg->on_fill(fill(1, uid, "e1", 10)), report_outcome::duplicate);
    reg->flush();
    EXPECT_EQ(vlx_test::raw_db(file("orders.db")).integer("SELECT COUNT(*) FROM fills"), 1);
}

// The order is booked while its early statuses are held; the statuses that follow reach the intake before the
// handed-back ones run again. A handed-back status older than one booked since changes nothing; one that runs
// before any later status is booked as usual.
TEST_F(HeldReports, AHandedBackStatusDoesNotTakeTheRowBackToAnOlderState) {
    start(60000);
    deferred = true;
    const int64_t uid = lo + 7;
    EXPECT_EQ(reg->on_open_order(status(1, uid, "Submitted")), report_outcome::kept);
    EXPECT_EQ(reg->on_fill(fill(1, uid, "e1", 10)), report_outcome::kept);
    reg->record_sent(copy_row(uid, 1, 11, 100));
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(reg->on_open_order(status(1, uid, "Filled", 10)), report_outcome::booked);
    for (const auto& h : later) run(h);
    EXPECT_EQ(rerun, (std::vector<report_outcome>{report_outcome::superseded, report_outcome::booked}));
    order_row r;
    ASSERT_TRUE(reg->find_uid(uid, r));
    EXPECT_EQ(r.status, "Filled");
    EXPECT_DOUBLE_EQ(r.filled, 10);
    EXPECT_EQ(reg->state_of(1, r.ticket, r.role), order_registry::key_state::settled);

    // Held statuses that run again before anything later: each is booked, in order.
    later.clear();
    rerun.clear();
    const int64_t other = lo + 8;
    EXPECT_EQ(reg->on_open_order(status(1, other, "PreSubmitted")), report_outcome::kept);
    EXPECT_EQ(reg->on_open_order(status(1, other, "Submitted")), report_outcome::kept);
    reg->record_sent(copy_row(other, 1, 11, 101));
    for (const auto& h : later) run(h);
    EXPECT_EQ(rerun, (std::vector<report_outcome>{report_outcome::booked, report_outcome::booked}));
    EXPECT_EQ(reg->on_open_order(status(1, other, "Cancelled")), report_outcome::booked);
    ASSERT_TRUE(reg->find_uid(other, r));
    EXPECT_EQ(r.status, "Cancelled");
}

// A status pushed out of the held reports comes back as expired, and may run again only once its order is booked,
// beside the later statuses held for it, or after a status reported since. Whatever the order they run in, the
// older status never takes the row back: a cancelled stop stays cancelled and is no live leg.
TEST_F(HeldReports, AStatusPushedOutNeverTakesTheRowBackFromALaterOne) {
    start(60000);
    reg->set_held_limits(1, 60000);
    deferred = true;
    using outcomes = std::vector<report_outcome>;
    const struct {
        bool reversed;       // the later status runs first
        const char* live;    // a status reported after the booking, before the hand-backs run
        outcomes rerun;
        const char* status;  // what the row shows at the end
    } cases[] = {
        {false, nullptr, {report_outcome::booked, report_outcome::booked}, "Cancelled"},
        {true, nullptr, {report_outcome::booked, report_outcome::superseded}, "Cancelled"},
        {false, "Cancelled", {report_outcome::superseded, report_outcome::superseded}, "Cancelled"},
    };
    int64_t uid = lo + 20;
    uint64_t ticket = 200;
    for (const auto& c : cases) {
        later.clear();
        rerun.clear();
        handed.clear();
        EXPECT_EQ(reg->on_open_order(status(1, uid, "Submitted")), report_outcome::kept);
        EXPECT_EQ(reg->on_open_order(status(1, uid, "Cancelled")), report_outcome::kept);  // pushes the first out
        EXPECT_EQ(handed, std::vector<bool>{true});
        reg->record_sent(copy_row(uid, 1, 11, static_cast<int64_t>(ticket), "stoploss", "SELL"));
        EXPECT_EQ(handed, (std::vector<bool>{true, false}));
        if (c.live) {
            EXPECT_EQ(reg->on_open_order(status(1, uid, c.live)), report_outcome::booked);
        }
        if (c.reversed) std::reverse(later.begin(), later.end());
        for (const auto& h : later) run(h);
        EXPECT_EQ(rerun, c.rerun) << uid;
        order_row r;
        ASSERT_TRUE(reg->find_uid(uid, r));
        EXPECT_EQ(r.status, c.status) << uid;
        std::vector<uint8_t> legs;
        reg->live_legs(1, std::span<const uint64_t>(&ticket, 1), legs);
        EXPECT_EQ(legs, std::vector<uint8_t>{0}) << uid;
        ++uid;
        ++ticket;
    }
}

TEST_F(HeldReports, ANeverBookedUidIsHandedBackAtExpiryAndOnlyInsideTheBlocks) {
    start(60);
    EXPECT_EQ(reg->on_fill(fill(1, lo + 50, "e1", 1)), report_outcome::kept);
    // Outside the reserved blocks: at or above the ceiling, at or below lo, another range.
    EXPECT_EQ(reg->on_fill(fill(1, lo + 101, "e2", 1)), report_outcome::unknown);
    EXPECT_EQ(reg->on_fill(fill(1, lo, "e3", 1)), report_outcome::unknown);
    EXPECT_EQ(reg->on_fill(fill(1, 42, "e4", 1)), report_outcome::unknown);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    reg->expire_held_reports();
    EXPECT_EQ(handed, std::vector<bool>{true});
    EXPECT_EQ(rerun, std::vector<report_outcome>{report_outcome::unknown});
    EXPECT_EQ(shown("a fill of target 1 for uid " + std::to_string(lo + 50) + " came before its order was booked"), 1);
    // Once it came back unbooked, the execution id is known: a late booking of the uid does not count it.
    reg->record_sent(copy_row(lo + 50, 1, 11, 100));
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(reg->on_fill(fill(1, lo + 50, "e1", 1)), report_outcome::duplicate);
}

}  // namespace
