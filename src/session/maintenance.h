#pragma once
// The main thread's small periodic job: the memory warning and the report of unmapped source symbols.

namespace core::maintenance {

// The number of unmapped-symbol notices taken from the queue.
int tick();

// The memory check with a given reading (the tick passes the machine's); exposed so the levels can be tested.
void check_memory(double used_pct);

}  // namespace core::maintenance
