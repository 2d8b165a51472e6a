#pragma once
// The wall clock of the frontends' day and week counts (Unix milliseconds); local midnight is core::local_midnight_ms.
// Tests install their own clock to pin "today" to a chosen moment; nothing else does.
#include <cstdint>

#include "src/core/local_midnight.h"

namespace core {

int64_t wall_now_ms();
// nullptr restores the system clock.
void set_wall_clock(int64_t (*now_ms)());

}  // namespace core
