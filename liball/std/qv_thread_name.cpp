#include "liball/std/qv_thread_name.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

void _qv_set_thread_name(uint32_t, const char*) {}

namespace qv {

void set_thread_name(const gtstring<char>&, uint64_t thread_id) {
    if (thread_id != 0) return;
    (void)qv_thread_id::id();
}

void set_thread_name_a(const char*, uint64_t thread_id) {
    if (thread_id != 0) return;
    (void)qv_thread_id::id();
}

}  // namespace qv

namespace qv_thread_id {

uint64_t hash_id() { return static_cast<uint64_t>(pthread_self()); }

uint64_t id() {
    // Every log line asks for it: read once per thread (the text form goes through a string stream).
    thread_local const uint64_t own = id_of(std::this_thread::get_id());
    return own;
}

uint64_t id_of(std::thread::id thread) {
    std::ostringstream text;
    text << std::hex << thread;
    const std::string digits = text.str();
    if (digits.empty()) return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, 16);
    // "thread::id of a non-executing thread" does not read as a number.
    if (errno != 0 || end == digits.c_str() || *end != '\0') return 0;
    return static_cast<uint64_t>(value);
}

}  // namespace qv_thread_id
