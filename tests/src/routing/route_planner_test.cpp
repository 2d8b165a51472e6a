// The route planner as a table of events against a scripted order book: which orders each kind places, modifies
// or cancels, how lots become units, and what is left out when a quantity cannot be sized.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "src/routing/planner/close_size.h"
#include "src/routing/planner/route_planner.h"
#include "tests/src/routing/plan_text.h"
#include "tests/src/routing/planner_fixture.h"
#include "tests/src/routing/scripted_state_view.h"

namespace routing {
namespace {

using testing::event_of;
using testing::position;
using testing::route_to;
using testing::scripted_row;
using testing::scripted_state_view;
using testing::texts;
using lines = std::vector<std::string>;

constexpr order_role entry = order_role::entry;
constexpr order_role sl = order_role::stop_loss;
constexpr order_role tp = order_role::take_profit;

// A copy of the source position `ticket` at target 1 whose entry is done and holds `net` (below 0: short).
void copy_held(scripted_state_view& view, uint64_t ticket, int net) {
    view.row(1, ticket, entry, {false, 0, 0, net < 0 ? -net : net}).filled(1, ticket, net);
}

TEST(NetBracket, FormedFromTheLargestPositionOfTheNetSide) {
    const net_bracket nb = form_net_bracket({position(7, true, 2, 1.1, 1.9), position(5, true, 2, 1.2, 1.8),
                                             position(9, false, 1, 3, 0.5), position(3, true, 0, 0.1, 9)});
    EXPECT_TRUE(nb.valid);
    EXPECT_TRUE(nb.is_buy);
    EXPECT_DOUBLE_EQ(nb.lots, 3);
    EXPECT_EQ(nb.ticket, 5u);  // equal lots: the smaller ticket
    EXPECT_EQ(nb.sl, 1.2);
    EXPECT_EQ(nb.tp, 1.8);

    const net_bracket sell = form_net_bracket({position(4, true, 1), position(6, false, 1.5, 2.0)});
    EXPECT_TRUE(sell.valid);
    EXPECT_FALSE(sell.is_buy);
    EXPECT_DOUBLE_EQ(sell.lots, 0.5);
    EXPECT_EQ(sell.ticket, 6u);

    EXPECT_FALSE(form_net_bracket({position(4, true, 1), position(6, false, 1 - 1e-10)}).valid);
    EXPECT_FALSE(form_net_bracket({}).valid);
    EXPECT_FALSE(form_net_bracket({position(4, true, std::numeric_limits<double>::quiet_NaN())}).valid);
}

TEST(RoutePlanner, OpenWithoutBookCarriesItsLegsAsChildren) {
    scripted_state_view view;
    mt_event e = event_of(event_kind::open, 11, true, 0.5);
    e.stop_loss = 1.1;
    e.take_profit = 1.3;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})),
              (lines{"PLACE 1:11 MKT BUY q=50 l=0 s=0 t=0 p=- (entry)",
                     "PLACE 1:11_s STP SELL q=50 l=0 s=1.1 t=0 p=11 (bracket stop)",
                     "PLACE 1:11_t LMT SELL q=50 l=1.3 s=0 t=1 p=11 (bracket target)"}));
    e.take_profit = 0;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})),
              (lines{"PLACE 1:11 MKT BUY q=50 l=0 s=0 t=0 p=- (entry)",
                     "PLACE 1:11_s STP SELL q=50 l=0 s=1.1 t=1 p=11 (bracket stop)"}));
    e.stop_loss = 0;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})),
              (lines{"PLACE 1:11 MKT BUY q=50 l=0 s=0 t=1 p=- (entry)"}));
}

TEST(RoutePlanner, OpenWithBookTransmitsAndTheBracketStepPlacesTheLegs) {
    scripted_state_view view;
    mt_event e = event_of(event_kind::open, 11, true, 0.5, 0.5);
    e.stop_loss = 1.1;
    e.take_profit = 1.3;
    EXPECT_EQ(texts(plan(e, {route_to(1)}, view, {position(11, true, 0.5, 1.1, 1.3)})),
              (lines{"PLACE 1:11 MKT BUY q=50 l=0 s=0 t=1 p=- (entry)",
                     "PLACE 1:11_s STP SELL q=50 l=0 s=1.1 t=1 p=- (sl change)",
                     "PLACE 1:11_t LMT SELL q=50 l=1.3 s=0 t=1 p=- (tp change)"}));

    // No lots at all: no entry, but the legs of the book are still kept in step, sized to what the copy holds.
    view.row(1, 11, sl, {true, 0, 1.0, 50});
    copy_held(view, 11, 50);
    EXPECT_EQ(
        texts(plan(event_of(event_kind::open, 11, true, 0, 0), {route_to(1)}, view, {position(11, true, 0.5, 1.1)})),
        (lines{"MODIFY 1:11_s STP SELL q=50 l=0 s=1.1 t=1 p=- (sl change)"}));
}

TEST(RoutePlanner, OpenOfACopyThatAlreadyFilledPlansNoEntry) {
    const mt_event e = event_of(event_kind::open, 95, true, 0.5);
    scripted_state_view by_position, by_ticket, market, cancelled, market_died;
    by_position.row(1, 95, entry, {false, 1.2, 0, 50}).filled(1, 95, 50);
    by_ticket.row(1, 95, entry, {false, 0, 1.3, 50}).filled_ticket(1, 95, 50);
    market.row(1, 95, entry, {false, 0, 0, 50}).filled(1, 95, 50);  // the open seen a second time
    EXPECT_TRUE(plan(e, {route_to(1, true)}, by_position, {}).empty());
    EXPECT_TRUE(plan(e, {route_to(1, true)}, by_ticket, {}).empty());
    EXPECT_TRUE(plan(e, {route_to(1, true)}, market, {}).empty());
    // The copy went away unfilled (a pending one cancelled, a market one refused): enter now.
    cancelled.row(1, 95, entry, {false, 1.2, 0, 50});
    market_died.row(1, 95, entry, {false, 0, 0, 50});
    for (const scripted_state_view* view : {&cancelled, &market_died}) {
        const auto cmds = plan(e, {route_to(1, true)}, *view, {});
        EXPECT_EQ(texts(cmds), (lines{"PLACE 1:95 MKT BUY q=50 l=0 s=0 t=1 p=- (entry)"}));
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_TRUE(cmds[0].opens);
    }
    // The next execution of an IBKR order whose first one was copied adds its own shares.
    mt_event next = e;
    next.ib_mkt_phase = 2;
    EXPECT_EQ(texts(plan(next, {route_to(1, true)}, market, {})),
              (lines{"PLACE 1:95 MKT BUY q=50 l=0 s=0 t=1 p=- (entry)"}));
}

