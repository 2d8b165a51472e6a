#pragma once
// qv_event_msg: one message between threads in the manner of a window message: a serial number, a type code
// chosen by the sender, two 64-bit parameters and a time.
#include <cstdint>

#include "liball/std/date_time_qv.h"
#include "liball/std/gtstring.h"
#include "liball/std/qv_uid.h"

class qv_event_msg : public qv_uid::uidm_<uint64_t> {
public:
    qv_event_msg();
    // Draws a number (the counter advances) and then carries the other message's uid and values.
    qv_event_msg(const qv_event_msg& other);
    ~qv_event_msg() override;

    // "uid=%lld type=%d wp=%lld lp=%lld time=%s", the time as "%Y-%b-%d %H:%M:%s" ("not-a-date-time" when unset).
    gtstring<char> dump() const;

    int32_t type = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
    qv_date_time time;
};
