#pragma once
// The few ways the planner and the bracket planning add a command to a batch, kept in one place.
#include <cstdint>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/planner/state_view.h"
#include "src/routing/planner/target_qty.h"

namespace routing {

// A CANCEL of the order named by key.
command cancel_of(const order_key& key, uint64_t posid, const char* why);

// Whether the stop-loss (bit 1) and take-profit (bit 2) legs of the anchor's ticket at its target are live, as
// state_view::live_legs answers: both in one question, where is_live asked for each leg took a look-up of its own.
uint8_t live_legs_of(const state_view& view, const order_key& anchor);

// Whether the batch already cancels that order.
bool cancel_planned(const std::vector<command>& out, const order_key& key);

// Appends the command with the quantity; an unsized quantity appends nothing and lists the command in unsized.
// Taken as the caller's own: moved into the batch once, not copied or moved on the way.
void append_sized(std::vector<command>& out, command&& c, target_qty qty, unsized_list* unsized);

}  // namespace routing
