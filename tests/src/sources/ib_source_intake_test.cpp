// The order intake of an IBKR source with a recording source object: what is routed, held, parked, refused, and
// what a reconnect forgets; the 1500 ms and 2000 ms holds on a clock the test moves.
#include <gtest/gtest.h>

#include "recording_source.h"

using namespace ib_source_test;

namespace {

using IbSourceIntake = SourceFixture;

}  // namespace

TEST_F(IbSourceIntake, ARestingOrderIsRoutedOnEveryWorkingReportAndItsCancelOnce) {
    on_source_order(order(500, 5), false);
    auto modified = order(500, 5, "LMT", 101.5);
    on_source_order(modified, false);
    on_source_order(order(500, 5, "LMT", 101.5, 0, "PreSubmitted"), false);
    on_source_order(order(500, 5, "LMT", 101.5, 0, "Cancelled"), false);
    ASSERT_EQ(source->events.size(), 4u);
    EXPECT_EQ(source->events[0].kind, event_kind::modify_pending);
    EXPECT_EQ(source->events[0].price, 100);
    EXPECT_EQ(source->events[0].source, static_cast<uint64_t>(kSource));
    EXPECT_EQ(source->events[1].price, 101.5);
    EXPECT_EQ(source->events[3].kind, event_kind::cancel_pending);
    EXPECT_EQ(source->drains, 4);
    EXPECT_FALSE(book_is_emitted(kSource, 500));
    EXPECT_TRUE(reported_working(kSource).empty());

    on_source_order(order(501, 6, "LMT", 100, 0, "Filled"), false);  // booked, never routed from here
    EXPECT_EQ(source->events.size(), 4u);
    ASSERT_TRUE(book_last(kSource, 501).has_value());
}

TEST_F(IbSourceIntake, ChildrenWaitForTheirParentAndFollowItDepthFirst) {
    on_source_order(order(620, 21, "STP", 0, 20), false);  // child of order 20, reported first
    auto stop = order(620, 21, "STP", 0, 20);
    stop.aux_price = 95;
    on_source_order(stop, false);  // again, now with its trigger
    auto grandchild = order(630, 22, "LMT", 120, 21);
    on_source_order(grandchild, false);  // under the parked child
    auto take_profit = order(610, 23, "LMT", 110, 20);
    on_source_order(take_profit, false);
    EXPECT_TRUE(source->events.empty());

    on_source_order(order(600, 20), false);
    EXPECT_EQ(tickets(), (std::vector<uint64_t>{600, 610, 620, 630}));
    EXPECT_EQ(source->events[1].parent_ticket, 600u);
    EXPECT_EQ(source->events[2].parent_ticket, 600u);
    EXPECT_EQ(source->events[2].price, 95);
    EXPECT_EQ(source->events[3].parent_ticket, 620u);
    for (int64_t perm : {600, 610, 620, 630}) EXPECT_TRUE(book_is_emitted(kSource, perm)) << perm;
}

TEST_F(IbSourceIntake, AMarketOrderIsCopiedOnceAlsoAcrossAReconnect) {
    auto mkt = order(700, 30, "MKT", 0);
    on_source_order(mkt, false);
    on_source_order(mkt, false);
    ASSERT_EQ(source->events.size(), 1u);
    EXPECT_EQ(source->events[0].kind, event_kind::open);
    EXPECT_EQ(source->events[0].ib_mkt_phase, 1);
    book_forget_source(kSource);  // the connection dropped; the snapshot reports the order again
    on_source_order(mkt, false);
    EXPECT_EQ(source->events.size(), 1u);

    on_source_order(order(701, 31, "MKT", 0, 30), false);  // under a copied parent: would execute at once
    on_source_order(order(702, 32, "TRAIL", 0), false);
    EXPECT_EQ(source->events.size(), 1u);
    EXPECT_FALSE(book_is_emitted(kSource, 702));
    on_source_order(order(702, 32, "TRAIL", 0, 0, "Cancelled"), false);  // a cancel goes whatever the type
    ASSERT_EQ(source->events.size(), 2u);
    EXPECT_EQ(source->events[1].kind, event_kind::cancel_pending);

    ASSERT_TRUE(book_mark_marketed(kSource, 800));
    on_source_order(order(800, 40), false);  // the fill path made it a market order: booked, not routed
    EXPECT_EQ(source->events.size(), 2u);
    EXPECT_TRUE(book_last(kSource, 800).has_value());
}