// An IBKR source order the copier never copied as an order (a trailing stop, say) is copied by its executions alone,
// each an open of its key: the next one adds to the done copy of the first.
TEST(RoutePlanner, EachExecutionOfAnOrderThatWasNotCopiedAddsToItsCopy) {
    mt_event next = event_of(event_kind::open, 96, false, 0.4, 0.4);
    next.order_filled = 1.0;  // 0.6 executed before
    scripted_state_view first_done;
    first_done.row(1, 96, entry, {false, 0, 0, 60}).filled(1, 96, -60);
    EXPECT_EQ(texts(plan(next, {route_to(1, true)}, first_done, {})),
              (lines{"PLACE 1:96 MKT SELL q=40 l=0 s=0 t=1 p=- (entry)"}));
}

// An order's executions bring its copy to what the order has filled so far, scaled as a whole.
TEST(RoutePlanner, ExecutionsBringTheCopyToWhatTheOrderFilledScaledAsAWhole) {
    // A source BUY 12 at factor 0.1 that fills 3 + 3 + 3 + 3, each copy done before the next execution: 12 scaled
    // is one unit, which the first piece already brought.
    route tenth = route_to(1, true, 1);
    tenth.size_factor = 0.1;
    scripted_state_view settled;
    int held = 0;
    for (double so_far : {3.0, 6.0, 9.0, 12.0}) {
        mt_event piece = event_of(event_kind::open, 97, true, 3, 3);
        piece.order_filled = so_far;
        piece.ib_mkt_phase = 2;
        for (const command& c : plan(piece, {tenth}, settled, {})) {
            held += c.qty;
            settled.row(1, 97, entry, {false, 0, 0, c.qty}).filled(1, 97, held);
        }
    }
    EXPECT_EQ(held, 1);

    // A source BUY 100 that fills 30 then 70 while the copy of the 30 may still work: a working copy is brought to
    // 100 in all (the target reads an order's quantity as its total), a done one is joined by the 70.
    const route shares = route_to(1, true, 1);
    mt_event second = event_of(event_kind::open, 98, true, 70, 70);
    second.order_filled = 100;
    scripted_state_view working, part_filled, done, replayed;
    working.row(1, 98, entry, {true, 0, 0, 30});
    part_filled.row(1, 98, entry, {true, 0, 0, 30, "", 10}).filled(1, 98, 10);
    done.row(1, 98, entry, {false, 0, 0, 30}).filled(1, 98, 30);
    replayed.row(1, 98, entry, {false, 0, 0, 70}).filled(1, 98, 100);
    // Without what the order filled (a peer that does not send it), the execution's own shares are added to what
    // the key holds and works for.
    mt_event untold = second;
    untold.order_filled = 0;
    untold.ib_mkt_phase = 2;
    const struct {
        const char* name;
        const mt_event& e;
        const scripted_state_view& view;
        lines expect;
    } cases[] = {
        {"working", second, working, {"PLACE 1:98 MKT BUY q=100 l=0 s=0 t=1 p=- (entry)"}},
        {"working, part filled", second, part_filled, {"PLACE 1:98 MKT BUY q=100 l=0 s=0 t=1 p=- (entry)"}},
        {"done", second, done, {"PLACE 1:98 MKT BUY q=70 l=0 s=0 t=1 p=- (entry)"}},
        {"seen again", second, replayed, {}},
        {"untold, working", untold, working, {"PLACE 1:98 MKT BUY q=100 l=0 s=0 t=1 p=- (entry)"}},
        {"untold, done", untold, done, {"PLACE 1:98 MKT BUY q=70 l=0 s=0 t=1 p=- (entry)"}},
    };
    for (const auto& c : cases) {
        const auto cmds = plan(c.e, {shares}, c.view, {});
        EXPECT_EQ(texts(cmds), c.expect) << c.name;
        for (const command& cmd : cmds) EXPECT_EQ(cmd.execution_total, 100) << c.name;
    }
}

TEST(RoutePlanner, ModifyPendingSendsOnlyWhatChanged) {
    route r = route_to(1, true);
    r.min_tick = 0.0001;
    scripted_state_view view;
    view.row(1, 21, entry, {true, 1.2345, 0, 50}).row(1, 21, sl, {true, 0, 1.1, 50});
    mt_event e = event_of(event_kind::modify_pending, 21, true, 0.5);
    e.mt_type = otype::lmt;
    e.stop_loss = 1.2;

    const struct {
        const char* name;
        double price;
        double lots;
        const char* strategy;
        lines expect;
    } cases[] = {
        {"within 0.9 tick", 1.23454, 0.5, "", {"MODIFY 1:21_s STP SELL q=50 l=0 s=1.2 t=1 p=21 (sl change)"}},
        {"price moved",
         1.2347,
         0.5,
         "",
         {"MODIFY 1:21 LMT BUY q=50 l=1.2347 s=0 t=1 p=- (modify pending)",
          "MODIFY 1:21_s STP SELL q=50 l=0 s=1.2 t=1 p=21 (sl change)"}},
        {"size changed",
         1.2345,
         0.6,
         "",
         {"MODIFY 1:21 LMT BUY q=60 l=1.2345 s=0 t=1 p=- (modify pending)",
          "MODIFY 1:21_s STP SELL q=60 l=0 s=1.2 t=1 p=21 (sl change)"}},
        {"algorithm changed",
         1.2345,
         0.5,
         "Adaptive",
         {"MODIFY 1:21 LMT BUY q=50 l=1.2345 s=0 t=1 p=- (modify pending)",
          "MODIFY 1:21_s STP SELL q=50 l=0 s=1.2 t=1 p=21 (sl change)"}},
    };
    for (const auto& c : cases) {
        e.price = c.price;
        e.lots = c.lots;
        e.algo.strategy = c.strategy;
        EXPECT_EQ(texts(plan(e, {r}, view, {})), c.expect) << c.name;
    }

    // A stop limit without its limit price, and a market type, send nothing and touch no leg.
    e.algo.strategy.clear();
    e.price = 1.2347;
    e.mt_type = otype::stplmt;
    EXPECT_TRUE(plan(e, {r}, view, {}).empty());
    e.stop_limit_price = 1.2349;
    EXPECT_EQ(texts(plan(e, {r}, view, {}))[0],
              "MODIFY 1:21 STPLMT BUY q=50 l=1.2349 s=1.2347 t=1 p=- (modify pending)");
    e.mt_type = otype::mkt;
    EXPECT_TRUE(plan(e, {r}, view, {}).empty());
}

