#include "LibIBKR/ib_copier_core/UidAllocator.h"

namespace rororudu {

namespace {

void raise_to(std::atomic<long long>& value, long long at_least) {
    long long v = value.load();
    while (v < at_least && !value.compare_exchange_weak(v, at_least)) {
    }
}

}  // namespace

UidAllocator::~UidAllocator() {
    {
        std::lock_guard lock(ahead_mutex_);
        ahead_stop_ = true;
    }
    ahead_cv_.notify_one();
    if (ahead_thread_.joinable()) ahead_thread_.join();
}

long long UidAllocator::take() {
    if (block_required.load() && block_end.load() <= 0) return 0;
    long long uid = next_uid.fetch_add(1);
    const long long end = block_end.load();
    if (end > 0 && uid >= end) uid = extend_for(uid);
    else if (const long long at = ahead_at_.load(std::memory_order_relaxed); at > 0 && uid >= at) ask_ahead();
    return uid > 0 ? uid : 0;
}

long long UidAllocator::extend_for(long long uid) {
    try {
        std::lock_guard lock(mutex_);
        while (block_end.load() <= uid) {
            const long long limit = range_end.load();
            if ((limit > 0 && uid >= limit) || !extend_locked()) return 0;
        }
        return uid;
    } catch (...) {
        return 0;
    }
}

bool UidAllocator::extend_locked() {
    const long long end = block_end.load();
    const long long limit = range_end.load();
    if (limit > 0 && end >= limit) return false;
    if (!reserve_block_) return false;
    const long long next = reserve_block_(end);
    if (next <= end) return false;
    block_end.store(next);
    arm_ahead(end, next);
    return true;
}

void UidAllocator::arm_ahead(long long from, long long to) {
    const long long half = (to - from) / 2;
    ahead_at_.store(half > 0 && reserve_block_ ? to - half : 0);
    ahead_asked_.store(false);
}

void UidAllocator::ask_ahead() {
    if (ahead_asked_.exchange(true)) return;
    {
        std::lock_guard lock(ahead_mutex_);
        ahead_wanted_ = true;
    }
    ahead_cv_.notify_one();
}

void UidAllocator::ahead_loop() {
    std::unique_lock lk(ahead_mutex_);
    for (;;) {
        ahead_cv_.wait(lk, [this] { return ahead_stop_ || ahead_wanted_; });
        if (ahead_stop_) return;
        ahead_wanted_ = false;
        lk.unlock();
        try {
            std::lock_guard lock(mutex_);
            // A take that reached the end meanwhile reserved the next block itself: this one is not needed yet.
            const long long at = ahead_at_.load();
            if (at > 0 && next_uid.load() >= at) extend_locked();
        } catch (...) {
            // Left to the block's end, which reserves on the taking thread and answers 0 when it cannot.
        }
        lk.lock();
    }
}

void UidAllocator::set_block(long long start, long long end, std::function<long long(long long)> reserve_block,
                             long long range_begin_, long long range_end_) {
    std::lock_guard lock(mutex_);
    reserve_block_ = std::move(reserve_block);
    // The start first: take() reads no lock, and once it sees the block's end it must see the block's start too,
    // or it hands out a uid from below the block (1, when the first block came late), which no reservation covers.
    raise_to(next_uid, start);
    block_end.store(end);
    range_begin.store(range_begin_);
    range_end.store(range_end_);
    arm_ahead(start, end);
    // Started with the first block that can be extended, at start-up: not on the taking thread, and not for the
    // allocators that never reserve (a target manager without a database).
    if (!reserve_block_) return;
    std::lock_guard ahead(ahead_mutex_);
    if (!ahead_thread_.joinable() && !ahead_stop_) ahead_thread_ = std::thread([this] { ahead_loop(); });
}

void UidAllocator::seed_at_least(long long uid) {
    if (uid <= 0) return;
    const long long end = range_end.load();
    if (end > 0 && (uid < range_begin.load() || uid >= end)) return;
    raise_to(next_uid, uid + 1);
}

}  // namespace rororudu
