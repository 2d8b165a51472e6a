/*
 * Measures how long copied commands take from arrival through queueing and the wire to the reply.
 * A submit stores a sample and returns a mark; the wire-out finds the sample by that mark and ties
 * a uid to it, and the reply finds it by the uid, so the three must come in that order. Snapshots
 * read the same store under its lock. Stage durations and submit counts are kept apart, each under
 * a lock of its own.
 */
#include "src/routing/loadtest/loadtest.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "src/config/platform.h"
#include "src/routing/loadtest/loadtest_tally.h"

namespace routing {

namespace {

constexpr size_t k_capacity = 20000;
// A reply finds its sample through its uid's slot, a power of two above k_capacity: uids are taken in rising order,
// so the newest wired uids hold a slot each, and an older uid's slot is taken over only when its sample has long been
// dropped. Nothing has to be taken out when a sample goes (looking its uids up in a map of that size cost the routing
// run some 15 us an event once the store was full).
constexpr size_t k_uid_slots = size_t{1} << 16;

struct uid_slot {
    int64_t uid = 0;
    int64_t id = -1;
};

// The newest k_capacity samples, oldest first, in one array that wraps once it is full: a deque made and freed a
// block every few samples, on the routing thread's copy path.
class sample_ring {
public:
    size_t size() const { return v_.size(); }
    // Index 0 is the oldest. Once full with head_ at 3, index 0 reads v_[3] and index 19998 reads
    // v_[20001 % 20000], which is v_[1].
    const loadtest_sample& operator[](size_t i) const { return v_[full() ? (head_ + i) % k_capacity : i]; }
    loadtest_sample& operator[](size_t i) { return v_[full() ? (head_ + i) % k_capacity : i]; }
    // Full, it takes the place of the oldest.
    void push_back(const loadtest_sample& x) {
        if (!full()) {
            if (v_.capacity() == 0) v_.reserve(k_capacity);
            v_.push_back(x);
            return;
        }
        // The slot after the overwritten one now holds the oldest, so head_ moves there. The
        // caller raises first_id along with it, or ids would point one sample off.
        v_[head_] = x;
        head_ = head_ + 1 < k_capacity ? head_ + 1 : 0;
    }
    void clear() {
        v_.clear();
        head_ = 0;
    }

private:
    bool full() const { return v_.size() >= k_capacity; }
    std::vector<loadtest_sample> v_;
    size_t head_ = 0;  // where the oldest stands once full
};

// Samples carry ids that never change (the id of the front is `first_id`), so dropping the oldest needs no
// re-indexing. A queued command holds its sample's id (with the generation, which every reset raises), so its
// wire-out finds the sample without a look-up.
struct state {
    std::mutex lock;
    std::atomic<bool> enabled{false};
    bool overflow = false;
    int64_t offered = 0;
    int64_t generation = 0;
    int32_t batches = 0;
    sample_ring samples;
    int64_t first_id = 0;
    std::vector<uid_slot> by_uid = std::vector<uid_slot>(k_uid_slots);