// A working limit the trader turns into a market order at the source: its resting copy is in the registry by then,
// and it goes to market all the same, once.
TEST_F(IbSourceIntake, AWorkingOrderChangedToMarketAtTheSourceIsCopiedAtMarket) {
    on_source_order(order(500, 5), false);
    registry.insert(500);  // the resting copy, placed in this session
    const auto mkt = order(500, 5, "MKT", 0);
    on_source_order(mkt, false);
    ASSERT_EQ(source->events.size(), 2u);
    EXPECT_EQ(source->events[1].kind, event_kind::open);
    EXPECT_EQ(source->events[1].ticket, 500u);
    EXPECT_EQ(source->events[1].ib_mkt_phase, 1);
    EXPECT_EQ(source->events[1].lots, 100);
    on_source_order(mkt, false);  // reported again
    EXPECT_EQ(source->events.size(), 2u);
}

TEST_F(IbSourceIntake, RefusedOrdersAreBookedButNotRouted) {
    auto unknown = order(900, 50);
    unknown.source_id = 1;
    on_source_order(unknown, false);
    EXPECT_FALSE(book_last(1, 900).has_value());

    auto ours = order(901, 51);
    ours.order_ref = "{\"v\":1,\"u\":" + std::to_string((kInstall << 32) + 17) + ",\"t\":0,\"r\":\"exit\"}";
    on_source_order(ours, false);
    auto other_install = order(902, 52);
    other_install.order_ref = "{\"v\":1,\"u\":" + std::to_string((kInstall + 1) << 32) + ",\"s\":9,\"t\":3}";
    on_source_order(other_install, false);
    auto foreign_account = order(903, 53);
    foreign_account.account = "DU7654321";
    on_source_order(foreign_account, false);
    EXPECT_EQ(tickets(), std::vector<uint64_t>{902});
    EXPECT_TRUE(book_last(kSource, 901).has_value());

    source->on = false;
    on_source_order(order(904, 54), false);
    EXPECT_EQ(source->events.size(), 1u);
    EXPECT_EQ(reported_working(kSource), (std::vector<int64_t>{901, 902, 903, 904}));
}

TEST_F(IbSourceIntake, WithoutManagedAccountsTheSourcesAccountDecides) {
    managed.clear();
    source->account = "U123";
    auto a = order(910, 60);
    a.account = " u123 ";
    auto b = order(911, 61);
    b.account = "U124";
    on_source_order(a, false);
    on_source_order(b, false);
    EXPECT_EQ(tickets(), std::vector<uint64_t>{910});
    source->account.clear();
    on_source_order(b, false);
    EXPECT_EQ(tickets(), (std::vector<uint64_t>{910, 911}));
}

TEST_F(IbSourceIntake, ANewContractIsWaitedForAtMost1500Ms) {
    auto es = order(1000, 70);
    es.con_id = 495512563;
    on_source_order(es, false);
    now += 700;
    on_source_order(es, false);  // reported again: keeps its first hold time
    now += 799;
    flush_awaiting_contract();
    EXPECT_TRUE(source->events.empty());
    now += 1;
    flush_awaiting_contract();
    ASSERT_EQ(source->events.size(), 1u);  // sent on although still unknown
    EXPECT_EQ(awaiting_contract_count(), 0u);

    auto nq = order(1001, 71);
    nq.con_id = 12345;
    on_source_order(nq, false);
    known.insert(12345);
    flush_awaiting_contract();  // described meanwhile: released at once
    EXPECT_EQ(source->events.size(), 2u);

    auto cl = order(1002, 72);
    cl.con_id = 777;
    on_source_order(cl, false);
    cl.status = "Cancelled";
    on_source_order(cl, false);  // leaves the hold and goes out at once
    EXPECT_EQ(awaiting_contract_count(), 0u);
    ASSERT_EQ(source->events.size(), 3u);
    EXPECT_EQ(source->events[2].kind, event_kind::cancel_pending);

    // Refused or filled at the source while it waited: its working report is never copied (a fill is copied by the
    // fill's own path).
    for (const char* ended : {"Inactive", "Filled"}) {
        SCOPED_TRACE(ended);
        auto dead = order(1004, 74);
        dead.con_id = 778;
        on_source_order(dead, false);
        dead.status = ended;
        on_source_order(dead, false);
        EXPECT_EQ(awaiting_contract_count(), 0u);
        now += 2000;
        flush_awaiting_contract();
        EXPECT_EQ(source->events.size(), 3u);
    }

    auto zero = order(1003, 73);
    zero.con_id = 0;
    on_source_order(zero, false);  // no contract id: never waits
    EXPECT_EQ(source->events.size(), 4u);
}

