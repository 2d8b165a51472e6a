#pragma once
// The order trail: one line for every step of every source order (its arrival, the plan, the order going out, the
// broker's answers, fills, errors and refusals), written by every layer that takes such a step. The trail file
// itself is opened by the trading views' trail writer, which installs itself here; until one is installed the
// trail is off, and writers, which ask enabled() before they assemble a line, format nothing.
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace evlog {

enum kind : int {
    MT_RECV = 0,
    MT_POP = 1,
    INGEST = 2,
    PLAN = 3,
    CMD_Q = 4,
    WIRE_OUT = 5,
    WIRE_IN = 6,
    FILL = 7,
    ERROR = 8,
    DROP = 9,
};

// The identifiers of a line; 0 or empty where the step has none.
struct ctx {
    std::string source;  // the source's log name
    int32_t target = 0;
    uint64_t ticket = 0;
    uint64_t posid = 0;
    int64_t uid = 0;
    int64_t orderid = 0;
};

using writer = std::function<void(kind, const ctx&, const char* func, const std::string& text)>;

// Installs the writer of the trail (none: the trail is off). Safe while other threads write.
void set_writer(writer w);
// The switch of the trail, on at start; lines are written only while it is on and a writer is installed.
void set_enabled(bool on);
bool enabled();
// The kind's name ("MT_RECV" ... "DROP"), "?" for any other number.
const char* name(kind k);

// Writes one line when the trail is on.
void emit(kind k, const ctx& c, const char* func, const std::string& text);

// Formats the "{}"-style text and writes it; formats nothing while the trail is off.
template <typename... Args>
void ev(kind k, const ctx& c, const char* func, const char* format, Args&&... args) {
    if (!enabled()) return;
    emit(k, c, func, fmt::format(fmt::runtime(format), std::forward<Args>(args)...));
}

}  // namespace evlog
