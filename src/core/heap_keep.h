#pragma once
// How the process's heap keeps memory for the copy path.
//
// Memory the machine has not handed out before costs its first writer dearly: on the virtual machines the copier
// runs on, the first write to 2 MB of it takes some 5 ms (a huge page cleared at once; more in small pages). A
// heap that hands freed memory back to the system at once pays that again and again; and a long run's heaps grow
// all the time (every order stays in the book), so without care the cost falls on whichever copy the growing thread
// is handling.
namespace core {

// Keeps the memory threads free for their next use instead of handing it back to the system at once. The routing
// run of every event allocates and frees a few hundred kilobytes: a heap that shrinks after each event makes the
// next one grow it again and fault its pages in anew (some thirty protection changes per event and the page faults
// behind them, on the copy path). A heap keeps at most the threshold free before it shrinks; it grows in steps of
// the pad, which reserve address space, not memory. Called once, at start; refused by a sanitizer's allocator,
// which keeps its own.
void keep_freed_memory();

// Touches the next 2 MB of the calling thread's heap and gives it back, so that the thread's next allocations find
// it written already. The copy path's threads call it when they have nothing left to do, before they sleep: the
// heap's growth is paid between events. Some 5 us when the memory is in place already. Does nothing unless the
// heap keeps freed memory (keep_freed_memory): it would hand the 2 MB back, and each call would pay in full.
void keep_heap_ahead();

}  // namespace core
