#pragma once
// The load-test harness: how long the copier takes from the arrival of a source message to the moment each copy
// leaves for its target (the copier time), and from then to the target's first answer. Always on; the copy path
// reports at fixed points (arrival stamp, executor submit, wire-out, first reply), and the console and the web
// overview read the summary. Beside the samples: stage timers of the sending and the executor's submit counts (the
// event tally and the test overrides are in loadtest_tally.h and loadtest_switches.h).
//
// The store keeps the newest 20,000 samples: when it is full the oldest goes (a later reply to its order finds
// nothing), so the figures keep following the run. Process-wide, in memory only; every operation is
// safe from any thread (the samples, the timers and the notes each have their own lock, never held together).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace routing {

// The monotonic clock in microseconds (every time the harness records is read here).
int64_t loadtest_now_us();
// Tests put their own clock in; nullptr puts the monotonic clock back.
void loadtest_set_clock(int64_t (*now_us)());
// The calling thread's arrival stamp of the message it routes; 0 clears it. A stamp set during a load test also
// counts the time since it in stage::intake.
void loadtest_set_arrival(int64_t arrival_us);

// One queued command.
struct loadtest_sample {
    int64_t id = 0;  // the sample's place in the run, counted from the last reset; never changes
    int32_t target_id = 0;
    int32_t batch = 0;
    int64_t arrival_us = 0;
    int64_t submit_us = 0;
    int64_t wire_us = -1;
    int64_t reply_us = -1;
};

// Names the sample of one queued command, for its wire-out; the default names none.
struct loadtest_mark {
    int64_t id = -1;
    int64_t generation = -1;
};

void loadtest_batch_begin();
// Records one queued command (its arrival is the thread's stamp) and answers the mark its wire-out gives back: the
// command carries its own sample to the send thread, so neither side looks it up by its order key.
loadtest_mark loadtest_submit(int32_t target_id);
// A command queued at `submit_us` (loadtest_now_us then) whose sample is recorded a moment later, with the others of
// its event.
struct loadtest_queued {
    int32_t target_id = 0;
    int64_t submit_us = 0;
};
// loadtest_submit of each command, in order, as if at its own moment, under one take of the store's lock (the
// routing run records the samples of an event's commands together, before any of them can leave); marks[i] is
// queued[i]'s (marks is as long as queued).
void loadtest_submit(std::span<const loadtest_queued> queued, std::span<loadtest_mark> marks);
// The command's order left for its target (now, or at at_us): its sample takes that time and the uid whose first
// reply it waits for. A mark from before a reset, or whose sample the store has dropped, marks nothing.
void loadtest_wire_out(const loadtest_mark& mark, int64_t uid, int64_t at_us = -1);
void loadtest_reply(int64_t uid);

struct latency_stats {
    int32_t n = 0;
    int64_t min = 0, max = 0, avg = 0, p50 = 0, p95 = 0;
};

struct loadtest_summary {
    int32_t samples = 0;
    int32_t wired = 0;
    int32_t replied = 0;
    int32_t targets = 0;
    latency_stats to_wire;
    latency_stats copier_time;
    int64_t widest_wire_span_us = 0;
    int64_t wire_span_per_target_us = 0;
    latency_stats wire_to_reply;
    latency_stats submit_to_reply;
    int64_t widest_reply_span_us = 0;
    int64_t reply_span_per_target_us = 0;
    int32_t batches = 0;
    int32_t widest_batch_samples = 0;
    bool inconsistent = false;
    bool overflow = false;
    int32_t offered = 0;
    int32_t stored = 0;
    int32_t generation = 0;
};

loadtest_summary loadtest_snapshot();
// A copy of the stored samples from id `from_id` on, oldest first (for the benchmark's own percentiles: a long run
// reads what is new every little while, so the store's newest-only window loses nothing).
std::vector<loadtest_sample> loadtest_samples(int64_t from_id = 0);
// The statistics of a series as the summary computes them (sorted in place).
latency_stats loadtest_stats(std::vector<int64_t>& series);
// The console's line: the copier time, or that nothing was copied yet.
std::string loadtest_copier_time_line(const loadtest_summary& s);
void loadtest_reset();
void loadtest_enable(bool on);
bool loadtest_enabled();

// The sending's stages (per command), and the executor's commit of the rows of an event's new placements (per
// event that has any); then the processor time the calling thread spent (apart from the time it waited or was not
// scheduled, which a loaded machine adds to the stages above): the routing run up to the hand-off of its commands
// to the send threads (per armed event with commands, the commit included), the commit, and one send.
enum class stage : int32_t {
    lookup = 0,
    send = 1,
    trail = 2,
    whole = 3,
    record = 4,
    run_cpu = 5,
    record_cpu = 6,
    send_cpu = 7,
    // From the wake of a sleeping send thread to the start of its pass: what the machine's scheduler adds before
    // a queued order can leave.
    wake = 8,
    // From the source's intake of a message to the start of its routing: the hand-off to the source's own thread
    // and what that thread checks first (recorded when the arrival stamp is set for the routing).
    intake = 9,
    // How long the routing run of an event was off its processor (its wall time less its processor time, up to the
    // end of its submit): waiting for a lock, or for a processor after a thread it woke took its own.
    run_off_cpu = 10,
};
constexpr int32_t stage_count = 11;
// The calling thread's processor time in microseconds; 0 while no load test runs (the clock is a system call, and
// the stages below are measured only for a load test: every send would pay for them otherwise).
int64_t loadtest_thread_cpu_us();
struct stage_timer {
    int32_t count = 0;
    int64_t sum = 0;
    int64_t max = 0;
    // Over the newest `stage_window` durations: one slow moment of a loaded machine moves the average, not these.
    int64_t p50 = 0;
    int64_t p99 = 0;
};
constexpr int32_t stage_window = 4096;
// Counted only while loadtest_enabled().
void loadtest_stage(stage s, int64_t duration_us);
stage_timer loadtest_stage_get(stage s);
// The newest `stage_window` durations of the stage, oldest first: for a benchmark that sets apart the durations of
// one part of its run (those counted after a point of it).
std::vector<int64_t> loadtest_stage_recent(stage s);

struct submit_notes {
    int32_t calls = 0;
    int32_t commands = 0;
    int32_t refused = 0;
    int32_t dropped = 0;
    int32_t queued = 0;
};
void loadtest_submit_note(int32_t commands, int32_t refused, int32_t dropped, int32_t queued);
submit_notes loadtest_submits();

}  // namespace routing
