#pragma once
// qv_timeout_partial_sleep: a total time spent in equal steps, for loops that poll between the steps.
#include <cstdint>

struct qv_timeout_partial_sleep {
    // Sleeps one step and counts it off: true while a whole step was left, false after the last, partial step
    // (remaining then stays as it was), false without sleeping when nothing is left or the step is 0 or less. A
    // total of T in steps of s gives T / s times true, then false.
    bool run();

    bool in_ms = true;       // step in milliseconds, else microseconds
    uint64_t remaining = 0;  // in the unit of step
    int64_t step = 0;
};
