#include "src/routing/run/send_service.h"

#include <chrono>

namespace routing {

namespace {
std::atomic<int> g_pool_threads{0};
constexpr auto k_pass = std::chrono::milliseconds(200);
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
    const auto it = binding_.find(target_id);
    if (it != binding_.end()) return it->second;
    const int s = static_cast<int>(next_shard_++ % static_cast<uint32_t>(shard_count_));
    binding_[target_id] = s;
    return s;
}

int send_service::shard_of(int target_id) {
    std::lock_guard<std::mutex> g(mtx_);
    return shard_of_locked(target_id);
}

void send_service::wake(const std::vector<int>& target_ids) {
    std::lock_guard<std::mutex> p(pool_mtx_);
    if (shards_.empty()) return;
    std::vector<bool> woken(shards_.size(), false);
    for (int target_id : target_ids) {
        const int index = shard_of(target_id);
        if (index < 0 || index >= static_cast<int>(shards_.size()) || woken[index]) continue;
        woken[index] = true;
        shard& s = *shards_[index];
        {
            std::lock_guard<std::mutex> g(s.mtx);
            ++s.wakes;
        }
        s.cv.notify_one();
    }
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
    for (auto& s : shards_)
        if (s->thread.joinable()) s->thread.join();
    shards_.clear();
    return g_pool_threads.exchange(0);
}

void send_service::worker(std::shared_ptr<shard> s, int index) {
    uint64_t seen = 0;
    uint64_t pass = 0;
    std::unique_lock<std::mutex> lk(s->mtx);
    for (;;) {
        const auto deadline = std::chrono::steady_clock::now() + k_pass;
        for (;;) {
            if (s->stop) return;
            if (s->wakes != seen) break;
            if (s->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
                if (s->stop) return;
                break;
            }
        }
        seen = s->wakes;
        lk.unlock();

        std::vector<std::pair<int, std::vector<lane>>> mine;
        {
            std::lock_guard<std::mutex> g(mtx_);
            for (const auto& [target, list] : lanes_)
                if (shard_of_locked(target) == index) mine.emplace_back(target, list);
        }
        const size_t k = mine.size();
        for (size_t i = 0; i < k; ++i) {
            const auto& [target, list] = mine[(pass + i) % k];
            const size_t m = list.size();
            for (size_t j = 0; j < m; ++j) {
                const lane& l = list[(pass + j) % m];
                std::shared_lock<std::shared_mutex> alive_lock(l.owner->lock);
                if (l.owner->alive && l.owner->exec) l.owner->exec->service(target, l.queue);
            }
        }
        mine.clear();
        ++pass;
        lk.lock();
    }
}

}  // namespace routing
