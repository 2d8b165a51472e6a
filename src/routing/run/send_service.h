#pragma once
// The process-wide pool of send threads that runs the commands every executor queued. Each target is bound to one
// send thread (round robin, until the pool is rebuilt), so a target's orders go out one at a time and in order
// while different targets are served in parallel (the source's routing thread may run a queue its send thread has
// not reached yet, executor::help_send; a queue is run by one thread at a time). A thread runs a pass over its
// targets' lanes when woken and every 200 ms; the timed pass is what retries held queues and closes that wait for
// cancels.
//
// Waking a sleeping thread costs the waker tens of microseconds on a virtual machine, so the thread that queued the
// orders wakes one of them; each woken thread first wakes up to two more (a tree over the sleeping threads). One,
// not more: the scheduler often runs the woken thread at once on the waker's processor, and a second thread the
// waker was still to wake would wait for the first one's sends.
// A thread that is awake already only gets its count raised, and a thread whose parent in the tree is no longer
// asleep by the time its part is given is woken directly, so no thread waits on another's send.
// The routing thread rouses the pool when it starts planning an event: the threads wake while it plans and look for
// their work (yielding) for a millisecond, then sleep again; idle, no thread runs but the timed pass.
//
// Locks: pool_mtx before mtx, pool_mtx before a shard's mutex; a send thread holds neither while it services a
// lane (only the lane owner's read lock, and inside service the queue's mutex). Send threads never take pool_mtx.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/core/flat_map.h"
#include "src/routing/run/executor.h"

namespace routing {

class send_service {
public:
    // Made on first use, with no pool and no lanes.
    static send_service& get();
    ~send_service();

    // Sizes and starts the pool: N above 0 is used up to 64 threads; 0 or less chooses the hardware threads when there are
    // fewer than T targets, else the larger of T and 1. A different count rebuilds the pool and binds anew.
    void ensure(int wanted, int targets);
    // Wakes the send threads bound to the targets, each thread once however many of its targets are named;
    // nothing before the first ensure.
    void wake(const std::vector<int>& target_ids);
    // The caller is about to queue orders: the sleeping send threads are woken now (a tree, as by wake) and each
    // looks for its work, yielding its processor between looks, for up to rouse_window, then sleeps again. A wake
    // after 50 ms of idle processors takes a few hundred microseconds on a virtual machine; spent while the caller
    // still routes, it is not spent again when the orders are queued (a looking thread only has its count raised).
    // Nothing on a machine of two processors or fewer, where looking threads would take the caller's, nor while
    // another caller holds the pool (a wake, a rebuild, a stop): the caller never waits. Nothing either within
    // rouse_window of the last rouse: an event's intake and its routing both rouse, the later one often after the
    // threads have served the event and slept again.
    void rouse();
    static constexpr std::chrono::microseconds rouse_window{1000};
    void add_lane(int target_id, std::shared_ptr<executor::owner> owner, std::shared_ptr<executor::tqueue> queue);
    // Removes the owner's lanes; the last owner's removal stops the pool.
    void remove_owner(const std::shared_ptr<executor::owner>& owner);
    // executor::drop_queued_openings of every executor that has lanes; the total.
    int drop_queued_openings();
    // executor::drop_queued_of the target in every executor that has lanes; the total.
    int drop_queued_of(int target_id);
    // Stops and joins every send thread (the session's teardown, before the order registry closes); the next
    // ensure starts a new pool.
    void stop();

    // Running send threads.
    static int threads_running();
    // How a wake's tree over n sleeping threads is handed out, the first `roots` woken by the caller: give(parent,
    // first, end) hands the threads at first..end-1 to the one at parent, pair by pair, bottom up (a parent holds
    // its children before it is handed on itself). Positions are in the wake's list.
    static void tree_pairs(size_t n, size_t roots, const std::function<void(size_t, size_t, size_t)>& give);
    // The thread count ensure chooses for a wanted count and a number of targets on this machine.
    static int choose_threads(int wanted, int targets, unsigned hardware);
    static constexpr int max_threads = 64;
    // The timed pass's interval, 200 ms (tests lengthen it to see that wakes alone reach every thread); read when a
    // thread next waits.
    static void set_pass_interval(std::chrono::milliseconds every);
    // Tests: rouse on a machine of any size.
    static void set_rouse_everywhere(bool on);
    // The shard a target is bound to (binding it when new); for tests and the workers.
    int shard_of(int target_id);

private:
    struct lane {
        std::shared_ptr<executor::owner> owner;
        std::shared_ptr<executor::tqueue> queue;
    };
    struct shard {
        std::mutex mtx;
        std::condition_variable cv;
        // Raised under mtx; read without it by a thread looking for work after a rouse.
        std::atomic<uint64_t> wakes{0};
        bool stop = false;
        // Waiting for work (set and read under mtx).
        bool sleeping = false;
        // Woken by rouse, not yet looking (under mtx).
        bool roused = false;
        // Looking for work after a rouse (under mtx): a wake stamps it as it does a sleeping thread.
        bool looking = false;
        // When a load test runs: when the sleeping thread was given work (the monotonic clock, us), else 0.
        int64_t woken_at_us = 0;
        // Threads this one wakes before its own pass (given under mtx while it sleeps).
        std::vector<std::shared_ptr<shard>> forward;
        std::thread thread;
    };

    send_service() = default;
    // Runs `drop` on every live executor that has lanes; the sum of its answers.
    int drop_in_executors(const std::function<int(executor&)>& drop);
    int stop_locked();
    void worker(std::shared_ptr<shard> s, int index);
    int shard_of_locked(int target_id);
    // Wakes the threads the shard was given to wake, if any.
    static void pass_on(shard& s);
    // Wakes the sleeping shards, in the order given, through the tree: the first `roots` by the caller, each woken
    // one two more (under pool_mtx_; each shard's state is already set for its wake).
    void wake_tree(const std::vector<int>& asleep, size_t roots);
    // Looks for a count other than `seen` until one comes or the rouse window ends.
    static void look_for_work(shard& s, uint64_t seen);

    // When the last rouse woke the pool (steady clock ticks).
    std::atomic<int64_t> last_rouse_{std::numeric_limits<int64_t>::min() / 2};
    std::mutex mtx_;
    std::map<int, std::vector<lane>> lanes_;
    std::map<std::shared_ptr<executor::owner>, int> owners_;
    // Target id to shard, looked up for every target of every wake (one slot read, not a walk down a tree).
    flat_map<int, int, std::hash<int>> binding_{std::numeric_limits<int>::min()};
    uint32_t next_shard_ = 0;
    int shard_count_ = 0;

    std::mutex pool_mtx_;
    // Shared with their threads, so a thread that outlives the service (process exit) still has its shard.
    std::vector<std::shared_ptr<shard>> shards_;
};

}  // namespace routing
