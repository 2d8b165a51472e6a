#pragma once
// qv_msg_queue_thread_map: message-queue threads under keys the caller chooses, owned by the map (deleted when
// removed with del or auto_clean and at the map's end). Key 0 means every thread in the map; a key that is not in
// the map gives false or 0. Every operation holds the map's lock for its whole duration.
#include <cstdint>

#include "liball/std/qv_msg_queue_thread.h"
#include "liball/std/qv_type_to_ptr.h"

class qv_msg_queue_thread_map : public qv_type_to_ptr<uint64_t, qv_msg_queue_thread> {
public:
    qv_msg_queue_thread_map();
    // Stops every thread (waiting as long as it takes), then deletes them.
    ~qv_msg_queue_thread_map() override;

    // One thread: its stop_and_wait. Every thread (key 0): each is asked to stop without waiting, then the map
    // polls in 2 ms steps until no thread runs (true) or the time-out has passed (false); false for an empty map.
    bool stop(uint64_t key, uint64_t timeout_ms);
    // 1 or 0 for one thread; for key 0 the number of threads that took the message.
    int32_t push_event(qv_event_msg& message, uint64_t key);
    // 1 when that thread runs; for key 0 the number of running threads.
    int32_t running(uint64_t key);
    int32_t pause(uint64_t key, bool drop);
    int32_t resume(uint64_t key, bool discard);

private:
    // Sums what the operation answers for the thread of the key, or for every thread with key 0.
    template <typename Op>
    int32_t for_key(uint64_t key, Op op);
    int32_t count_running();
};
