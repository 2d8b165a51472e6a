#pragma once
// The hand-over between network callbacks and the one thread that works their messages: producers add records and
// signal the event; the consumer waits on the event and takes the records from the front in the order they were
// added. The event is auto-reset: one wait consumes one signal, and a consumer that empties the queue after a
// wake also takes what was added during its drain.
#include <cstdint>
#include <memory>

#include "liball/std/qv_event.h"
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_shared_ptr_queue.h"

// One queued record. The bridge uses type 0 for a text of an EA connection (lparam the connection id) and type 4
// for a connection event (wparam 0 opened, 2 closed; lparam the connection id).
class qvMSG {
public:
    qvMSG(std::shared_ptr<qv_mfc_str> text, uint32_t type, uint64_t wparam, int64_t lparam)
        : text(std::move(text)), type(type), wparam(wparam), lparam(lparam) {}
    virtual ~qvMSG() = default;

    // The text, or one shared empty text when there is none.
    const qv_mfc_str& msg() const;

    std::shared_ptr<qv_mfc_str> text;
    uint32_t type = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
};

class qv_socket_msg_handler : public qv_shared_ptr_queue<qvMSG> {
public:
    qv_socket_msg_handler();
    ~qv_socket_msg_handler() override;

    // Appends the record at the back under the queue's lock, then signals the event.
    void add_message(std::shared_ptr<qv_mfc_str> text, uint32_t type, uint64_t wparam, int64_t lparam);
    // Waits for a signal at most the time given; true when one came.
    bool wait(uint64_t timeout_ms) { return event_.wait_event(timeout_ms); }
    // Wakes the consumer without a record (the owner's stop).
    void signal() { event_.set_event(); }
    // The number of queued records, read under the queue's lock.
    size_t size();

private:
    qv_event event_{true};
};
