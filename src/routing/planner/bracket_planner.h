#pragma once
// The protective legs of a copied position at its target: a stop-loss leg (STP) and a take-profit leg (LMT), both on
// the side opposite to the position. plan_bracket attaches new legs to an order placed in the same batch;
// plan_bracket_update keeps existing legs in step with the source (place, move, park or cancel), either for one
// order (order mode: an empty position list) or for the target's net position on the symbol (net mode). Both only
// append commands to out; they send nothing and change no command already in out.
#include <cstdint>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"
#include "src/routing/planner/state_view.h"
#include "src/routing/planner/target_qty.h"

namespace routing {

// floor(price / tick + 0.5) * tick when the tick is above 0, else the price unchanged.
double round_to_tick(double price, double tick);
// Two prices differing by less than this are the same at the target: 0.9 tick, or 1e-9 without a tick.
double tick_tolerance(double tick);

// Legs for the event's stop loss and take profit (those above 0) on the order named by key, each of qty units.
// With a parent only the last leg made transmits (the broker then releases the whole batch); without one every
// leg transmits. An unsized qty plans no leg and lists each one it left out in unsized (when given).
void plan_bracket(const mt_event& e, const route& r, const order_key& key, target_qty qty, std::vector<command>& out,
                  bool with_parent, unsized_list* unsized = nullptr);

// Keeps the legs in step. Net mode cancels the live legs of every other position of this source on the route's
// contract (at most one CANCEL of a leg per batch, also across routes; not those of a pending order's copy resting
// unfilled at the target, which the book holds no position for) and protects the net position on the legs
// of the position that carries its protection (at an IB target the net of the positions whose copies are booked
// in the route's contract: one booked in another is that contract's, its legs neither moved nor cancelled here),
// sized to what the copies of the book's positions hold at the target, each copy as it was sized (the source's
// net lots scaled as a whole round otherwise, and a leg larger than its position opens one when it fires);
// without a net position nothing is protected, and with nothing held on its side its live legs are cancelled
// (alone, a leg opens a position when it fires); it does not read qty. Order mode takes qty as the position's
// whole copy, less what its legs filled at the target. A leg still working is sized in all, what it filled
// included, since the target reads an order's quantity as its total. A leg whose source level is removed while the
// other leg stays is parked park_pct away instead of cancelled, since a cancel of one leg would take the other with
// it.
void plan_bracket_update(const mt_event& e, const route& r, const order_key& key, target_qty qty,
                         const state_view& view, std::vector<command>& out, const net_bracket& bracket,
                         const std::vector<mt_position>& positions, unsized_list* unsized = nullptr);

}  // namespace routing