TEST(RoutePlanner, NewPendingOrdersAndTheirChildren) {
    scripted_state_view view;
    view.row(1, 90, entry, {true, 1.0, 0, 50});
    mt_event e = event_of(event_kind::modify_pending, 91, true, 0.5);
    e.mt_type = otype::stp;
    e.price = 1.3;
    e.stop_loss = 1.2;
    e.parent_ticket = 90;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})),
              (lines{"PLACE 1:91 STP BUY q=50 l=0 s=1.3 t=0 p=90 (modify pending)",
                     "PLACE 1:91_s STP SELL q=50 l=0 s=1.2 t=1 p=91 (bracket stop)"}));

    route positions_only = route_to(1, true);
    positions_only.positions_only = true;
    EXPECT_TRUE(plan(e, {positions_only}, view, {}).empty());
    route ignoring = route_to(1, true);
    ignoring.ignore_sltp = true;
    EXPECT_TRUE(plan(e, {ignoring}, view, {}).empty()) << "a child order is not copied without its levels";
    e.parent_ticket = 0;
    EXPECT_EQ(texts(plan(e, {ignoring}, view, {})),
              (lines{"PLACE 1:91 STP BUY q=50 l=0 s=1.3 t=1 p=- (modify pending)"}));
}

// A pending copy that stopped working at the target (expired, refused, cancelled there) is placed anew when the
// source changes its order, with its legs attached to it: a leg sent alone would open a position when it fires.
// Terms the same as the dead copy's are no reason to leave it out.
TEST(RoutePlanner, APendingCopyThatStoppedWorkingIsPlacedAnewWithItsLegs) {
    scripted_state_view view;
    view.row(1, 300, entry, {false, 1.1, 0, 50})
        .row(1, 300, sl, {false, 0, 1.0, 50})
        .row(1, 300, tp, {false, 1.3, 0, 50});
    mt_event e = event_of(event_kind::modify_pending, 300, true, 0.5);
    e.mt_type = otype::lmt;
    e.stop_loss = 1.0;
    e.take_profit = 1.3;
    const struct {
        const char* name;
        double price;
        lines expect;
    } cases[] = {
        {"new price",
         1.2,
         {"PLACE 1:300 LMT BUY q=50 l=1.2 s=0 t=0 p=- (modify pending)",
          "PLACE 1:300_s STP SELL q=50 l=0 s=1 t=0 p=300 (bracket stop)",
          "PLACE 1:300_t LMT SELL q=50 l=1.3 s=0 t=1 p=300 (bracket target)"}},
        {"same terms",
         1.1,
         {"PLACE 1:300 LMT BUY q=50 l=1.1 s=0 t=0 p=- (modify pending)",
          "PLACE 1:300_s STP SELL q=50 l=0 s=1 t=0 p=300 (bracket stop)",
          "PLACE 1:300_t LMT SELL q=50 l=1.3 s=0 t=1 p=300 (bracket target)"}},
    };
    for (const auto& c : cases) {
        e.price = c.price;
        EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})), c.expect) << c.name;
    }
    // A route that copies positions only places no pending order, dead copy or not.
    route positions_only = route_to(1, true);
    positions_only.positions_only = true;
    EXPECT_TRUE(plan(e, {positions_only}, view, {}).empty());
    // One that filled there holds its position: nothing is placed again.
    view.filled(1, 300, 50);
    EXPECT_TRUE(plan(e, {route_to(1, true)}, view, {}).empty());
}

