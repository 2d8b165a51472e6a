#pragma once
// Placing an order whose row must outlive a crash of the copier. A copy already working at the broker that the
// restarted copier does not know could be sent a second time or have its fill lost, so its row is on disk before
// the order leaves: the uid is taken first, the row written to orders.db under it, and only then is the order handed
// to the target. A refused placement takes its row away again.
//
// The rows of many placements cost one commit when they are recorded together: the executor takes the uids, queues
// the commands and wakes the send threads (waking a thread takes longer than the write), then records the rows of
// all placements of a routed event in one write. A send thread waits at the event's gate until they are written and
// places each order under its recorded row when that row is still the one it places with.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "LibIBKR/ib_copier_core/target_records.h"
#include "src/core/evlog_batch.h"
#include "src/routing/registry/order_row.h"

namespace zorbex {
class target_manager;
}

namespace routing {

// The record of one event's placements, shared by their queued commands: opened once the rows are written. The
// event's trail lines are handed to the gate, and the first send to write its own trail lines writes them first:
// neither the opening nor the routing thread waits for a wake of the log thread.
class placing_gate {
public:
    // The rows are written (`on_disk` false: orders.db refused them and they are only queued); waiting sends go.
    void open(bool on_disk);
    // Waits until the gate is open; answers its `on_disk`.
    bool wait();
    // The event's trail lines are handed on: to the gate, to be written by the first send that needs them written
    // (`lines`), or to the log thread already (none).
    void trail_handed(std::shared_ptr<evlog::relay> lines = nullptr);
    // Waits until they are handed on, and writes them if they are still the gate's.
    void write_trail();

private:
    // Sleeps until the flag (a member set under mtx_) is set.
    void await(const bool& flag);

    std::mutex mtx_;
    std::condition_variable cv_;
    bool open_ = false;
    bool on_disk_ = false;
    bool trail_ = false;
    std::shared_ptr<evlog::relay> trail_lines_;
    int waiters_ = 0;
};

// A placement's row recorded ahead of its send; uid 0: none was.
struct recorded_row {
    order_row row;
    // The event's record, which writes the row after its command was queued: nothing of the row is done (sent or
    // withdrawn) before it opens.
    std::shared_ptr<placing_gate> gate;
    // Waits for the gate; whether the row is on disk (false while orders.db refuses writes: the row is then queued
    // for it, not committed).
    bool written();
    // Before the first trail line of the row's order: waits until the event's own lines are handed on, writes
    // them when the gate still holds them, and lets the gate go unless the row is still recorded (uid above 0: it
    // is withdrawn after written()).
    void after_event_trail();
};

// Places `request` at the target with `row` (whose uid it sets) recorded first; on success the order registry books
// the row as sent. When `recorded` holds this very row (every column the same), the order goes under its uid
// without another write and `recorded` is emptied; else a recorded row stays for the caller to withdraw. Answers
// the uid (above 0) or the target's refusal code. Without a uid to be had nothing is placed: the answer is
// PlaceError::NO_UID. `took`, when given, runs as soon as the target took the order (before it is booked), and only
// then.
long long place_recorded(zorbex::target_manager& manager, int target_id, zorbex::order_request& request, order_row& row,
                         recorded_row* recorded = nullptr, const std::function<void()>& took = {});

// Every column orders.db keeps of a new placement, apart from the uid and the times.
bool same_placement(const order_row& a, const order_row& b);

}  // namespace routing
