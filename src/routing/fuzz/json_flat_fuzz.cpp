// Fuzz target for the flat JSON reader: any bytes give an object or one of its fixed error texts, never a crash, an
// exception or undefined behaviour. A read object keeps the reader's promises: numbers are finite, and every
// string value written back with its escapes reads back to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/routing/signal_api/json_flat.h"

namespace {

std::string escaped(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    routing::signal::json_flat obj;
    std::string error;
    bool ok = false;
    try {
        ok = obj.parse(text, error);
    } catch (...) {
        __builtin_trap();
    }
    if (!ok) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [key, value] : obj.pairs()) {
        if (value.type == routing::signal::json_value::kind_number && !std::isfinite(value.number)) __builtin_trap();
        if (value.type != routing::signal::json_value::kind_string) continue;
        routing::signal::json_flat again;
        if (!again.parse("{\"" + escaped(key) + "\":\"" + escaped(value.text) + "\"}", error)) __builtin_trap();
        if (again.get(key) == nullptr || again.get(key)->text != value.text) __builtin_trap();
    }
    return 0;
}