TEST(RoutePlanner, CloseCancelsLiveLegsAndClosesTheFilledNet) {
    const route r = route_to(1, true);
    const mt_event e = event_of(event_kind::close, 31, true, 0.5);
    {
        scripted_state_view view;
        view.row(1, 31, entry, {false, 0, 0, 100}).row(1, 31, sl, {}).row(1, 31, tp, {}).filled(1, 31, 100);
        const auto cmds = plan(e, {r}, view, {});
        EXPECT_EQ(texts(cmds), (lines{"CANCEL 1:31_s (close: drop bracket)", "CANCEL 1:31_t (close: drop bracket)",
                                      "PLACE 1:31_c MKT SELL q=100 l=0 s=0 t=1 p=- (close)"}));
        ASSERT_EQ(cmds.size(), 3u);
        EXPECT_TRUE(cmds[2].close_lookup);
        EXPECT_EQ(cmds[2].lookup_positions, (std::array<uint64_t, 2>{0, 31}));
        EXPECT_EQ(cmds[2].lookup_tickets, (std::array<uint64_t, 2>{31, 31}));
    }
    {
        scripted_state_view short_held;
        short_held.filled(1, 31, -40);
        EXPECT_EQ(texts(plan(e, {r}, short_held, {})), (lines{"PLACE 1:31_c MKT BUY q=40 l=0 s=0 t=1 p=- (close)"}));
    }
    {
        scripted_state_view nothing;
        nothing.row(1, 31, entry, {false, 0, 0, 100});
        EXPECT_TRUE(plan(e, {r}, nothing, {}).empty());
    }
    {
        // A pending entry that never filled: the cancel goes, and a close of 0 that is sized again when sent.
        scripted_state_view pending;
        pending.row(1, 31, entry, {true, 1.2, 0, 50});
        EXPECT_EQ(texts(plan(event_of(event_kind::cancel_pending, 31, true, 0.5), {r}, pending, {})),
                  (lines{"CANCEL 1:31 (close: drop the unfilled entry)",
                         "PLACE 1:31_c MKT SELL q=0 l=0 s=0 t=1 p=- (close)"}));
    }
    {
        // An IBKR source order cancelled after it filled 0.2 of 0.5 lots: the source keeps 0.2, the copy 20 with
        // its legs; only what the copy filled beyond is closed, at that size. While the copy still works, what it
        // fills until its cancel lands is closed too: the close keeps the 20 and is sized again when it is sent.
        mt_event cancel = event_of(event_kind::cancel_pending, 31, true, 0.5);
        cancel.order_filled = 0.2;
        scripted_state_view part_filled, more_filled, all_filled;
        part_filled.row(1, 31, entry, {true, 1.2, 0, 50}).row(1, 31, sl, {}).filled(1, 31, 20);
        const auto working = plan(cancel, {r}, part_filled, {});
        EXPECT_EQ(texts(working), (lines{"CANCEL 1:31 (close: drop the unfilled entry)",
                                         "PLACE 1:31_c MKT SELL q=0 l=0 s=0 t=1 p=- (close: beyond what the source "
                                         "order filled)"}));
        ASSERT_EQ(working.size(), 2u);
        EXPECT_TRUE(working[1].close_lookup);
        EXPECT_EQ(working[1].keep, 20);
        more_filled.row(1, 31, entry, {true, 1.2, 0, 50}).row(1, 31, sl, {}).filled(1, 31, 30);
        const auto beyond = plan(cancel, {r}, more_filled, {});
        EXPECT_EQ(texts(beyond), (lines{"CANCEL 1:31 (close: drop the unfilled entry)",
                                        "PLACE 1:31_c MKT SELL q=10 l=0 s=0 t=1 p=- (close: beyond what the source "
                                        "order filled)"}));
        ASSERT_EQ(beyond.size(), 2u);
        EXPECT_TRUE(beyond[1].close_lookup);
        EXPECT_EQ(beyond[1].keep, 20);
        all_filled.row(1, 31, entry, {false, 1.2, 0, 50}).row(1, 31, sl, {}).filled(1, 31, 50);
        const auto cmds = plan(cancel, {r}, all_filled, {});
        EXPECT_EQ(texts(cmds), (lines{"PLACE 1:31_c MKT SELL q=30 l=0 s=0 t=1 p=- (close: beyond what the source "
                                      "order filled)"}));
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_FALSE(cmds[0].close_lookup);
        EXPECT_EQ(cmds[0].keep, 0);
        // On a route taken from the booking (the mapping no longer sizes it) the part the source kept cannot be
        // scaled: the copy keeps its fills and their legs, as when what the order filled is not known.
        const route booked = route_to(1, true, 0);
        EXPECT_EQ(texts(plan(cancel, {booked}, part_filled, {})),
                  (lines{"CANCEL 1:31 (close: drop the unfilled entry)"}));
        EXPECT_TRUE(plan(cancel, {booked}, all_filled, {}).empty());
        // Found gone by a reconcile (cancelled or filled, not known): only the unfilled rest is withdrawn.
        cancel.order_filled = -1;
        EXPECT_EQ(texts(plan(cancel, {r}, part_filled, {})), (lines{"CANCEL 1:31 (close: drop the unfilled entry)"}));
        EXPECT_TRUE(plan(cancel, {r}, all_filled, {}).empty());
        // A cancel that left nothing at the source closes the copy and its legs there too.
        cancel.order_filled = 0;
        EXPECT_EQ(texts(plan(cancel, {booked}, part_filled, {})),
                  (lines{"CANCEL 1:31 (close: drop the unfilled entry)", "CANCEL 1:31_s (close: drop bracket)",
                         "PLACE 1:31_c MKT SELL q=20 l=0 s=0 t=1 p=- (close)"}));
    }
}

TEST(RoutePlanner, PartialClosesAreCutToWhatTheTargetHolds) {
    mt_event e = event_of(event_kind::modify_position, 40, true, 0.7, 1.0);
    e.ticket = 42;
    e.entry = 1;
    const struct {
        int held;
        int entry;
        lines expect;
    } cases[] = {
        {50, 1, {"PLACE 1:42 MKT SELL q=50 l=0 s=0 t=1 p=- (partial close)"}},
        {100, 1, {"PLACE 1:42 MKT SELL q=70 l=0 s=0 t=1 p=- (partial close)"}},
        {0, 1, {}},
        {-50, 1, {}},  // the target holds the other side
        {0, 0, {"PLACE 1:42 MKT BUY q=70 l=0 s=0 t=1 p=- (add to position)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.filled(1, 40, c.held);
        e.entry = c.entry;
        const auto cmds = plan(e, {route_to(1, true)}, view, {});
        EXPECT_EQ(texts(cmds), c.expect) << c.held << "/" << c.entry;
        // Only an add opens exposure (what the emergency stop drops from the queues).
        for (const auto& cmd : cmds) EXPECT_EQ(cmd.opens, c.entry == 0) << c.held << "/" << c.entry;
    }
    scripted_state_view sell_side;
    sell_side.filled(1, 40, -50);
    e.entry = 1;
    e.is_buy = e.position_is_buy = false;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, sell_side, {})),
              (lines{"PLACE 1:42 MKT BUY q=50 l=0 s=0 t=1 p=- (partial close)"}));
    e.ticket = 40;  // a deal that carries the position's own key names no order of its own
    EXPECT_TRUE(plan(e, {route_to(1, true)}, sell_side, {}).empty());
}

