/*
 * Converts between doubles and tag texts without consulting the current locale.
 */
#include "diDazodaVuvezu/src/tag_numbers.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdlib>

namespace qv_bridge_protocol {

std::string fixed6(double value) {
    // The largest double has 309 integer digits.
    char buf[400];
    // Sign, 309 digits, point and six decimals make 317 characters, so the buffer always suffices.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

double read_double(const char* text) {
    // Created once and kept for the life of the process.
    static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(text, nullptr, c_numbers);
}

}  // namespace qv_bridge_protocol
