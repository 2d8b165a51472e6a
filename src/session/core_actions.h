#pragma once
// The operations behind the frontends that stop the copier in an emergency. Each runs on the core thread (inline
// when the core thread is not running or when called on it).

namespace core::actions {

// The figures for the confirmation question.
struct emergency_preview {
    int routes_on = 0;      // connectors that are on
    int targets = 0;        // targets of this session
    int not_connected = 0;  // targets the stop cannot touch
};

struct emergency_outcome {
    int switched_off = 0;  // connectors that are off now
    int not_saved = 0;     // of those, whose off state could not be stored
    int not_reached = 0;   // targets whose orders and positions were left untouched
};

emergency_preview emergency_stop_preview();
// Switches every connector off and asks every connected target to cancel its working orders and close its
// positions, waiting up to wait_ms for the broker.
emergency_outcome emergency_stop(int wait_ms);

}  // namespace core::actions