// Two partial closes close together: the first still works at the target when the second is planned. Counted
// against the filled net alone, each would take the whole holding and the two would open the other side.
TEST(RoutePlanner, APartialCloseTakesOnlyWhatWorkingPartialClosesLeave) {
    mt_event e = event_of(event_kind::modify_position, 40, true, 0.06, 0.04);
    e.ticket = 42;
    e.entry = 1;
    const struct {
        const char* what;
        uint64_t ticket;  // of the working order
        bool sells;
        int rest;
        lines expect;
    } cases[] = {
        {"an earlier partial close of 6 works", 41, true, 6, {"PLACE 1:42 MKT SELL q=4 l=0 s=0 t=1 p=- (partial close)"}},
        {"an earlier one works for all that is held", 41, true, 10, {}},
        {"an add still working is not counted", 41, false, 6,
         {"PLACE 1:42 MKT SELL q=6 l=0 s=0 t=1 p=- (partial close)"}},
        {"this deal's own copy, heard again", 42, true, 6, {"PLACE 1:42 MKT SELL q=6 l=0 s=0 t=1 p=- (partial close)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.filled(1, 40, 10).working(1, 40, c.ticket, c.sells, c.rest);
        EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})), c.expect) << c.what;
    }
    // A short copy: its partial closes buy.
    scripted_state_view short_held;
    short_held.filled(1, 40, -10).working(1, 40, 41, false, 6).working(1, 40, 43, true, 5);
    e.is_buy = e.position_is_buy = false;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, short_held, {})),
              (lines{"PLACE 1:42 MKT BUY q=4 l=0 s=0 t=1 p=- (partial close)"}));
}

// The close of a position whose partial close still works at the target closes only what that leaves; when it
// leaves nothing the close is still planned, to be sized again when it is sent.
TEST(RoutePlanner, ACloseTakesOnlyWhatWorkingPartialClosesLeave) {
    const mt_event e = event_of(event_kind::close, 31, true, 0.05);
    const struct {
        int held;
        bool sells;
        int rest;
        lines expect;
    } cases[] = {
        {10, true, 5, {"PLACE 1:31_c MKT SELL q=5 l=0 s=0 t=1 p=- (close)"}},
        {10, true, 12, {"PLACE 1:31_c MKT SELL q=0 l=0 s=0 t=1 p=- (close)"}},
        {10, false, 5, {"PLACE 1:31_c MKT SELL q=10 l=0 s=0 t=1 p=- (close)"}},  // an add: not counted
        {-10, false, 4, {"PLACE 1:31_c MKT BUY q=6 l=0 s=0 t=1 p=- (close)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.filled(1, 31, c.held).working(1, 31, 32, c.sells, c.rest);
        EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})), c.expect) << c.held << "/" << c.rest;
    }
}

// A netting pending order that fills into a position comes as a deal of the position naming the order: a copy of
// that order that has filled at the target already holds the deal, and a second order would double it.
TEST(RoutePlanner, ADealOfAPendingOrderWhoseCopyFilledPlacesNothingMore) {
    mt_event e = event_of(event_kind::modify_position, 40, true, 0.5, 1.5);
    e.ticket = 42;
    e.mode = account_mode::netting;
    const struct {
        const char* name;
        int entry;          // deal entry: 0 adds, 1 reduces
        scripted_row copy;  // the copy of order 42 at the target
        int ticket_filled;  // what it filled
        lines expect;
    } cases[] = {
        {"filled add", 0, scripted_row(false, 1.1, 0, 50, {}, 50), 50, {}},
        {"filled reduction", 1, scripted_row(false, 1.3, 0, 50, {}, 50), -50, {}},
        {"resting add",
         0,
         scripted_row(true, 1.1, 0, 50),
         0,
         {"PLACE 1:42 MKT BUY q=50 l=0 s=0 t=1 p=- (add to position)"}},
        {"add whose copy went away unfilled",
         0,
         scripted_row(false, 1.1, 0, 50),
         0,
         {"PLACE 1:42 MKT BUY q=50 l=0 s=0 t=1 p=- (add to position)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.filled(1, 40, 100).row(1, 42, entry, c.copy).filled_ticket(1, 42, c.ticket_filled);
        e.entry = c.entry;
        EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})), c.expect) << c.name;
    }
}

TEST(RoutePlanner, SwitchDropsThePreviousLegsAndReverses) {
    scripted_state_view view;
    view.row(1, 70, sl, {}).row(1, 70, tp, {});
    mt_event e = event_of(event_kind::position_switch, 71, false, 2, 1);
    e.position_id_prev = 70;
    e.stop_loss = 1.5;
    EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})),
              (lines{"CANCEL 1:70_s (switch: drop the previous position's bracket)",
                     "CANCEL 1:70_t (switch: drop the previous position's bracket)",
                     "PLACE 1:71 MKT SELL q=200 l=0 s=0 t=1 p=- (switch)",
                     "PLACE 1:71_s STP BUY q=100 l=0 s=1.5 t=1 p=- (bracket stop)"}));
}

