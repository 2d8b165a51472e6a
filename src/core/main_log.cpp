/*
 * Holds two function pointers in atomics and asks the installed one on each call, so no log is
 * kept alive from here.
 */
#include "src/core/main_log.h"

#include <atomic>

namespace core {

namespace {
std::atomic<main_log_source> g_source{nullptr};
std::atomic<log_map_source> g_map_source{nullptr};
}  // namespace

void set_main_log_source(main_log_source source) { g_source = source; }

// The compare-and-exchange leaves a different source, installed in the meantime, in place.
void clear_main_log_source(main_log_source source) { g_source.compare_exchange_strong(source, nullptr); }

std::shared_ptr<qv_log> main_log() {
    // Loaded once, so that a clear between the test and the call cannot lead to calling null.
    const main_log_source source = g_source.load();
    return source ? source() : nullptr;
}

void set_log_map_source(log_map_source source) { g_map_source = source; }

void clear_log_map_source(log_map_source source) { g_map_source.compare_exchange_strong(source, nullptr); }

std::shared_ptr<qv_log_map> log_map() {
    const log_map_source source = g_map_source.load();
    return source ? source() : nullptr;
}

}  // namespace core
