/*
 * Converts quantities between memory and wire text, keeping the unset state in both directions.
 */
#include "LibIBKR/client/decimal.h"

#include "LibIBKR/client/wire_numbers.h"

namespace tws {

std::string DecimalFunctions::decimalToString(Decimal d) {
    return d.isSet() ? wire::format_double(d.value()) : std::string();
}

bool DecimalFunctions::stringToDecimal(const std::string& text, Decimal& out) {
    if (text.empty()) {
        out = UNSET_DECIMAL;
        return true;
    }
    double v = 0;
    if (!wire::parse_double(text, v)) return false;
    // A number equal to DBL_MAX also means unset and must not become a huge quantity; "12" becomes
    // a set Decimal of 12.
    out = (v == UNSET_DOUBLE) ? UNSET_DECIMAL : Decimal(v);
    return true;
}

}  // namespace tws