    loadtest_sample* at(int64_t id) {
        // With first_id 5 and 20000 samples, ids 5 to 20004 are found; a lower id has been
        // dropped.
        if (id < first_id || id >= first_id + static_cast<int64_t>(samples.size())) return nullptr;
        return &samples[static_cast<size_t>(id - first_id)];
    }
    // The mask works as a remainder because k_uid_slots is a power of two: uids 1 and 65537 share
    // slot 1, so a reader must compare the stored uid.
    uid_slot& slot_of(int64_t uid) { return by_uid[static_cast<uint64_t>(uid) & (k_uid_slots - 1)]; }
};

state& st() {
    static state s;
    return s;
}

struct timers {
    std::mutex lock;
    stage_timer t[stage_count];
    // The newest durations of each stage, a ring of stage_window.
    std::vector<int64_t> recent[stage_count];
    // Where the next duration goes, which is also where the oldest stands once the ring is full.
    size_t next[stage_count] = {};
};
timers& stage_timers() {
    static timers t;
    return t;
}

struct notes {
    std::mutex lock;
    submit_notes n;
};
notes& submit_counts() {
    static notes n;
    return n;
}

// Per thread: record_locked reads the arrival last set on the thread it runs on, and 0 means none.
thread_local int64_t t_arrival = 0;

struct batch_agg {
    int32_t samples = 0;
    std::set<int32_t> targets;
    int64_t first_submit = 0;
    int32_t wired = 0;
    int64_t last_wire = 0;
    int32_t replied = 0;
    int64_t last_reply = 0;
};

}  // namespace

std::atomic<int64_t (*)()> g_clock{nullptr};

// Submit, wire and arrival times handed in by callers are compared with readings of this clock, so
// they must come from it too.
int64_t loadtest_now_us() {
    const auto clock = g_clock.load();
    return clock ? clock() : static_cast<int64_t>(platform::monotonic_us());
}

void loadtest_set_clock(int64_t (*now_us)()) { g_clock.store(now_us); }

int64_t loadtest_thread_cpu_us() {
    if (!loadtest_enabled()) return 0;
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void loadtest_set_arrival(int64_t arrival_us) {
    // Stored even with the switch off, since record_locked reads it regardless; 0 takes the
    // arrival away.
    t_arrival = arrival_us;
    if (arrival_us > 0 && loadtest_enabled()) loadtest_stage(stage::intake, loadtest_now_us() - arrival_us);
}

// Commands recorded from now on carry the new number, whichever thread queues them, so this comes
// before the submits of its batch.
void loadtest_batch_begin() {
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    ++s.batches;
}

namespace {

// The sample of a command queued at `now` on this thread, under the store's lock.
loadtest_mark record_locked(state& s, int32_t target_id, int64_t now) {
    loadtest_sample x;
    x.target_id = target_id;
    // An arrival that is absent or not before the submit is replaced by the submit time, so the
    // copier time never starts after the queueing. With now at 1000, an arrival of 900 stays and
    // one of 1200 becomes 1000.
    x.arrival_us = t_arrival > 0 && t_arrival < now ? t_arrival : now;
    x.submit_us = now;
    ++s.offered;
    if (s.samples.size() >= k_capacity) {
        // The oldest goes: the new sample takes its place.
        s.overflow = true;
        // Raised before the id is worked out: with ids 0 to 19999 stored, first_id becomes 1 and
        // the new id 1 + 20000 - 1 = 20000, directly after the newest.
        ++s.first_id;
        x.id = s.first_id + static_cast<int64_t>(k_capacity) - 1;
    } else {
        x.id = s.first_id + static_cast<int64_t>(s.samples.size());
    }
    x.batch = s.batches;
    s.samples.push_back(x);
    return loadtest_mark{x.id, s.generation};
}

}  // namespace

loadtest_mark loadtest_submit(int32_t target_id) {
    // Read before the lock, so waiting for it does not delay the recorded submit time.
    const int64_t now = loadtest_now_us();
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    return record_locked(s, target_id, now);
}

// Records many commands under one lock, each with its own submit time but with this thread's
// arrival and the current batch. marks must be at least as long as queued; marks[i] belongs to
// queued[i].
void loadtest_submit(std::span<const loadtest_queued> queued, std::span<loadtest_mark> marks) {
    if (queued.empty()) return;
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    for (size_t i = 0; i < queued.size(); ++i) marks[i] = record_locked(s, queued[i].target_id, queued[i].submit_us);
}

void loadtest_wire_out(const loadtest_mark& mark, int64_t uid, int64_t at_us) {
    if (mark.id < 0) return;
    const int64_t now = at_us >= 0 ? at_us : loadtest_now_us();
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    // Ids start again at 0 after a reset, so a mark from before it could name a new sample; the
    // generation rules that out.
    loadtest_sample* x = mark.generation == s.generation ? s.at(mark.id) : nullptr;
    if (!x) return;
    x->wire_us = now;
    if (uid > 0) s.slot_of(uid) = uid_slot{uid, mark.id};
}

void loadtest_reply(int64_t uid) {
    if (uid <= 0) return;
    const int64_t now = loadtest_now_us();
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    const uid_slot& u = s.slot_of(uid);
    // Another uid holds the slot, or this one was never wired; the reply is left uncounted.
    if (u.uid != uid) return;
    loadtest_sample* x = s.at(u.id);
    // The first reply stands; later ones for the same uid change nothing.
    if (x && x->reply_us < 0) x->reply_us = now;
}

// Sorts the caller's series in place. For 20 values p50 is series[10], the upper of the two middle
// ones, and p95 is series[18], as 19 * 0.95 = 18.05 is cut to 18. An empty series returns the
// defaults.
latency_stats loadtest_stats(std::vector<int64_t>& series) {
    latency_stats r;
    if (series.empty()) return r;
    std::sort(series.begin(), series.end());
    const size_t n = series.size();
    r.n = static_cast<int32_t>(n);
    r.min = series.front();
    r.max = series.back();
    int64_t sum = 0;
    for (int64_t v : series) sum += v;
    r.avg = sum / static_cast<int64_t>(n);
    r.p50 = series[n / 2];
    r.p95 = series[static_cast<size_t>(static_cast<double>(n - 1) * 0.95)];
    return r;
}

loadtest_summary loadtest_snapshot() {
    loadtest_summary r;
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    r.overflow = s.overflow;
    r.offered = static_cast<int32_t>(s.offered);
    r.stored = static_cast<int32_t>(s.samples.size());
    r.generation = static_cast<int32_t>(s.generation);
    std::set<int32_t> targets;
    std::map<int32_t, batch_agg> batches;
    std::vector<int64_t> to_wire, copier, wire_reply, submit_reply;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const loadtest_sample& m = s.samples[i];
        ++r.samples;
        targets.insert(m.target_id);
        batch_agg& b = batches[m.batch];
        ++b.samples;
        b.targets.insert(m.target_id);
        if (b.first_submit == 0 || m.submit_us < b.first_submit) b.first_submit = m.submit_us;
        if (m.wire_us >= 0) {
            ++r.wired;
            ++b.wired;
            to_wire.push_back(m.wire_us - m.submit_us);
            copier.push_back(m.wire_us - m.arrival_us);
            b.last_wire = std::max(b.last_wire, m.wire_us);
        }
        // The reply figures need both times, so a reply without a wire time is left out.
        if (m.reply_us >= 0 && m.wire_us >= 0) {
            ++r.replied;
            ++b.replied;
            wire_reply.push_back(m.reply_us - m.wire_us);
            submit_reply.push_back(m.reply_us - m.submit_us);
            b.last_reply = std::max(b.last_reply, m.reply_us);
        }
    }
    r.targets = static_cast<int32_t>(targets.size());
    r.batches = static_cast<int32_t>(batches.size());
    r.to_wire = loadtest_stats(to_wire);
    r.copier_time = loadtest_stats(copier);
    r.wire_to_reply = loadtest_stats(wire_reply);
    r.submit_to_reply = loadtest_stats(submit_reply);
    for (const auto& [id, b] : batches) {
        // The span is spread over the gaps between targets: 5 targets and a span of 800 us give
        // 800 / 4 = 200 us. One target divides by 1 instead of 0.
        const int64_t divisor = b.targets.size() >= 2 ? static_cast<int64_t>(b.targets.size()) - 1 : 1;
        if (b.wired > 1 && b.last_wire - b.first_submit > r.widest_wire_span_us) {
            r.widest_wire_span_us = b.last_wire - b.first_submit;
            r.wire_span_per_target_us = r.widest_wire_span_us / divisor;
            r.widest_batch_samples = b.samples;
        }
        if (b.replied > 1 && b.last_reply - b.first_submit > r.widest_reply_span_us) {
            r.widest_reply_span_us = b.last_reply - b.first_submit;
            r.reply_span_per_target_us = r.widest_reply_span_us / divisor;
        }
    }
    r.inconsistent = r.replied > r.wired || r.wired > r.samples;
    return r;
}

std::vector<loadtest_sample> loadtest_samples(int64_t from_id) {
    state& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<loadtest_sample> out;
    // Turns the id into an index held inside the store: with first_id 100 and 50 samples, id 120
    // skips 20, an id below 100 skips none and one past the end returns an empty list.
    const auto skip =
        static_cast<size_t>(std::clamp<int64_t>(from_id - s.first_id, 0, static_cast<int64_t>(s.samples.size())));
    out.reserve(s.samples.size() - skip);
    for (size_t i = skip; i < s.samples.size(); ++i) out.push_back(s.samples[i]);
    return out;
}

std::string loadtest_copier_time_line(const loadtest_summary& s) {
    if (s.copier_time.n == 0) return "copier time: - (nothing copied in this run yet)";
    char line[160];
    std::snprintf(line, sizeof line, "copier time: average %.2f ms (median %.2f, max %.2f, %d copies)",
                  static_cast<double>(s.copier_time.avg) / 1000.0, static_cast<double>(s.copier_time.p50) / 1000.0,
                  static_cast<double>(s.copier_time.max) / 1000.0, s.copier_time.n);
    return line;
}

// Each group is cleared under its own lock, released before the next is taken, so other threads
// may record between the steps. The switch keeps its setting.
void loadtest_reset() {
    {
        state& s = st();
        std::lock_guard<std::mutex> g(s.lock);
        s.samples.clear();
        s.first_id = 0;
        // Ids restart at 0, so an old uid left here would lead a late reply to a new sample.
        std::fill(s.by_uid.begin(), s.by_uid.end(), uid_slot{});
        s.overflow = false;
        s.offered = 0;
        s.batches = 0;
        ++s.generation;
    }
    loadtest_events_reset();
    {
        notes& n = submit_counts();
        std::lock_guard<std::mutex> g(n.lock);
        n.n = submit_notes{};
    }
    timers& t = stage_timers();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& x : t.t) x = stage_timer{};
    for (int i = 0; i < stage_count; ++i) {
        t.recent[i].clear();
        t.next[i] = 0;
    }
}

