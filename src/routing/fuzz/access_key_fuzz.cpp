// Fuzz target for the access key reader: a pasted key is outside input, so any text gives one of the results 0 to
// 6, never a crash, an exception or undefined behaviour. A refused text leaves the default key; an accepted one
// keeps the field rules, and its fields written again read back to the same fields and the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/routing/signal_feed/access_key.h"

namespace {

namespace ak = routing::access_key;

bool same(const ak::key& a, const ak::key& b) {
    return a.host == b.host && a.port == b.port && a.pin == b.pin && a.key_id == b.key_id && a.secret == b.secret;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 14)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ak::key k;
    k.host = "stale";
    int result = -1;
    try {
        result = ak::parse(text, k);
    } catch (...) {
        __builtin_trap();
    }
    if (result < 0 || result > 6) __builtin_trap();
    if (result != 0) {
        if (!same(k, ak::key{})) __builtin_trap();
        return 0;
    }
    if (k.host.empty() || k.host.size() > 253 || k.port < 1 || k.port > 65535 || k.key_id == 0 ||
        !ak::detail::is_pin(k.pin) || k.secret.size() != 64)
        __builtin_trap();
    const std::string formatted = ak::format(k);
    ak::key back;
    if (ak::parse(formatted, back) != 0 || !same(back, k) || ak::format(back) != formatted) __builtin_trap();
    return 0;
}
