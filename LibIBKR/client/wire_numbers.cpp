/*
 * Converts numbers with to_chars and from_chars, which ignore the process locale, so the decimal
 * separator is always a point. Each parser sets out only on success and leaves it untouched when
 * it returns false. parse_bool leaves everything but the two words to parse_int64.
 */
#include "LibIBKR/client/wire_numbers.h"

#include <charconv>
#include <cmath>

#include "LibIBKR/client/decimal.h"

namespace tws::wire {

std::string format_double(double v) {
    // TWS (a Java program) writes its own unset marker in Java's notation; we read and write the same.
    if (v == UNSET_DOUBLE) return "1.7976931348623157E308";
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The shortest round-trip text of a double has at most 24 characters, so the buffer cannot run
    // out.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool parse_double(std::string_view text, double& out) {
    if (text.empty() || text.size() > 64) return false;
    if (text == "Infinity" || text == "inf") {
        out = HUGE_VAL;
        return true;
    }
    if (text == "-Infinity" || text == "-inf") {
        out = -HUGE_VAL;
        return true;
    }
    if (text == "NaN") {
        out = NAN;
        return true;
    }
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars does not accept a leading plus, so it is skipped here; a lone "+" then fails as
    // empty.
    if (*b == '+') ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

bool parse_int64(std::string_view text, long long& out) {
    if (text.empty() || text.size() > 32) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+') ++b;
    long long v = 0;
    auto r = std::from_chars(b, e, v);
    // Stopping early is a failure: "7.0" ends at the point and is refused, as is a number too
    // large for the type.
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

bool parse_bool(std::string_view text, bool& out) {
    if (text == "true") {
        out = true;
        return true;
    }
    if (text == "false") {
        out = false;
        return true;
    }
    long long v = 0;
    if (!parse_int64(text, v)) return false;
    out = v != 0;
    return true;
}

}  // namespace tws::wire
