#pragma once
// Inside the route planner: one route's planning context and the step of each event kind. Not for other callers.
#include <cstdint>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"
#include "src/routing/planner/state_view.h"
#include "src/routing/planner/target_qty.h"

namespace routing::planner {

struct route_plan {
    const mt_event& e;
    const route& r;
    const state_view& view;
    std::vector<command>& out;
    unsized_list* unsized;
    uint64_t pk;
    // {target, position key, entry}: the copy of the event's position at this target.
    order_key key;
    // The positions handed in, with excluded ones at 0 lots, or none on a no-book route.
    const std::vector<mt_position>& book;
    net_bracket bracket;

    target_qty scaled(double lots) const { return scaled_qty(lots, r.qty_per_lot, r.size_factor); }
    // q below 0 whose fixed quantity is 0 or less: nothing can be sent.
    bool fixed_empty() const;
    // The target already holds a filled net for the position: its pending copy has filled.
    bool holds_filled_net() const;
    // The scaled position lots, else the scaled lots, else 0.
    target_qty leg_qty() const;
    // Appends the command with the quantity, or lists it as left out when the quantity is unsized.
    void append(command&& c, target_qty qty);
    void cancel_if_live(const order_key& k, uint64_t posid, const char* why);
    command order(command_kind kind, const order_key& k, bool is_buy, const char* why) const;
    // An order as `order` makes it, made in its place at the end of out (a command moved into the batch moved each
    // of its texts). It stays there only once settled with its quantity (settle, as append takes one) and nothing
    // is appended before that; drop_last takes it back out.
    command& add_order(command_kind kind, const order_key& k, bool is_buy, const char* why);
    void settle(target_qty qty);
    void drop_last() { out.pop_back(); }
    void fill_order(command& c, command_kind kind, const order_key& k, bool is_buy, const char* why) const;
};

void step_open(route_plan& p);
void step_modify_pending(route_plan& p);
void step_close(route_plan& p);
void step_modify_bracket(route_plan& p);
void step_modify_position(route_plan& p);
void step_switch(route_plan& p);

}  // namespace routing::planner
