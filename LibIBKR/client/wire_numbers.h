#pragma once
// Number texts of the TWS wire: locale-free, exact round trip, strict parsing.
#include <string>
#include <string_view>

namespace tws::wire {

std::string format_double(double v);  // shortest round-trip text, "1.7976931348623157E308" for the unset marker
bool parse_double(std::string_view text, double& out);    // whole text must be a number; "" is not
bool parse_int64(std::string_view text, long long& out);  // whole text must be an integer; "" is not
bool parse_bool(std::string_view text, bool& out);        // "0"/"1" (any integer), "true"/"false"

}  // namespace tws::wire
