#pragma once
// The Emergency Stop with its preview, and the clearing of the overview's error counters. Operations (on_core.h).
//
// The stop's order is fixed: every connector off and stored first, then every source's copy mode 0, then the
// broker side (working orders cancelled, every position closed on every reachable target), so that nothing new is
// copied while the broker-side work runs, and the broker-side work never depends on the configuration database.

namespace core::actions {

// What a stop would touch. Nothing is changed by asking.
struct stop_preview {
    int routes_on = 0;    // connectors that are on
    int targets = 0;      // targets the stop reaches: all but Client Mode groups
    int targets_off = 0;  // of those, not synced with a verified login (the stop cannot touch them)
    int mt_targets = 0;   // of those, active MetaTrader targets
};

struct stop_result {
    int routes_disabled = 0;  // connectors switched off and stored
    int route_failures = 0;   // connectors whose off state could not be stored (off for this session all the same)
    int targets_failed = 0;   // targets the facade's stop did not reach
    int positions_left = 0;   // positions at the targets it reached that it could not close (each is logged)
    int orders_left = 0;      // orders at the targets it reached that may still work: a cancel refused or not
                              // finished in time (each is logged)
};

stop_preview emergency_stop_preview();
// wait_ms is handed to the facade's cancel-and-close of every target.
stop_result emergency_stop(int wait_ms);

// Empties the facade's per-target error counters and restarts the overview's diagnosis from now.
void clear_error_counts();

}  // namespace core::actions
