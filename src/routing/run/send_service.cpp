#include "src/routing/run/send_service.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "src/core/heap_keep.h"
#include "src/core/thread_kept_vector.h"
#include "src/routing/loadtest/loadtest.h"

namespace routing {

namespace {
std::atomic<int> g_pool_threads{0};
std::atomic<int64_t> g_pass_ms{200};
std::atomic<bool> g_rouse_everywhere{false};
}  // namespace

send_service& send_service::get() {
    static send_service service;
    return service;
}

send_service::~send_service() {
    // Process exit: the threads are told to stop and left to end on their own; each keeps its shard alive.
    std::lock_guard<std::mutex> p(pool_mtx_);
    for (auto& s : shards_) {
        {
            std::lock_guard<std::mutex> g(s->mtx);
            s->stop = true;
            s->forward.clear();  // shards hold each other here: no cycle may outlive the pool
        }
        s->cv.notify_one();
        if (s->thread.joinable()) s->thread.detach();
    }
    shards_.clear();
}

int send_service::choose_threads(int wanted, int targets, unsigned hardware) {
    if (wanted > 0) return wanted < max_threads ? wanted : max_threads;
    if (hardware > 0 && static_cast<int>(hardware) < targets) return static_cast<int>(hardware);
    return targets > 1 ? targets : 1;
}

int send_service::threads_running() { return g_pool_threads.load(); }

void send_service::set_pass_interval(std::chrono::milliseconds every) { g_pass_ms.store(every.count()); }

void send_service::set_rouse_everywhere(bool on) { g_rouse_everywhere.store(on); }

void send_service::ensure(int wanted, int targets) {
    // Asked once: the library reads it from a system file each time, and ensure runs with every routed event.
    static const unsigned hardware = std::thread::hardware_concurrency();
    const int n = choose_threads(wanted, targets, hardware);
    std::lock_guard<std::mutex> p(pool_mtx_);
    if (n == static_cast<int>(shards_.size())) return;
    stop_locked();
    {
        std::lock_guard<std::mutex> g(mtx_);
        binding_.clear();
        next_shard_ = 0;
        shard_count_ = n;
    }
    for (int i = 0; i < n; ++i) shards_.push_back(std::make_shared<shard>());
    for (int i = 0; i < n; ++i) shards_[i]->thread = std::thread(&send_service::worker, this, shards_[i], i);
    g_pool_threads.exchange(n);
}

int send_service::shard_of_locked(int target_id) {
    if (shard_count_ <= 0) return 0;
    if (const int* bound = binding_.find(target_id)) return *bound;
    const int s = static_cast<int>(next_shard_++ % static_cast<uint32_t>(shard_count_));
    *binding_.try_emplace(target_id).first = s;
    return s;
}

int send_service::shard_of(int target_id) {
    std::lock_guard<std::mutex> g(mtx_);
    return shard_of_locked(target_id);
}

void send_service::wake(const std::vector<int>& target_ids) {
    std::lock_guard<std::mutex> p(pool_mtx_);
    if (shards_.empty()) return;
    const int64_t now_us = loadtest_enabled() ? loadtest_now_us() : 0;
    // The caller's lists keep their storage (the routing thread wakes for every event), and the targets' shards
    // are looked up under one take of the lanes' lock, not one a target.
    thread_kept_vector<int, struct wake_shards> kept_shards;
    thread_kept_vector<uint8_t, struct wake_named> kept_named;
    thread_kept_vector<int, struct wake_asleep> kept_asleep;
    std::vector<int>& shard_ids = *kept_shards;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (int target_id : target_ids) shard_ids.push_back(shard_of_locked(target_id));
    }
    std::vector<uint8_t>& named = *kept_named;
    named.assign(shards_.size(), 0);
    std::vector<int>& asleep = *kept_asleep;  // in the order their targets were named
    for (const int index : shard_ids) {
        if (index < 0 || index >= static_cast<int>(shards_.size()) || named[index]) continue;
        named[index] = 1;
        shard& s = *shards_[index];
        std::lock_guard<std::mutex> g(s.mtx);
        ++s.wakes;
        if (s.looking && s.woken_at_us == 0) s.woken_at_us = now_us;
        // An awake thread looks at its count before it sleeps again: it needs no wake.
        if (!s.sleeping) continue;
        // Woken by a rouse already: the count is all it needs.
        if (s.roused) {
            if (s.woken_at_us == 0) s.woken_at_us = now_us;
            continue;
        }
        asleep.push_back(index);
        if (s.woken_at_us == 0) s.woken_at_us = now_us;
    }
    wake_tree(asleep, 1);
}

