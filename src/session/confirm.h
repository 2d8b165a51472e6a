#pragma once
// The six actions the frontends ask about before they run, and the switch of each in config.json
// ("/Confirm/<key>", a JSON integer: 0 does not ask, anything else or nothing asks). A switch changed here is
// saved to config.json at once, so it holds after a crash.
#include <string>

namespace confirm {

struct entry {
    int id;
    const char* key;
    const char* label;  // English; translated by whoever shows it
    const char* help;
};

// The first entry; count (when given) receives 6.
const entry* all(int* count);
// True when the entry asks; an unknown id, a missing configuration or a value that is no integer asks.
bool enabled(int id);
// Stores 1 or 0 for an id of 0 to 5 and logs it; nothing for another id or without a configuration. False when
// config.json did not take it (the switch then holds for this session only, or not at all).
bool set_enabled(int id, bool on);
// All six, in table order, with one save; false as set_enabled.
bool set_all(bool on);

namespace detail {
std::string cfg_path(const entry& e);
}

}  // namespace confirm
