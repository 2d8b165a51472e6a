#pragma once
// The wall clock of the frontends' day and week counts (Unix milliseconds) and local midnight. Tests install their
// own clock to pin "today" to a chosen moment; nothing else does.
#include <cstdint>

namespace core {

int64_t wall_now_ms();
// nullptr restores the system clock.
void set_wall_clock(int64_t (*now_ms)());

// Local midnight of the day that holds `unix_ms`, in Unix ms (the daylight-saving flag left to the system, so the
// change days come out right); 0 when the local time cannot be had.
int64_t local_midnight_ms(int64_t unix_ms);

}  // namespace core