void send_service::tree_pairs(size_t n, size_t roots, const std::function<void(size_t, size_t, size_t)>& give) {
    if (n <= roots) return;
    // Bottom up: a parent is handed on (to its own parent, or left for the caller's direct wake) only once its
    // children are in its list. Handed on first, it could be woken early (its timed pass), pass on an empty list and
    // sleep again before its children were given to it, and hold them unwoken.
    for (size_t first = roots + (n - 1 - roots) / 2 * 2;; first -= 2) {
        give((first - roots) / 2, first, first + 2 < n ? first + 2 : n);
        if (first == roots) break;
    }
}

void send_service::wake_tree(const std::vector<int>& asleep, size_t roots) {
    thread_kept_vector<int, struct wake_direct> kept_direct;
    std::vector<int>& direct = *kept_direct;
    for (size_t at = 0; at < asleep.size() && at < roots; ++at) direct.push_back(asleep[at]);
    // The others go to their parents, the two of a parent next to each other: given under one take of its lock.
    tree_pairs(asleep.size(), roots, [&](size_t parent_at, size_t first, size_t end) {
        shard& parent = *shards_[asleep[parent_at]];
        std::lock_guard<std::mutex> g(parent.mtx);
        for (size_t at = first; at < end; ++at) {
            // Woken meanwhile (its timed pass): it may be in a send already, so this one is not left to it.
            if (!parent.sleeping) direct.push_back(asleep[at]);
            else parent.forward.push_back(shards_[asleep[at]]);
        }
    });
    for (int index : direct) shards_[index]->cv.notify_one();
}

void send_service::rouse() {
    static const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware <= 2 && !g_rouse_everywhere.load()) return;
    // One rouse an event: the intake's and the routing thread's come within a run of each other, and the later one
    // found the threads asleep again after their sends and woke them all once more, for nothing, at tens of
    // microseconds a wake.
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(rouse_window).count();
    if (now - last_rouse_.load(std::memory_order_relaxed) < window) return;
    // Only a head start: skipped while the pool is being woken, rebuilt or stopped (a stop joins the threads under
    // this lock), so that the intake thread that rouses never waits here.
    std::unique_lock<std::mutex> p(pool_mtx_, std::try_to_lock);
    if (!p.owns_lock() || shards_.empty()) return;
    thread_kept_vector<int, struct rouse_asleep> kept_asleep;
    std::vector<int>& asleep = *kept_asleep;
    for (size_t index = 0; index < shards_.size(); ++index) {
        shard& s = *shards_[index];
        std::lock_guard<std::mutex> g(s.mtx);
        if (!s.sleeping || s.roused) continue;
        s.roused = true;
        asleep.push_back(static_cast<int>(index));
    }
    last_rouse_.store(now, std::memory_order_relaxed);
    // More roots than an order wake has: a rouse comes before the event's routing (from the intake thread, or the
    // routing thread as it starts), when the caller's wakes hold up no copy yet, and each level less of the tree is
    // one wake less to wait on.
    wake_tree(asleep, 4);
}

void send_service::look_for_work(shard& s, uint64_t seen) {
    const auto until = std::chrono::steady_clock::now() + rouse_window;
    for (;;) {
        if (s.wakes.load(std::memory_order_acquire) != seen) return;
        if (std::chrono::steady_clock::now() >= until) return;
        // Yielded, so a thread that shares this processor (the routing thread among them) runs first.
        std::this_thread::yield();
    }
}

void send_service::pass_on(shard& s) {
    // Swapped with a list this thread keeps, so that the shard's list keeps room for the next wake: swapped with a
    // new one, the routing thread's wake had to allocate it again (and this thread freed what the other allocated).
    thread_kept_vector<std::shared_ptr<shard>, struct pass_on_list> kept_next;
    std::vector<std::shared_ptr<shard>>& next = *kept_next;
    {
        std::lock_guard<std::mutex> g(s.mtx);
        next.swap(s.forward);
    }
    // Their counts were raised by the caller of wake: a notify is all they need.
    for (const auto& n : next) n->cv.notify_one();
}

