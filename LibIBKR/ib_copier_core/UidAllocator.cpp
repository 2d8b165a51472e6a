#include "LibIBKR/ib_copier_core/UidAllocator.h"

namespace rororudu {

namespace {

void raise_to(std::atomic<long long>& value, long long at_least) {
    long long v = value.load();
    while (v < at_least && !value.compare_exchange_weak(v, at_least)) {
    }
}

}  // namespace

long long UidAllocator::take() {
    if (block_required.load() && block_end.load() <= 0) return 0;
    long long uid = next_uid.fetch_add(1);
    const long long end = block_end.load();
    if (end > 0 && uid >= end) uid = extend_for(uid);
    return uid > 0 ? uid : 0;
}

long long UidAllocator::extend_for(long long uid) {
    try {
        std::lock_guard lock(mutex_);
        if (block_end.load() > uid) return uid;
        for (;;) {
            const long long limit = range_end.load();
            if (limit > 0 && uid >= limit) return 0;
            if (!reserve_block_) return 0;
            const long long end = block_end.load();
            const long long next = reserve_block_(end);
            if (next <= end) return 0;
            block_end.store(next);
            if (next > uid) return uid;
        }
    } catch (...) {
        return 0;
    }
}

void UidAllocator::set_block(long long start, long long end, std::function<long long(long long)> reserve_block,
                             long long range_begin_, long long range_end_) {
    std::lock_guard lock(mutex_);
    reserve_block_ = std::move(reserve_block);
    block_end.store(end);
    raise_to(next_uid, start);
    range_begin.store(range_begin_);
    range_end.store(range_end_);
}

void UidAllocator::seed_at_least(long long uid) {
    if (uid <= 0) return;
    const long long end = range_end.load();
    if (end > 0 && (uid < range_begin.load() || uid >= end)) return;
    raise_to(next_uid, uid + 1);
}

}  // namespace rororudu