// A netting pending order that reverses a position comes as the position's reversal naming the order: the order's
// copy makes the reversal at the target, and a second order beside it would reverse the target twice.
TEST(RoutePlanner, AReversalByAPendingOrderIsMadeByThatOrdersCopy) {
    mt_event e = event_of(event_kind::position_switch, 40, false, 2, 1);
    e.ticket = 42;
    e.mode = account_mode::netting;
    const struct {
        const char* name;
        bool booked;        // a copy of order 42 is booked at the target
        scripted_row copy;  // and stands so
        int ticket_filled;  // what it filled
        lines expect;
    } cases[] = {
        {"copy filled", true, scripted_row(false, 1.3, 0, 200, {}, 200), -200, {}},
        {"copy working, filled in part",
         true,
         scripted_row(true, 1.3, 0, 200, {}, 80),
         -80,
         {"PLACE 1:42 MKT SELL q=200 l=0 s=0 t=1 p=- (switch)"}},
        {"copy went away unfilled",
         true,
         scripted_row(false, 1.3, 0, 200),
         0,
         {"PLACE 1:40 MKT SELL q=200 l=0 s=0 t=1 p=- (switch)"}},
        {"no copy", false, {}, 0, {"PLACE 1:40 MKT SELL q=200 l=0 s=0 t=1 p=- (switch)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.filled(1, 40, 100);
        if (c.booked) view.row(1, 42, entry, c.copy).filled_ticket(1, 42, c.ticket_filled);
        EXPECT_EQ(texts(plan(e, {route_to(1, true)}, view, {})), c.expect) << c.name;
    }
}

TEST(RoutePlanner, FixedQuantityRoutesSizeEveryOrderAlike) {
    scripted_state_view view;
    mt_event open = event_of(event_kind::open, 11, true, 0.01);
    open.stop_loss = 1.1;
    EXPECT_EQ(texts(plan(open, {route_to(1, true, -3)}, view, {})),
              (lines{"PLACE 1:11 MKT BUY q=3 l=0 s=0 t=0 p=- (entry)",
                     "PLACE 1:11_s STP SELL q=3 l=0 s=1.1 t=1 p=11 (bracket stop)"}));
    mt_event sw = event_of(event_kind::position_switch, 12, true, 40, 7);
    sw.take_profit = 2;
    EXPECT_EQ(texts(plan(sw, {route_to(1, true, -3)}, view, {})),
              (lines{"PLACE 1:12 MKT BUY q=3 l=0 s=0 t=1 p=- (switch)",
                     "PLACE 1:12_t LMT SELL q=3 l=2 s=0 t=1 p=- (bracket target)"}));
    EXPECT_TRUE(plan(open, {route_to(1, true, -0.5)}, view, {}).empty()) << "a fixed quantity below one unit";
}

TEST(RoutePlanner, ExcludedEventKeepsTheOtherPositionsLegs) {
    route r = route_to(1);
    r.excluded = {51};
    scripted_state_view view;
    view.bracket_conid = 555;
    view.row(1, 52, sl, {true, 0, 1.9, 200});
    copy_held(view, 52, 200);
    mt_event e = event_of(event_kind::open, 51, true, 1, 1);
    e.stop_loss = 1.0;
    EXPECT_EQ(texts(plan(e, {r}, view, {position(51, true, 1, 1.0), position(52, true, 2, 2.0)})),
              (lines{"MODIFY 1:52_s STP SELL q=200 l=0 s=2 t=1 p=- (sl change)"}));
}

TEST(RoutePlanner, NetModeCancelsEveryOtherLegOncePerBatch) {
    scripted_state_view view;
    view.bracket_source = 77;
    view.bracket_conid = 555;
    view.row(1, 7, sl, {}).row(1, 7, tp, {}).row(1, 9, sl, {}).row(1, 3, sl, {}).row(1, 5, sl, {true, 0, 1.0, 300});
    view.bracket_source = 88;  // another source's copy on the same contract
    view.row(1, 8, sl, {});
    // The copies hold the book's net, which the stop of 5 covers already.
    copy_held(view, 7, 200);
    copy_held(view, 5, 200);
    copy_held(view, 9, -100);
    mt_event e = event_of(event_kind::modify_bracket, 5, true, 0, 2);
    e.source = 77;
    e.stop_loss = 1.0;
    const std::vector<mt_position> book{position(7, true, 2, 0.9), position(5, true, 2, 1.0), position(9, false, 1, 3)};
    const lines cancels{"CANCEL 1:7_s (not the net position)", "CANCEL 1:7_t (not the net position)",
                        "CANCEL 1:9_s (not the net position)", "CANCEL 1:3_s (not the net position)"};
    EXPECT_EQ(texts(plan(e, {route_to(1), route_to(1)}, view, book)), cancels);
    // The book's own order, ascending tickets, is taken as it stands: the same cancels.
    const std::vector<mt_position> ascending{book[1], book[0], book[2]};
    EXPECT_EQ(texts(plan(e, {route_to(1), route_to(1)}, view, ascending)), cancels);

    // An event that does not name its source can only ask for every source's legs.
    e.source = 0;
    lines all = cancels;
    all.push_back("CANCEL 1:8_s (not the net position)");
    EXPECT_EQ(texts(plan(e, {route_to(1)}, view, book)), all);
}

// The legs attached to the resting copy of a pending order (not in the book: not filled at the source) are its own,
// not the net position's: a change of the position on the symbol leaves them. Those of a copy that filled, in part or
// in all, of a market entry not reported filled yet, of an entry gone, and of a position the event closes still go.
TEST(RoutePlanner, NetModeLeavesTheLegsOfARestingPendingCopy) {
    const lines cancelled{"CANCEL 1:300_s (not the net position)", "CANCEL 1:300_t (not the net position)"};
    const struct {
        const char* name;
        bool entry_row;
        bool entry_live;
        double lmt;
        int entry_filled;
        event_kind kind;
        lines want;
    } cases[] = {
        {"resting, unfilled", true, true, 1.1, 0, event_kind::modify_bracket, {}},
        {"resting, filled in part", true, true, 1.1, 20, event_kind::modify_bracket, cancelled},
        {"filled and closed", true, false, 1.1, 50, event_kind::modify_bracket, cancelled},
        {"a market entry", true, true, 0, 0, event_kind::modify_bracket, cancelled},
        {"no entry booked", false, false, 0, 0, event_kind::modify_bracket, cancelled},
        {"closed by the event", true, true, 1.1, 0, event_kind::close_by, cancelled},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.bracket_source = 77;
        view.bracket_conid = 555;
        copy_held(view, 100, 100);
        view.row(1, 100, sl, {true, 0, 0.9, 100});
        if (c.entry_row) view.row(1, 300, entry, {c.entry_live, c.lmt, 0, 50, {}, c.entry_filled});
        view.row(1, 300, sl, {true, 0, 1.0, 50}).row(1, 300, tp, {true, 1.3, 0, 50});
        mt_event e = event_of(c.kind, 100, true, 0, 1);
        if (c.kind == event_kind::close_by) e = event_of(c.kind, 300, true, 0, 0);
        e.source = 77;
        e.stop_loss = 0.9;
        EXPECT_EQ(texts(plan(e, {route_to(1)}, view, {position(100, true, 1, 0.9)})), c.want) << c.name;
    }
}

// Net-mode legs protect what the copies hold at the target, each copy sized on its own: a hedging source's two BUY
// positions of 1 lot at factor 1.4 are copied as 1 unit each, so the stop sells 2, not the 3 of the rounded book.
TEST(RoutePlanner, NetLegsAreTheSumOfTheCopiesAtTheTarget) {
    const struct {
        const char* name;
        double qty_per_lot;
        double factor;
        int held_11, held_12;
        int working_11;  // size of a live, unfilled entry of 11
        bool open_12;    // the event opens 12 (its entry is planned in this batch)
        int live_leg;    // size of a live stop on 11 at the level
        lines want;
    } cases[] = {
        {"factor 1.4, 1 + 1 filled", 1, 1.4, 1, 1, 0, false, 0,
         {"PLACE 1:11_s STP SELL q=2 l=0 s=1 t=1 p=- (sl change)"}},
        {"factor 1.4, the stop holds 2 already", 1, 1.4, 1, 1, 0, false, 2, {}},
        {"factor 1.6, 2 + 2 filled", 1, 1.6, 2, 2, 0, false, 0,
         {"PLACE 1:11_s STP SELL q=4 l=0 s=1 t=1 p=- (sl change)"}},
        {"factor 1.4, one working and one planned now", 1, 1.4, 0, 0, 1, true, 0,
         {"PLACE 1:12 MKT BUY q=1 l=0 s=0 t=1 p=- (entry)", "PLACE 1:11_s STP SELL q=2 l=0 s=1 t=1 p=11 (sl change)"}},
        {"factor 1.6, one working and one planned now", 1, 1.6, 0, 0, 2, true, 0,
         {"PLACE 1:12 MKT BUY q=2 l=0 s=0 t=1 p=- (entry)", "PLACE 1:11_s STP SELL q=4 l=0 s=1 t=1 p=11 (sl change)"}},
        {"factor 1, nothing rounds", 100, 1, 100, 100, 0, false, 0,
         {"PLACE 1:11_s STP SELL q=200 l=0 s=1 t=1 p=- (sl change)"}},
        {"the target holds nothing", 1, 1.4, 0, 0, 0, false, 0, {}},
        {"the target holds the other side", 1, 1.4, -1, 0, 0, false, 0, {}},
    };
    for (const auto& c : cases) {
        route r = route_to(1, false, c.qty_per_lot);
        r.size_factor = c.factor;
        scripted_state_view view;
        if (c.held_11 != 0) copy_held(view, 11, c.held_11);
        if (c.held_12 != 0) copy_held(view, 12, c.held_12);
        if (c.working_11 != 0) view.row(1, 11, entry, {true, 0, 0, c.working_11});
        if (c.live_leg != 0) view.row(1, 11, sl, {true, 0, 1.0, c.live_leg});
        mt_event e = c.open_12 ? event_of(event_kind::open, 12, true, 1, 1)
                               : event_of(event_kind::modify_bracket, 12, true, 0, 1);
        e.stop_loss = 1.0;
        EXPECT_EQ(texts(plan(e, {r}, view, {position(11, true, 1, 1.0), position(12, true, 1, 1.0)})), c.want)
            << c.name;
    }
}

TEST(RoutePlanner, DeferredEntryIsPlannedAsAnOpenOnItsFirstBracketChange) {
    route r = route_to(1, true);
    r.deferred = {81};
    scripted_state_view view;
    mt_event e = event_of(event_kind::modify_bracket, 81, true, 0, 0.3);
    e.stop_loss = 1.0;
    EXPECT_EQ(texts(plan(e, {r}, view, {})), (lines{"PLACE 1:81 MKT BUY q=30 l=0 s=0 t=0 p=- (entry)",
                                                    "PLACE 1:81_s STP SELL q=30 l=0 s=1 t=1 p=81 (bracket stop)"}));
    view.row(1, 81, entry, {false, 0, 0, 30});
    EXPECT_EQ(texts(plan(e, {r}, view, {})), (lines{"PLACE 1:81_s STP SELL q=30 l=0 s=1 t=1 p=- (sl change)"}));
}

TEST(RoutePlanner, RoutesIgnoringLevelsComeLastWithoutThem) {
    scripted_state_view view;
    route ignoring = route_to(1, true);
    ignoring.ignore_sltp = true;
    mt_event e = event_of(event_kind::open, 11, true, 0.5);
    e.stop_loss = 1.1;
    EXPECT_EQ(texts(plan(e, {ignoring, route_to(2, true)}, view, {})),
              (lines{"PLACE 2:11 MKT BUY q=50 l=0 s=0 t=0 p=- (entry)",
                     "PLACE 2:11_s STP SELL q=50 l=0 s=1.1 t=1 p=11 (bracket stop)",
                     "PLACE 1:11 MKT BUY q=50 l=0 s=0 t=1 p=- (entry)"}));
    EXPECT_EQ(texts(plan(e, {ignoring}, view, {})), (lines{"PLACE 1:11 MKT BUY q=50 l=0 s=0 t=1 p=- (entry)"}));
}

TEST(RoutePlanner, UnidentifiedEventsAndTargetlessRoutesPlanNothing) {
    scripted_state_view view;
    view.row(1, 11, sl, {});
    mt_event e = event_of(event_kind::close, 0, true, 1);
    EXPECT_TRUE(plan(e, {route_to(1)}, view, {position(11, true, 1)}).empty());
    e = event_of(event_kind::open, 11, true, 1);
    EXPECT_TRUE(plan(e, {route_to(0), route_to(-2)}, view, {position(11, true, 1)}).empty());
}

TEST(RoutePlanner, FinishingStepFillsTheEventsDetails) {
    scripted_state_view view;
    route r = route_to(1, true);
    r.symbol = "EURUSD.m";
    mt_event e = event_of(event_kind::open, 11, true, 0.5);
    e.stop_loss = 1.1;
    e.tif = "DAY";
    e.outside_rth = 1;
    e.position_id_prev = 10;
    e.algo.strategy = "Adaptive";
    e.algo.display_size = 2;
    const auto cmds = plan(e, {r}, view, {});
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].tif, "DAY");
    EXPECT_EQ(cmds[0].algo.display_size, 50);  // 200 units of display, no more than the order
    EXPECT_EQ(cmds[0].symbol, "EURUSD.m");
    EXPECT_EQ(cmds[0].prev_ticket, 10u);
    EXPECT_EQ(cmds[0].source_size, 0.5);
    EXPECT_EQ(cmds[0].outside_rth, 1);
    EXPECT_EQ(cmds[1].tif, "") << "protective legs carry no time in force of the event";
    EXPECT_EQ(cmds[1].algo.strategy, "");
    EXPECT_EQ(cmds[1].symbol, "EURUSD.m");
    EXPECT_EQ(cmds[1].outside_rth, 1);
}

