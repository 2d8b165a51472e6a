#pragma once
// qv_perf: a stopwatch that times a piece of work over repeated runs and reports last, average, shortest and
// longest run in one line.
#include <cstdint>

#include "liball/std/date_time_qv.h"
#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"

class qv_perf : public qv_mutex {
public:
    using time_duration = boost::posix_time::time_duration;

    explicit qv_perf(const gtstring<char>& label = gtstring<char>(), bool start_now = false, int extra = 0);
    virtual ~qv_perf();

    // A non-empty label replaces the stored one; a start while running restarts the run from now.
    void start(const gtstring<char>& label = gtstring<char>());
    // Ends a running run and counts it; false, changing nothing, when the watch is not running.
    bool stop();
    // Total and count back to 0; last, shortest and longest stay.
    void reset_avg();
    time_duration ts_avg() const;
    // kind 1, 2, 3: figures in microseconds, milliseconds, seconds; 4: only the measured run's totals;
    // any other: durations in the date library's form.
    gtstring<char> dump(bool stop_first, int kind);
    // Stops first when asked; this platform has no console to write to.
    void dump_console(bool stop_first, int kind);

private:
    qv_date_time start_time;
    qv_date_time stop_time;
    time_duration last_duration;
    time_duration shortest_duration;
    time_duration longest_duration;
    time_duration total_duration;
    int64_t count = 0;
    gtstring<char> label;
    int state = -1;  // -1 never started, 1 running, 0 stopped
    int extra = 0;
};
