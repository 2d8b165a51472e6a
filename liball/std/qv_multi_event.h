#pragma once
// An array of flags that share one condition variable; a wait is for one flag or (negative index) for any set.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class qv_multi_event {
public:
    qv_multi_event(uint64_t count, bool auto_reset);
    qv_multi_event(const qv_multi_event&) = delete;
    // Takes over only the reset mode.
    qv_multi_event& operator=(const qv_multi_event& other);
    virtual ~qv_multi_event();

    // Drops the old flags; a non-zero count gives that many cleared flags.
    qv_multi_event& resize(uint64_t count);
    qv_multi_event& init_array();
    int32_t count_wait_count(bool up);
    // An index inside the array sets that flag; any other index sets every flag. False when there are no flags.
    bool set_event(int32_t index);
    // An index inside the array clears that flag; any other index clears every flag.
    void reset_event(int32_t index);
    // An index inside the array waits for that flag; any other index waits for the next set_event of any flag.
    // The last argument has no effect.
    bool wait_event(uint64_t timeout, int32_t index, bool milliseconds = true, bool unused = false);

private:
    // Lets tests see how many threads are asleep in wait_event, so they can order threads without sleeping.
    friend struct qv_multi_event_probe;

    bool inside(int32_t index) const { return index >= 0 && static_cast<uint64_t>(index) < count; }

    std::condition_variable cond;
    std::mutex guard;
    std::unique_ptr<uint8_t[]> flags;
    bool auto_reset;
    int32_t wait_count = 0;
    uint64_t count = 0;
    // Bumped by every set_event (and the destructor): tells a real release from a spurious wake-up.
    uint64_t generation = 0;
    int32_t sleepers = 0;
};