TEST_F(IbSourceIntake, AnOrphanChildGoesOutUnattachedAfter2000MsUnlessItsSourceIsOff) {
    on_source_order(order(1100, 81, "LMT", 100, 80), false);
    now += 1999;
    flush_stale_parked();
    EXPECT_TRUE(source->events.empty());
    now += 1;
    flush_stale_parked();
    ASSERT_EQ(source->events.size(), 1u);
    EXPECT_EQ(source->events[0].parent_ticket, 0u);
    EXPECT_TRUE(book_is_emitted(kSource, 1100));

    on_source_order(order(1101, 83, "LMT", 100, 82), false);
    source->on = false;
    now += 2000;
    flush_stale_parked();
    EXPECT_EQ(source->events.size(), 1u);
    source->on = true;
    flush_stale_parked();  // dropped, not kept
    EXPECT_EQ(source->events.size(), 1u);
}

TEST_F(IbSourceIntake, ALoginWithoutTheConfiguredMasterAccountCopiesNothing) {
    // The port reached another login: its open-order snapshot arrives before the checks on sync run. Every order
    // is booked to DU1234567, which each login reports.
    struct login_case {
        const char* master;
        std::vector<std::string> reported;
        bool copied;
    };
    const login_case cases[] = {
        {"U111", {"U222", "DU1234567"}, false},
        {"U111", {"DU1234567"}, false},
        {" u111 ", {"F999", "U111", "DU1234567"}, true},  // an advisor login that reports its master among the rest
        {"", {"DU1234567"}, true},                         // no master configured: nothing to compare
    };
    int64_t perm = 1200;
    for (const auto& c : cases) {
        source->account = c.master;
        managed = c.reported;
        source->events.clear();
        on_source_order(order(perm, static_cast<int32_t>(perm)), false);
        auto cancel = order(perm, static_cast<int32_t>(perm), "LMT", 100, 0, "Cancelled");
        on_source_order(cancel, false);
        EXPECT_EQ(source->events.size(), c.copied ? 2u : 0u) << c.master << " " << c.reported.front();
        ++perm;
    }
}

TEST_F(IbSourceIntake, AParkedChildThatEndsAtTheSourceIsNeverCopiedLater) {
    // A bracket's take profit and stop listed after a reconnect, their parent already filled and not listed; the
    // stop ends while both wait, then the parent is reported after all.
    for (const char* end : {"Cancelled", "ApiCancelled", "Filled", "Inactive"}) {
        SCOPED_TRACE(end);
        book_reset_all();
        source->events.clear();
        auto stop = order(1300, 91, "STP", 0, 90);
        stop.aux_price = 95;
        on_source_order(stop, false);
        on_source_order(order(1310, 92, "LMT", 110, 90), false);
        stop.status = end;
        on_source_order(stop, false);
        const auto cancels = source_status_class(end) == source_status::cancelled ? 1u : 0u;
        ASSERT_EQ(source->events.size(), cancels);
        if (cancels) {
            EXPECT_EQ(source->events[0].kind, event_kind::cancel_pending);
        }

        on_source_order(order(1290, 90), false);  // the parent: releases the take profit only
        EXPECT_EQ(tickets().size(), cancels + 2);
        EXPECT_EQ(tickets().back(), 1310u);
        now += kParkedChildHoldMs;
        flush_stale_parked();
        EXPECT_EQ(source->events.size(), cancels + 2);
        EXPECT_FALSE(book_is_emitted(kSource, 1300));
    }

    // Without a parent report the stale flush finds nothing of the ended child.
    book_reset_all();
    source->events.clear();
    on_source_order(order(1400, 96, "LMT", 100, 95), false);
    on_source_order(order(1400, 96, "LMT", 100, 95, "Cancelled"), false);
    now += kParkedChildHoldMs;
    flush_stale_parked();
    ASSERT_EQ(source->events.size(), 1u);
    EXPECT_EQ(source->events[0].kind, event_kind::cancel_pending);
}

// A modify reported once the contract is known goes out at once; the older version still held for the contract
// must not follow it when the hold is flushed.
TEST_F(IbSourceIntake, AHeldVersionNeverFollowsALaterReportOfItsOrder) {
    auto v1 = order(1500, 100);
    v1.con_id = 4242;
    on_source_order(v1, false);
    ASSERT_EQ(awaiting_contract_count(), 1u);
    known.insert(4242);
    auto v2 = order(1500, 100, "LMT", 101.5);
    v2.con_id = 4242;
    v2.total_qty = 250;
    on_source_order(v2, false);
    EXPECT_EQ(awaiting_contract_count(), 0u);
    flush_awaiting_contract();
    now += kContractHoldMs;
    flush_awaiting_contract();
    ASSERT_EQ(source->events.size(), 1u);
    EXPECT_EQ(source->events[0].price, 101.5);
    EXPECT_EQ(source->events[0].lots, 250);
    const auto last = book_last(kSource, 1500);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->total_qty, 250);
    EXPECT_EQ(last->lmt_price, 101.5);
    EXPECT_EQ(reported_working(kSource), std::vector<int64_t>{1500});
}