void send_service::add_lane(int target_id, std::shared_ptr<executor::owner> owner,
                            std::shared_ptr<executor::tqueue> queue) {
    std::lock_guard<std::mutex> g(mtx_);
    ++owners_[owner];
    lanes_[target_id].push_back(lane{std::move(owner), std::move(queue)});
}

void send_service::remove_owner(const std::shared_ptr<executor::owner>& owner) {
    bool none_left = false;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (auto it = lanes_.begin(); it != lanes_.end();) {
            auto& list = it->second;
            std::erase_if(list, [&](const lane& l) { return l.owner == owner; });
            it = list.empty() ? lanes_.erase(it) : std::next(it);
        }
        owners_.erase(owner);
        none_left = owners_.empty();
    }
    if (none_left) {
        std::lock_guard<std::mutex> p(pool_mtx_);
        stop_locked();
    }
}

int send_service::drop_in_executors(const std::function<int(executor&)>& drop) {
    std::vector<std::shared_ptr<executor::owner>> owners;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (const auto& [owner, count] : owners_) owners.push_back(owner);
    }
    int dropped = 0;
    for (const auto& owner : owners) {
        std::shared_lock<std::shared_mutex> alive(owner->lock);
        if (owner->alive && owner->exec) dropped += drop(*owner->exec);
    }
    return dropped;
}

int send_service::drop_queued_openings() {
    return drop_in_executors([](executor& e) { return e.drop_queued_openings(); });
}

int send_service::drop_queued_of(int target_id) {
    return drop_in_executors([target_id](executor& e) { return e.drop_queued_of(target_id); });
}

void send_service::stop() {
    std::lock_guard<std::mutex> p(pool_mtx_);
    stop_locked();
}

int send_service::stop_locked() {
    for (auto& s : shards_) {
        {
            std::lock_guard<std::mutex> g(s->mtx);
            s->stop = true;
        }
        s->cv.notify_one();
    }
    for (auto& s : shards_) {
        if (s->thread.joinable()) s->thread.join();
        s->forward.clear();  // shards hold each other here: no cycle may outlive the pool
    }
    shards_.clear();
    return g_pool_threads.exchange(0);
}

void send_service::worker(std::shared_ptr<shard> s, int index) {
    // A new thread passes over its lanes at once: a thread of the pool it replaces left at its stop without
    // serving a count raised just before, and the wake that raised it does not come again.
    uint64_t seen = ~s->wakes.load();
    uint64_t pass = 0;
    std::unique_lock<std::mutex> lk(s->mtx);
    for (;;) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_pass_ms.load());
        for (;;) {
            if (s->stop) return;
            if (s->wakes != seen) break;
            // Roused: its part of the rouse's tree first, then it looks for the work that follows.
            if (s->roused) {
                s->roused = false;
                s->looking = true;
                lk.unlock();
                pass_on(*s);
                look_for_work(*s, seen);
                lk.lock();
                s->looking = false;
                continue;
            }
            if (!s->forward.empty()) break;
            s->sleeping = true;
            const auto woke = s->cv.wait_until(lk, deadline);
            s->sleeping = false;
            if (woke == std::cv_status::timeout) {
                if (s->stop) return;
                break;
            }
        }
        seen = s->wakes;
        s->roused = false;  // its work came first: it need not look for more
        const int64_t woken_at = std::exchange(s->woken_at_us, 0);
        lk.unlock();
        if (woken_at > 0) loadtest_stage(stage::wake, loadtest_now_us() - woken_at);
        pass_on(*s);

        std::vector<std::pair<int, std::vector<lane>>> mine;
        {
            std::lock_guard<std::mutex> g(mtx_);
            for (const auto& [target, list] : lanes_)
                if (shard_of_locked(target) == index) mine.emplace_back(target, list);
        }
        const size_t k = mine.size();
        int ran = 0;
        for (size_t i = 0; i < k; ++i) {
            const auto& [target, list] = mine[(pass + i) % k];
            const size_t m = list.size();
            for (size_t j = 0; j < m; ++j) {
                const lane& l = list[(pass + j) % m];
                {
                    std::shared_lock<std::shared_mutex> alive_lock(l.owner->lock);
                    if (l.owner->alive && l.owner->exec) ran += l.owner->exec->service(target, l.queue);
                }
                pass_on(*s);
            }
        }
        mine.clear();
        ++pass;
        // Sends grow the heap (their rows stay in the book): the growth is met here, once the pass has sent.
        if (ran > 0) core::keep_heap_ahead();
        lk.lock();
    }
}

}  // namespace routing
