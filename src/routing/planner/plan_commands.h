#pragma once
// The few ways the planner and the bracket planning add a command to a batch, kept in one place.
#include <cstdint>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/planner/target_qty.h"

namespace routing {

// A CANCEL of the order named by key.
command cancel_of(const order_key& key, uint64_t posid, const char* why);

// Whether the batch already cancels that order.
bool cancel_planned(const std::vector<command>& out, const order_key& key);

// Appends the command with the quantity; an unsized quantity appends nothing and lists the command in unsized.
void append_sized(std::vector<command>& out, command c, target_qty qty, unsized_list* unsized);

}  // namespace routing
