#include "src/core/evlog.h"

#include <atomic>
#include <memory>

#include "liball/std/slot.h"

namespace evlog {

namespace {

std::atomic<bool> g_enabled{true};
slot<std::shared_ptr<const writer>> g_writer;

std::shared_ptr<const writer> installed() { return g_writer.get(); }

}  // namespace

void set_writer(writer w) { g_writer.install(w ? std::make_shared<const writer>(std::move(w)) : nullptr); }

void set_enabled(bool on) { g_enabled.store(on); }

bool enabled() { return g_enabled.load() && installed() != nullptr; }

const char* name(kind k) {
    static const char* const names[] = {"MT_RECV",  "MT_POP",  "INGEST", "PLAN",  "CMD_Q",
                                        "WIRE_OUT", "WIRE_IN", "FILL",   "ERROR", "DROP"};
    const auto i = static_cast<unsigned>(k);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

void emit(kind k, const ctx& c, const char* func, const std::string& text) {
    if (!g_enabled.load()) return;
    if (const auto w = installed()) (*w)(k, c, func, text);
}

}  // namespace evlog
