#pragma once
// Thread naming entry points and the numbers by which log lines tell threads apart.
#include <cstdint>
#include <thread>

#include "liball/std/gtstring.h"

// Naming threads is a no-op on this platform; the entry points exist so long-lived threads can call them anyway.
void _qv_set_thread_name(uint32_t thread_id, const char* name);

namespace qv {
// Thread id 0 means the calling thread; no name reaches the operating system.
void set_thread_name(const gtstring<char>& name, uint64_t thread_id = 0);
void set_thread_name_a(const char* name, uint64_t thread_id = 0);
}  // namespace qv

namespace qv_thread_id {
// The calling thread's native handle as a number.
uint64_t hash_id();
// The same number, read back from the threading library's text form of the thread id; 0 for a thread without
// identity.
uint64_t id();
// The number of any thread id by the same rule (0 for a default-constructed id).
uint64_t id_of(std::thread::id thread);
}  // namespace qv_thread_id
