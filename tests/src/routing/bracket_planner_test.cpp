// Protective legs: attached to a new order, and kept in step with the source's levels at the tick, parked or
// cancelled when a level is removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/routing/planner/bracket_planner.h"
#include "src/routing/planner/plan_commands.h"
#include "tests/src/routing/plan_text.h"
#include "tests/src/routing/planner_fixture.h"
#include "tests/src/routing/scripted_state_view.h"

namespace routing {
namespace {

using testing::event_of;
using testing::route_to;
using testing::scripted_state_view;
using testing::texts;
using lines = std::vector<std::string>;

constexpr order_role sl = order_role::stop_loss;
constexpr order_role tp = order_role::take_profit;
constexpr order_role entry = order_role::entry;

const order_key entry_61{1, {61, order_role::entry}};

TEST(PlanBracket, LegsOnlyForLevelsAboveZero) {
    mt_event e = event_of(event_kind::open, 61, true, 1);
    std::vector<command> out;
    plan_bracket(e, route_to(1), entry_61, 100, out, true);
    EXPECT_TRUE(out.empty());
    e.stop_loss = 0.9;
    plan_bracket(e, route_to(1), entry_61, 100, out, true);
    EXPECT_EQ(texts(out), (lines{"PLACE 1:61_s STP SELL q=100 l=0 s=0.9 t=1 p=61 (bracket stop)"}));
    out.clear();
    e.take_profit = 1.4;
    plan_bracket(e, route_to(1), entry_61, 100, out, false);
    EXPECT_EQ(texts(out), (lines{"PLACE 1:61_s STP SELL q=100 l=0 s=0.9 t=1 p=- (bracket stop)",
                                 "PLACE 1:61_t LMT SELL q=100 l=1.4 s=0 t=1 p=- (bracket target)"}));
    unsized_list unsized;
    out.clear();
    plan_bracket(e, route_to(1), entry_61, std::nullopt, out, true, &unsized);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(unsized.size(), 2u);
}

TEST(PlanBracketUpdate, AStopMovesOnlyBeyondTheTickTolerance) {
    route r = route_to(1);
    r.min_tick = 0.0001;
    scripted_state_view view;
    view.row(1, 61, sl, {true, 0, 1.23450, 100});
    mt_event e = event_of(event_kind::modify_bracket, 61, true, 0, 1);
    const struct {
        double tick;
        double level;
        int qty;
        bool moves;
    } cases[] = {
        {0.0001, 1.23454, 100, false},                                   // rounds to 1.2345
        {0.0001, 1.23460, 100, true},    {0.0001, 1.23445, 100, false},  // rounds up to 1.2345
        {0.0001, 1.23450, 90, true},                                     // same price, other size
        {0.0001, 1.23450, 0, false},                                     // no size to compare
        {0, 1.2345 + 5e-10, 100, false}, {0, 1.2345 + 1e-9 + 1e-12, 100, true},
    };
    for (const auto& c : cases) {
        r.min_tick = c.tick;
        e.stop_loss = c.level;
        std::vector<command> out;
        plan_bracket_update(e, r, entry_61, c.qty, view, out, net_bracket{}, {});
        EXPECT_EQ(out.size(), c.moves ? 1u : 0u) << c.level << " tick " << c.tick << " qty " << c.qty;
        if (c.moves) {
            EXPECT_EQ(out[0].kind, command_kind::modify);
            EXPECT_EQ(out[0].stp, c.level) << "the stop goes out as the source set it";
        }
    }
}

TEST(PlanBracketUpdate, ARemovedLevelIsParkedWhileTheOtherStays) {
    const struct {
        const char* name;
        bool buy;
        double park;
        double sl_level, tp_level;
        lines expect;
    } cases[] = {
        {"buy stop parked down",
         true,
         0.5,
         0,
         120,
         {"MODIFY 1:61_s STP SELL q=100 l=0 s=50 t=1 p=- (sl parked - removed in MT, a cancel would take the tp)"}},
        {"sell stop parked up",
         false,
         0.5,
         0,
         80,
         {"MODIFY 1:61_s STP BUY q=100 l=0 s=150 t=1 p=- (sl parked - removed in MT, a cancel would take the tp)"}},
        {"no parking", true, 0, 0, 120, {"CANCEL 1:61_s (sl removed)"}},
        {"buy target parked up",
         true,
         0.5,
         90,
         0,
         {"MODIFY 1:61_t LMT SELL q=100 l=180 s=0 t=1 p=- (tp parked - removed in MT, a cancel would take the sl)"}},
        {"both removed", true, 0.5, 0, 0, {"CANCEL 1:61_s (sl removed)", "CANCEL 1:61_t (tp removed)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        // The legs stand where the source's remaining level is, so that only the removed one moves.
        view.row(1, 61, sl, {true, 0, c.sl_level > 0 ? c.sl_level : 100, 100});
        view.row(1, 61, tp, {true, c.tp_level > 0 ? c.tp_level : 120, 0, 100});
        route r = route_to(1);
        r.park_pct = c.park;
        mt_event e = event_of(event_kind::modify_bracket, 61, c.buy, 0, 1);
        e.stop_loss = c.sl_level;
        e.take_profit = c.tp_level;
        std::vector<command> out;
        plan_bracket_update(e, r, entry_61, 100, view, out, net_bracket{}, {});
        EXPECT_EQ(texts(out), c.expect) << c.name;
    }
}

// The target reads an order's quantity as its total, filled part included: a leg that filled in part keeps that
// part in its size, beside what must still work. The copy of 61 held 10 under a stop and a target in one group; the
// target filled 4 at its level, so 6 are held, and the source moves its stop (and its target, or removes it).
TEST(PlanBracketUpdate, ALegThatFilledInPartKeepsItsFilledPartInItsSize) {
    const struct {
        const char* name;
        bool book;  // net mode over the source's book, else per position
        double tp;  // the source's take profit (1.4: where the leg stands)
        lines want;
    } cases[] = {
        {"book, the target stands", true, 1.4, {"MODIFY 1:61_s STP SELL q=6 l=0 s=0.95 t=1 p=- (sl change)"}},
        {"book, the target moves",
         true,
         1.5,
         {"MODIFY 1:61_s STP SELL q=6 l=0 s=0.95 t=1 p=- (sl change)",
          "MODIFY 1:61_t LMT SELL q=10 l=1.5 s=0 t=1 p=- (tp change)"}},
        {"book, the target parked",
         true,
         0,
         {"MODIFY 1:61_s STP SELL q=6 l=0 s=0.95 t=1 p=- (sl change)",
          "MODIFY 1:61_t LMT SELL q=10 l=2.1 s=0 t=1 p=- (tp parked - removed in MT, a cancel would take the sl)"}},
        {"per position, the target stands", false, 1.4, {"MODIFY 1:61_s STP SELL q=6 l=0 s=0.95 t=1 p=- (sl change)"}},
        {"per position, the target moves",
         false,
         1.5,
         {"MODIFY 1:61_s STP SELL q=6 l=0 s=0.95 t=1 p=- (sl change)",
          "MODIFY 1:61_t LMT SELL q=10 l=1.5 s=0 t=1 p=- (tp change)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.bracket_conid = 555;
        view.row(1, 61, entry, {false, 0, 0, 10}).filled(1, 61, 6);
        view.row(1, 61, sl, {true, 0, 0.9, 10});
        view.row(1, 61, tp, {true, 1.4, 0, 10, {}, 4});
        route r = route_to(1);
        r.park_pct = 0.5;
        mt_event e = event_of(event_kind::modify_bracket, 61, true, 0, 0.1);
        e.stop_loss = 0.95;
        e.take_profit = c.tp;
        const net_bracket bracket{true, true, 0.1, 0.95, c.tp, 61};
        const std::vector<mt_position> book{{61, true, 0.1, 0.95, c.tp}};
        std::vector<command> out;
        plan_bracket_update(e, r, entry_61, 10, view, out, c.book ? bracket : net_bracket{},
                            c.book ? book : std::vector<mt_position>{});
        EXPECT_EQ(texts(out), c.want) << c.name;
    }
}

TEST(PlanBracketUpdate, ALegAlreadyCancelledInTheBatchIsNotCancelledAgain) {
    scripted_state_view view;
    view.row(1, 61, sl, {}).row(1, 61, tp, {});
    std::vector<command> out(1);
    out[0].kind = command_kind::cancel;
    out[0].key = {1, {61, sl}};
    const mt_event e = event_of(event_kind::modify_bracket, 61, true, 0, 1);
    plan_bracket_update(e, route_to(1), entry_61, 100, view, out, net_bracket{}, {});
    EXPECT_EQ(texts(out), (lines{"CANCEL 1:61_s ()", "CANCEL 1:61_t (tp removed)"}));
}

// A working pending copy keeps its legs in net mode, unless the batch cancels that copy already: its legs go with it.
TEST(PlanBracketUpdate, APendingCopysLegsGoWithItsPlannedCancel) {
    scripted_state_view view;
    view.bracket_source = 77;
    view.bracket_conid = 555;
    view.row(1, 300, entry, {true, 1.1, 0, 50}).row(1, 300, sl, {true, 0, 1.0, 50});
    mt_event e = event_of(event_kind::modify_bracket, 61, true, 0, 1);
    e.source = 77;
    const std::vector<mt_position> book{{61, true, 1, 0, 0}};
    const net_bracket bracket{true, true, 1, 0, 0, 61};
    std::vector<command> out;
    plan_bracket_update(e, route_to(1), entry_61, 100, view, out, bracket, book);
    EXPECT_TRUE(out.empty());
    out.push_back(cancel_of({1, {300, entry}}, 300, "close: drop the unfilled entry"));
    plan_bracket_update(e, route_to(1), entry_61, 100, view, out, bracket, book);
    EXPECT_EQ(texts(out),
              (lines{"CANCEL 1:300 (close: drop the unfilled entry)", "CANCEL 1:300_s (not the net position)"}));
}

// Without a level anywhere the step only cancels live legs: a leg goes even where the contract's list of live
// protective orders does not name it (booked under another contract id), the carrier's own as removed.
TEST(PlanBracketUpdate, WithoutLevelsEveryLiveLegOfTheBookGoes) {
    scripted_state_view view;
    mt_event e = event_of(event_kind::modify_position, 61, true, 0, 1);
    e.source = 77;
    const std::vector<mt_position> book{{61, true, 2, 0, 0}, {62, true, 1, 0, 0}};
    const net_bracket bracket{true, true, 3, 0, 0, 61};
    std::vector<command> out;
    plan_bracket_update(e, route_to(1), entry_61, std::nullopt, view, out, bracket, book);
    EXPECT_TRUE(out.empty());
    view.bracket_source = 77;
    view.bracket_conid = 444;
    view.row(1, 61, tp, {}).row(1, 62, sl, {});
    plan_bracket_update(e, route_to(1), entry_61, std::nullopt, view, out, bracket, book);
    EXPECT_EQ(texts(out), (lines{"CANCEL 1:62_s (not the net position)", "CANCEL 1:61_t (tp removed)"}));
}

TEST(PlanBracketUpdate, NothingIsProtectedWhenTheBookNetsToZero) {
    scripted_state_view view;
    view.bracket_source = 77;
    view.bracket_conid = 555;
    view.row(1, 61, sl, {}).row(1, 62, tp, {});
    mt_event e = event_of(event_kind::modify_bracket, 61, true, 0, 1);
    e.source = 77;
    e.stop_loss = 0.9;
    std::vector<command> out;
    const std::vector<mt_position> book{{61, true, 1, 0.9, 0}, {62, false, 1, 1.5, 0.5}};
    plan_bracket_update(e, route_to(1), entry_61, 100, view, out, net_bracket{}, book);
    EXPECT_EQ(texts(out), (lines{"CANCEL 1:61_s (not the net position)", "CANCEL 1:62_t (not the net position)"}));
}

// The net position's legs over a target that holds nothing of the book on its side (the copy's entry refused there,
// unfilled) go: left working, a stop or a target alone opens a position when it fires.
TEST(PlanBracketUpdate, TheNetLegsGoWhenTheTargetHoldsNothingOnTheirSide) {
    const struct {
        const char* name;
        int held;      // what the copy of 61 holds (below 0: short)
        bool sl_live;  // the take-profit leg is live in every case
        bool sl_cancel_planned;
        lines want;
    } cases[] = {
        {"entry refused", 0, true, false, {"CANCEL 1:61_s (nothing held)", "CANCEL 1:61_t (nothing held)"}},
        {"the other side held", -10, true, false, {"CANCEL 1:61_s (nothing held)", "CANCEL 1:61_t (nothing held)"}},
        {"only the target works", 0, false, false, {"CANCEL 1:61_t (nothing held)"}},
        {"the stop's cancel planned before", 0, true, true, {"CANCEL 1:61_s ()", "CANCEL 1:61_t (nothing held)"}},
        {"held: the legs stay", 10, true, false, {}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.bracket_conid = 555;
        view.row(1, 61, entry, {false, 0, 0, 10}).filled(1, 61, c.held);
        view.row(1, 61, sl, {c.sl_live, 0, 0.9, 10});
        view.row(1, 61, tp, {true, 1.4, 0, 10});
        mt_event e = event_of(event_kind::modify_bracket, 61, true, 0, 0.1);
        e.stop_loss = 0.9;
        e.take_profit = 1.4;
        std::vector<command> out;
        if (c.sl_cancel_planned) out.push_back(cancel_of({1, {61, sl}}, 61, ""));
        plan_bracket_update(e, route_to(1), entry_61, 10, view, out, {true, true, 0.1, 0.9, 1.4, 61},
                            {{61, true, 0.1, 0.9, 1.4}});
        EXPECT_EQ(texts(out), c.want) << c.name;
    }
}

// The net position's legs are placed in the route's contract and cover only what the copies hold there. The mapping
// now names contract 555 and the copy of 62 was placed there; the copy of 61 was placed before the change and still
// holds 10 of the contract it was placed in. Counted in, a stop of 30 over 20 held would open a short of 10 when it
// fires.
TEST(PlanBracketUpdate, TheNetLegsCoverOnlyTheCopiesHeldInTheirContract) {
    const struct {
        const char* name;
        int64_t conid_61;  // where the copy of 61 was booked; 0: not known
        int held_62;       // what the copy of 62 holds in 555
        lines want;
    } cases[] = {
        {"61 held in another contract", 444, 20, {"MODIFY 1:62_s STP SELL q=20 l=0 s=0.95 t=1 p=- (sl change)"}},
        {"61 held in the route's contract",
         555,
         20,
         {"MODIFY 1:62_s STP SELL q=30 l=0 s=0.95 t=1 p=- (sl change)",
          "MODIFY 1:62_t LMT SELL q=30 l=1.4 s=0 t=1 p=- (tp change)"}},
        {"61's contract not known",
         0,
         20,
         {"MODIFY 1:62_s STP SELL q=30 l=0 s=0.95 t=1 p=- (sl change)",
          "MODIFY 1:62_t LMT SELL q=30 l=1.4 s=0 t=1 p=- (tp change)"}},
        {"only another contract holds", 444, 0, {"CANCEL 1:62_s (nothing held)", "CANCEL 1:62_t (nothing held)"}},
    };
    for (const auto& c : cases) {
        scripted_state_view view;
        view.bracket_conid = 555;
        view.row(1, 61, entry, {false, 0, 0, 10}).filled(1, 61, 10);
        if (c.conid_61 != 0) view.entry_conid(1, 61, c.conid_61);
        view.row(1, 62, entry, {false, 0, 0, 20}).filled(1, 62, c.held_62).entry_conid(1, 62, 555);
        view.row(1, 62, sl, {true, 0, 0.9, 20});
        view.row(1, 62, tp, {true, 1.4, 0, 20});
        mt_event e = event_of(event_kind::modify_bracket, 62, true, 0, 0.2);
        e.stop_loss = 0.95;
        e.take_profit = 1.4;
        std::vector<command> out;
        plan_bracket_update(e, route_to(1), {1, {62, entry}}, 20, view, out, {true, true, 0.3, 0.95, 1.4, 62},
                            {{61, true, 0.1, 0.9, 1.4}, {62, true, 0.2, 0.95, 1.4}});
        EXPECT_EQ(texts(out), c.want) << c.name;
    }
}

}  // namespace
}  // namespace routing