void loadtest_enable(bool on) { st().enabled.store(on); }
bool loadtest_enabled() { return st().enabled.load(); }

void loadtest_stage(stage which, int64_t duration_us) {
    const auto i = static_cast<int32_t>(which);
    if (!loadtest_enabled() || i < 0 || i >= stage_count || duration_us < 0) return;
    timers& t = stage_timers();
    std::lock_guard<std::mutex> g(t.lock);
    stage_timer& x = t.t[i];
    ++x.count;
    x.sum += duration_us;
    x.max = std::max(x.max, duration_us);
    std::vector<int64_t>& ring = t.recent[i];
    // Grows to stage_window, then overwrites the oldest. The entry that fills the ring wraps next
    // to 0, where the oldest then stands.
    if (ring.size() < static_cast<size_t>(stage_window)) ring.push_back(duration_us);
    else ring[t.next[i]] = duration_us;
    t.next[i] = (t.next[i] + 1) % static_cast<size_t>(stage_window);
}

// Copies under the lock and sorts after it, so recording threads wait less. Count, sum and max
// cover everything since the reset, p50 and p99 just the newest stage_window durations.
stage_timer loadtest_stage_get(stage which) {
    const auto i = static_cast<int32_t>(which);
    if (i < 0 || i >= stage_count) return {};
    timers& t = stage_timers();
    stage_timer out;
    std::vector<int64_t> recent;
    {
        std::lock_guard<std::mutex> g(t.lock);
        out = t.t[i];
        recent = t.recent[i];
    }
    if (!recent.empty()) {
        std::sort(recent.begin(), recent.end());
        const auto at = [&](double q) {
            return recent[static_cast<size_t>(static_cast<double>(recent.size() - 1) * q)];
        };
        out.p50 = at(0.5);
        out.p99 = at(0.99);
    }
    return out;
}

std::vector<int64_t> loadtest_stage_recent(stage which) {
    const auto i = static_cast<int32_t>(which);
    if (i < 0 || i >= stage_count) return {};
    timers& t = stage_timers();
    std::vector<int64_t> out;
    size_t oldest = 0;
    {
        std::lock_guard<std::mutex> g(t.lock);
        out = t.recent[i];
        oldest = out.size() < static_cast<size_t>(stage_window) ? 0 : t.next[i];
    }
    // Brings the oldest to the front: a full ring 50 60 30 40 with the oldest at 2 becomes 30 40
    // 50 60.
    std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(oldest), out.end());
    return out;
}

// Adds one call and its four amounts under one lock, so loadtest_submits reads totals that belong
// together.
void loadtest_submit_note(int32_t commands, int32_t refused, int32_t dropped, int32_t queued) {
    notes& n = submit_counts();
    std::lock_guard<std::mutex> g(n.lock);
    ++n.n.calls;
    n.n.commands += commands;
    n.n.refused += refused;
    n.n.dropped += dropped;
    n.n.queued += queued;
}

submit_notes loadtest_submits() {
    notes& n = submit_counts();
    std::lock_guard<std::mutex> g(n.lock);
    return n.n;
}

}  // namespace routing
