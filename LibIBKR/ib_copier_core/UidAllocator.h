#pragma once
// The copier's uids for the copies it places, shared by every IB connection of one target manager. Uids come
// from blocks reserved in the order registry's database, so that a restart never hands one out again.
//
// Reserving a block writes to that database, whose connection a checkpoint may hold for a few hundred
// milliseconds on a slow disk; the routing thread takes uids while an event's copies wait. So once half a block is
// handed out, the next one is reserved on the allocator's own thread, and take() only waits for a reservation when
// the block ran out before it was done (or it failed).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace rororudu {

class UidAllocator {
public:
    UidAllocator() = default;
    ~UidAllocator();
    UidAllocator(const UidAllocator&) = delete;
    UidAllocator& operator=(const UidAllocator&) = delete;

    // Takes the next uid (one atomic step); extends the block when it runs past its end. 0: no uid to be had, also
    // while a block is required and none is installed. Never waits for the database before the block's end.
    long long take();
    // Under the mutex: the uid when the block now reaches past it (reserving further blocks as needed), else 0.
    long long extend_for(long long uid);
    // Installs the block [start, end), the function that reserves further blocks (given the current block end it
    // returns the new one; a value not above it means none; it may run on the allocator's own thread) and the
    // installation's range; next_uid never falls.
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
    // Under mutex_: reserves one block beyond the current end; false when none was had.
    bool extend_locked();
    // Sets where the next reservation ahead is asked for: half-way through the block [from, to). A block of one uid
    // has no half-way: it is extended when it runs out.
    void arm_ahead(long long from, long long to);
    void ask_ahead();
    void ahead_loop();

    std::mutex mutex_;  // held through a reservation
    std::function<long long(long long)> reserve_block_;

    // The reservation ahead: asked once per block (a failed one is not asked again; the block's end retries).
    std::atomic<long long> ahead_at_{0};  // 0: nothing to ask
    std::atomic<bool> ahead_asked_{false};
    std::mutex ahead_mutex_;
    std::condition_variable ahead_cv_;
    bool ahead_wanted_ = false;
    bool ahead_stop_ = false;
    std::thread ahead_thread_;
};

}  // namespace rororudu
