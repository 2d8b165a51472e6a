#pragma once
// The C library's heap settings of the service's process.

namespace service {

// Keeps the memory threads free for their next use instead of handing it back to the system at once. The routing
// run of every event allocates and frees a few hundred kilobytes: a heap that shrinks after each event makes the
// next one grow it again and fault its pages in anew (some thirty protection changes per event and the page faults
// behind them, on the copy path). A heap keeps at most the threshold free before it shrinks; it grows in steps of
// the pad, which reserve address space, not memory. Called once, at start.
void keep_freed_memory();

}  // namespace service