TEST(RoutePlanner, QuantitiesThatCannotBeSizedSendNothingWrapped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    scripted_state_view view;
    for (double lots : {1e12, nan}) {
        mt_event e = event_of(event_kind::open, 11, true, lots, lots);
        e.stop_loss = 1.1;
        unsized_list unsized;
        EXPECT_TRUE(plan(e, {route_to(1, true)}, view, {}, &unsized).empty()) << lots;
        ASSERT_EQ(unsized.size(), 1u) << lots;
        EXPECT_EQ(unsized[0].key, (order_key{1, {11, entry}}));
        EXPECT_EQ(unsized[0].why, "entry");
    }
    mt_event add = event_of(event_kind::modify_position, 40, true, 1e12, 1e12);
    add.ticket = 41;
    add.entry = 0;
    unsized_list unsized;
    EXPECT_TRUE(plan(add, {route_to(1, true)}, view, {}, &unsized).empty());
    EXPECT_EQ(unsized.size(), 1u);
}

TEST(RoutePlanner, CloseStillGoesWhenItsLegQuantityCannotBeSized) {
    scripted_state_view view;
    view.row(1, 61, sl, {true, 0, 0.9, 100}).filled(1, 61, 100);
    // The other positions' copies hold more together than one order can carry.
    constexpr int most = std::numeric_limits<int32_t>::max();
    view.row(1, 62, sl, {true, 0, 4, 100});
    copy_held(view, 62, most);
    copy_held(view, 63, most);
    mt_event e = event_of(event_kind::close, 61, true, 1e12, 1e12);
    unsized_list unsized;
    // A book route where the other positions' legs cannot be sized: they are left, the close is not.
    const std::vector<mt_position> book{position(62, true, 1e12, 5), position(63, true, 1e12, 5)};
    EXPECT_EQ(texts(plan(e, {route_to(1)}, view, book, &unsized)),
              (lines{"CANCEL 1:61_s (close: drop bracket)", "PLACE 1:61_c MKT SELL q=100 l=0 s=0 t=1 p=- (close)"}));
    ASSERT_EQ(unsized.size(), 1u);
    EXPECT_EQ(unsized[0].why, "sl change");
    // A balance factor far beyond any count (the source balance fell to almost nothing).
    route balanced = route_to(1, true);
    balanced.size_factor = 1e15;
    EXPECT_EQ(texts(plan(event_of(event_kind::close, 61, true, 1, 1), {balanced}, view, {})),
              (lines{"CANCEL 1:61_s (close: drop bracket)", "PLACE 1:61_c MKT SELL q=100 l=0 s=0 t=1 p=- (close)"}));
}

