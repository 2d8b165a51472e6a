#pragma once
// Quantities as TWS sends them: decimal text on the wire, a double in memory, with an explicit "unset" marker.
#include <cfloat>
#include <climits>
#include <string>

namespace tws {

// The markers TWS uses for "no value" in number fields.
inline constexpr double UNSET_DOUBLE = DBL_MAX;
inline constexpr int UNSET_INTEGER = INT_MAX;
inline constexpr long long UNSET_LONG = LLONG_MAX;

// A quantity. Distinct from double so that an unset quantity cannot be mistaken for a price.
class Decimal {
public:
    constexpr Decimal() = default;
    constexpr explicit Decimal(double v, bool set = true) : value_(v), set_(set) {}
    constexpr double value() const { return value_; }
    constexpr bool isSet() const { return set_; }
    friend constexpr bool operator==(const Decimal& a, const Decimal& b) {
        return a.set_ == b.set_ && (!a.set_ || a.value_ == b.value_);
    }

private:
    double value_ = 0;
    bool set_ = false;
};

inline constexpr Decimal UNSET_DECIMAL{};

struct DecimalFunctions {
    // An unset quantity reads as the unset double, so callers that test for it keep working.
    static double decimalToDouble(Decimal d) { return d.isSet() ? d.value() : UNSET_DOUBLE; }
    static Decimal doubleToDecimal(double v) { return v == UNSET_DOUBLE ? UNSET_DECIMAL : Decimal(v); }
    // Shortest text that reads back to the same value; empty when unset.
    static std::string decimalToString(Decimal d);
    // Parses "12", "0.5", "1e3"; false for anything else (the text "" gives the unset value).
    static bool stringToDecimal(const std::string& text, Decimal& out);
};

}  // namespace tws
