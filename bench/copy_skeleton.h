#pragma once
// The copy path's shape with none of the copier in it: what this machine gives an event's copies when each stage
// costs only a fixed amount of processor time. A source thread writes each event to an intake thread over loopback
// TCP; the intake stamps its arrival and hands it to a routing thread (a condition variable, as the bridge hands a
// message to its source's thread); the routing thread works `route_us`, then hands the orders to the send threads
// the way the copier does (it wakes two, each woken one wakes two more before its own orders) or sends them all
// itself; each order costs `send_us` of work and then its write of 400 bytes to the loopback socket of its target,
// whose reader thread sleeps in its receive (as simtws's session thread does). The times are from the arrival
// stamp to each write's return, as the copier time is.
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

struct skeleton_shape {
    int targets = 20;
    // Threads the orders are handed to; 0: the routing thread writes every order itself.
    int send_threads = 8;
    int route_us = 100;
    int send_us = 0;
    int events = 100;
    // From one event to the next (a burst: 10 ms over the number of events).
    std::chrono::microseconds gap{50'000};
};

struct skeleton_times {
    std::vector<int64_t> copies;       // every order, from its event's arrival to its write's return, us
    std::vector<int64_t> first, last;  // per event: its first and its last order out
    int64_t all_out_us = 0;            // from the first event's arrival to the last order out
};

// Runs `shape.events` events, `shape.gap` apart after 50 ms of quiet; empty times when a socket cannot be made.
skeleton_times copy_skeleton_times(const skeleton_shape& shape);

}  // namespace bench
