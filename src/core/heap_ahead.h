#pragma once
// Memory the machine has not handed out before costs its first writer dearly: on the virtual machines the copier
// runs on, the first write to 2 MB of it takes some 5 ms (a huge page cleared at once; more in small pages). A
// long run's heaps grow all the time (every order stays in the book), so without care that cost falls on whichever
// copy the growing thread is handling.
//
// keep_heap_ahead() touches the next 2 MB of the calling thread's heap and gives it back: the heap keeps it (the
// process keeps freed memory, see service/heap_settings.cpp), so the thread's next allocations find it written
// already. The copy path's threads call it when they have nothing left to do, before they sleep: the cost moves
// between events. Some 5 us when the memory is in place already. Does nothing under a sanitizer, whose allocator
// keeps freed memory aside instead of handing it out again.
namespace core {

void keep_heap_ahead();

}  // namespace core
