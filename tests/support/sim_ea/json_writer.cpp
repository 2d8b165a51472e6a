/*
 * Builds a flat JSON object by appending to body_, which begins as an opening brace and never
 * receives the closing one: str adds that to a copy, so members can still follow. Each typed
 * method writes the key first, then the value in its own form.
 */
#include "tests/support/sim_ea/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim_ea {

void json_object::key(const char* name) {
    // A length of 1 means only the opening brace is there, so the first member gets no comma.
    if (body_.size() > 1) body_ += ',';
    body_ += quoted(name);
    body_ += ':';
}

json_object& json_object::text(const char* name, const std::string& value) {
    key(name);
    body_ += quoted(value);
    return *this;
}

json_object& json_object::integer(const char* name, long long value) {
    key(name);
    body_ += std::to_string(value);
    return *this;
}

json_object& json_object::uinteger(const char* name, unsigned long long value) {
    key(name);
    body_ += std::to_string(value);
    return *this;
}

json_object& json_object::number(const char* name, double value) {
    key(name);
    body_ += float_text(value);
    return *this;
}

json_object& json_object::boolean(const char* name, bool value) {
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

std::string json_object::float_text(double value) {
    if (!std::isfinite(value)) return "0.0";  // JSON has no form for them; the EA never reports one
    // Holds any finite double in fixed form, even tiny ones with over 300 leading zeros, so the
    // conversion cannot run out of room.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string json_object::quoted(const std::string& value) {
    std::string out = "\"";
    // Unsigned, so bytes from 0x80 up do not compare as below 0x20 and UTF-8 passes through
    // unchanged.
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace sim_ea
