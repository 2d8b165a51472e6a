#include "src/core/evlog.h"

#include <atomic>
#include <memory>

#include "liball/std/slot.h"

namespace evlog {

namespace {

std::atomic<bool> g_enabled{true};
// Mirrors whether a writer is installed, so that enabled() on the copy path takes no lock.
std::atomic<bool> g_installed{false};
slot<std::shared_ptr<const writer>> g_writer;

std::shared_ptr<const writer> installed() { return g_writer.get(); }

}  // namespace

void set_writer(writer w) {
    auto next = w ? std::make_shared<const writer>(std::move(w)) : nullptr;
    const bool on = next != nullptr;
    g_writer.install(std::move(next));
    g_installed.store(on, std::memory_order_relaxed);
}

void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool enabled() {
    return g_enabled.load(std::memory_order_relaxed) && g_installed.load(std::memory_order_relaxed);
}

const char* name(kind k) {
    static const char* const names[] = {"MT_RECV",  "MT_POP",  "INGEST", "PLAN",  "CMD_Q",
                                        "WIRE_OUT", "WIRE_IN", "FILL",   "ERROR", "DROP"};
    const auto i = static_cast<unsigned>(k);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

void emit(kind k, const ctx& c, const char* func, const std::string& text) {
    if (!enabled()) return;
    if (const auto w = installed()) (*w)(k, c, func, text);
}

std::string trail_filter(const std::string& source, int target) {
    if (source.empty()) return {};
    std::string f = "|" + source + "|";
    if (target > 0) f += std::to_string(target) + "|";
    return f;
}

}  // namespace evlog
