/*
 * Times repeated runs: start notes the time, and stop turns it into a duration and updates the
 * shortest, longest, total and count, from which dump builds its line. The object is its own
 * mutex, and dump calls stop and ts_avg while holding it, so qv_mutex has to allow the same thread
 * to lock again.
 */
#include "liball/std/perf_qv.h"

#include <mutex>
#include <string>

#include <fmt/format.h>
#include <boost/date_time/posix_time/time_formatters.hpp>

namespace pt = boost::posix_time;

qv_perf::qv_perf(const gtstring<char>& label_, bool start_now, int extra_)
    : last_duration(0, 0, 0, 0),
      shortest_duration(0, 0, 0, 0),
      longest_duration(0, 0, 0, 0),
      total_duration(0, 0, 0, 0),
      label(label_),
      extra(extra_) {
    if (start_now) start();
}

qv_perf::~qv_perf() = default;

void qv_perf::start(const gtstring<char>& label_) {
    std::lock_guard<qv_mutex> g(*this);
    if (!label_.empty()) label = label_;
    state = 1;
    start_time = qv_date_time::now(true);
}

bool qv_perf::stop() {
    std::lock_guard<qv_mutex> g(*this);
    // Covers both a watch that was never started and one already stopped, so a run is not counted
    // twice.
    if (state <= 0) return false;
    stop_time = qv_date_time::now(true);
    last_duration = stop_time - start_time;
    if (last_duration > longest_duration) longest_duration = last_duration;
    // A zero shortest means nothing measured yet. Runs of 5, 3 and 8 ms give 5, then 3, and stay
    // at 3.
    if (shortest_duration <= pt::time_duration(0, 0, 0, 0) || !(shortest_duration < last_duration))
        shortest_duration = last_duration;
    state = 0;
    total_duration += last_duration;
    ++count;
    return true;
}

void qv_perf::reset_avg() {
    std::lock_guard<qv_mutex> g(*this);
    total_duration = pt::time_duration(0, 0, 0, 0);
    count = 0;
}

pt::time_duration qv_perf::ts_avg() const {
    std::lock_guard<const qv_mutex> g(*this);
    // Avoids dividing by zero before the first finished run and after reset_avg.
    if (count == 0) return pt::time_duration(0, 0, 0, 0);
    return total_duration / static_cast<int>(count);
}

gtstring<char> qv_perf::dump(bool stop_first, int kind) {
    std::lock_guard<qv_mutex> g(*this);
    if (stop_first) stop();
    std::string out = label.str() + "-perf";
    if (state == -1) return gtstring<char>(out + "never started");
    // A running watch is measured up to now without being stopped; the average, shortest and
    // longest cover finished runs only.
    const pt::time_duration d = state == 1 ? qv_date_time::now(true) - start_time : last_duration;
    const pt::time_duration avg = ts_avg();
    const int64_t d_ms = d.total_milliseconds();
    const int64_t d_mcs = d.total_microseconds();
    if (kind == 4) {
        // Each figure is the whole duration in its unit: 1.5 s gives 1, 1500 and 1500000.
        out += fmt::format(": total-secs={} total-ms={} total-mcs={}", d.total_seconds(), d_ms, d_mcs);
        return gtstring<char>(out);
    }
    std::string dur, avg_dur, min_dur, max_dur;
    auto in_unit = [](const pt::time_duration& v, int64_t per_unit) {
        // Integer division drops the remainder, so 1999 microseconds show as 1 millisecond.
        return std::to_string(v.total_microseconds() / per_unit);
    };
    switch (kind) {
        case 1:
        case 2:
        case 3: {
            static const char* const names[] = {" microseconds ", " milliseconds ", " seconds "};
            static const int64_t units[] = {1, 1000, 1000000};
            out += names[kind - 1];
            const int64_t u = units[kind - 1];
            dur = in_unit(d, u);
            avg_dur = in_unit(avg, u);
            min_dur = in_unit(shortest_duration, u);
            max_dur = in_unit(longest_duration, u);
            break;
        }
        default:
            // The run and average appear as hours, minutes and seconds, but the shortest and
            // longest stay in microseconds, as their labels below say.
            dur = pt::to_simple_string(d);
            avg_dur = pt::to_simple_string(avg);
            min_dur = in_unit(shortest_duration, 1);
            max_dur = in_unit(longest_duration, 1);
    }
    out += fmt::format(": dur={} avg-dur={} min-dur-mcs={} max-dur-mcs={} total-ms={} total-mcs={}", dur, avg_dur,
                       min_dur, max_dur, d_ms, d_mcs);
    return gtstring<char>(out);
}

void qv_perf::dump_console(bool stop_first, int kind) {
    std::lock_guard<qv_mutex> g(*this);
    if (stop_first) stop();
}
