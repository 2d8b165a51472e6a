/*
 * Keeps the last noted state of the three listening ports in one table behind a mutex, so that a
 * writer and a reader on different threads exchange whole entries, handed out as copies.
 */
#include "src/routing/port_status.h"

#include <array>
#include <mutex>

namespace routing::port_status {

namespace {

std::mutex table_lock;
std::array<entry, 3> table;

}  // namespace

void set(int which, state st, const std::string& text) {
    if (which < 0 || which > 2) return;
    std::lock_guard<std::mutex> g(table_lock);
    table[static_cast<size_t>(which)] = entry{st, st == failed ? text : std::string()};
}

entry get(int which) {
    if (which < 0 || which > 2) return {};
    std::lock_guard<std::mutex> g(table_lock);
    return table[static_cast<size_t>(which)];
}

}  // namespace routing::port_status