TEST(CloseSize, LooksUpPositionsThenSourceThenTickets) {
    command c;
    c.key.target = 1;
    c.lookup_positions = {31, 32};
    c.lookup_tickets = {41, 42};
    c.lookup_source = -5;
    c.lookup_conid = 555;
    scripted_state_view view;
    view.filled(1, 31, 30).filled(1, 32, -10).filled_source(1, -5, 555, 70).filled_ticket(1, 42, 9);
    EXPECT_EQ(resolve_close_size(c, view), 20) << "distinct positions summed";
    c.lookup_positions = {31, 31};
    EXPECT_EQ(resolve_close_size(c, view), 30) << "a position listed twice counts once";
    c.lookup_positions = {};
    scripted_state_view by_source;
    by_source.filled_source(1, -5, 555, 70).filled_ticket(1, 42, 9);
    EXPECT_EQ(resolve_close_size(c, by_source), 70);
    scripted_state_view by_ticket;
    by_ticket.filled_ticket(1, 41, 0).filled_ticket(1, 42, 9);
    EXPECT_EQ(resolve_close_size(c, by_ticket), 9);
    c.lookup_source = 0;
    EXPECT_EQ(resolve_close_size(c, by_source), 9) << "without a source the tickets answer";
}

// The close takes off what the looked-up positions' partial closes still working have left to fill (each position
// once), on the side that takes the net back, never beyond flat.
TEST(CloseSize, WorkingPartialClosesOfTheLookedUpPositionsAreTakenOff) {
    command c;
    c.key.target = 1;
    c.lookup_positions = {31, 32};
    scripted_state_view view;
    view.working(1, 31, 41, true, 3).working(1, 32, 42, true, 2).working(1, 31, 43, false, 7).working(1, 33, 44, true, 9);
    EXPECT_EQ(beyond_working_closes(c, view, 20), 15) << "sells of both positions";
    EXPECT_EQ(beyond_working_closes(c, view, -20), -13) << "a short net: the buys";
    EXPECT_EQ(beyond_working_closes(c, view, 4), 0) << "never beyond flat";
    EXPECT_EQ(beyond_working_closes(c, view, -5), 0);
    EXPECT_EQ(beyond_working_closes(c, view, 0), 0);
    c.lookup_positions = {31, 31};
    EXPECT_EQ(beyond_working_closes(c, view, 20), 17) << "a position listed twice counts once";
    c.lookup_positions = {};
    EXPECT_EQ(beyond_working_closes(c, view, 20), 20) << "a close by source and contract names no position";
}

}  // namespace
}  // namespace routing
