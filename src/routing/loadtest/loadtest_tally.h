#pragma once
// The load-test harness's tally of routing events per kind: how many entered the routing run, how many of them
// were armed, and of the runs that ended after planning how many routes and commands they planned. Process-wide,
// in memory only; safe from any thread.
#include <cstdint>
#include <vector>

namespace routing {

struct event_tally {
    int32_t kind = 0;
    int32_t events = 0;
    int32_t armed = 0;
    int32_t results = 0;
    int32_t routes = 0;
    int32_t commands = 0;
};

// An event of the kind entered the run.
void loadtest_event(int kind, bool armed);
// A run of the kind ended; only one that got as far as planning counts as a result with its routes and commands.
void loadtest_event_result(int kind, bool planned, int routes, int commands);
// The tally in ascending kind order.
std::vector<event_tally> loadtest_events();
void loadtest_events_reset();

}  // namespace routing
