#pragma once
// The copier's uids for the copies it places, shared by every IB connection of one target manager. Uids come
// from blocks reserved in the order registry's database, so that a restart never hands one out again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace rororudu {

class UidAllocator {
public:
    // Takes the next uid (one atomic step); extends the block when it runs past its end. 0: no uid to be had, also
    // while a block is required and none is installed.
    long long take();
    // Under the mutex: the uid when the block now reaches past it (reserving further blocks as needed), else 0.
    long long extend_for(long long uid);
    // Installs the block [start, end), the function that reserves further blocks (given the current block end it
    // returns the new one; a value not above it means none) and the installation's range; next_uid never falls.
    void set_block(long long start, long long end, std::function<long long(long long)> reserve_block,
                   long long range_begin, long long range_end);
    // Raises next_uid past a uid already in use (inside the range, when there is one).
    void seed_at_least(long long uid);

    std::atomic<long long> next_uid{1};
    std::atomic<long long> block_end{0};  // first uid beyond the block; 0 or less: no block and no end
    std::atomic<long long> range_begin{0};
    std::atomic<long long> range_end{0};  // 0 or less: no range
    // Set by an owner that hands out uids only from reserved blocks: until set_block installs one, take() gives 0
    // instead of counting up from 1, which a restart would hand out again.
    std::atomic<bool> block_required{false};

private:
    std::mutex mutex_;
    std::function<long long(long long)> reserve_block_;
};

}  // namespace rororudu
