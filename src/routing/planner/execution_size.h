#pragma once
// How big the copy of an execution is. An IBKR source order that fills in several executions comes as one open of
// its key per execution; the copy is to hold what the order has filled so far, scaled as a whole (each piece scaled
// on its own would round up), and an order of the copy that still works takes in what is missing, since the target
// reads an order's quantity as its total. The planner sizes the copy with this rule, and the executor applies it
// again when the copy is sent, so that a working copy that filled or went away in between is counted.
#include <cstdint>

namespace routing {

// The copy's key as it stands, in target units on the order's side.
struct execution_key {
    // The filled net the target holds for the position (the other side counts below 0).
    int64_t held = 0;
    // An order under the key still works: its size and what of it filled.
    bool working = false;
    int64_t osize = 0;
    int64_t filled = 0;

    // What the key comes to hold once its working order is done: its filled net and that order's unfilled rest.
    int64_t committed() const;
};

// The size to send so that the key comes to hold `total`: the working order's new size, its filled part included,
// else what is missing; 0 when nothing is missing (a working order is never cut).
int64_t execution_order_size(int64_t total, const execution_key& key);

}  // namespace routing
