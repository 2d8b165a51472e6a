#include "src/routing/planner/target_qty.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace routing {

namespace {

constexpr double k_max_units = static_cast<double>(std::numeric_limits<int32_t>::max());

// Truncates toward zero when the value is finite and its integer part fits a 32-bit count.
target_qty truncated(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    if (t > k_max_units || t < -k_max_units) return std::nullopt;
    return static_cast<int32_t>(t);
}

// A display size scaled like a quantity, at least 1 and no larger than a positive order quantity. An unsized
// display size is the order quantity when there is one.
target_qty scaled_display(double shown, int qty, double qty_per_lot, double size_factor) {
    target_qty n = qty_per_lot == 0 ? target_qty(1) : scaled_qty(shown, qty_per_lot, size_factor);
    if (!n) return qty > 0 ? target_qty(qty) : std::nullopt;
    int32_t v = *n;
    if (qty > 0 && qty < v) v = qty;
    return v < 1 ? 1 : v;
}

bool reads_as_positive_number(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out) && out > 0;
}

}  // namespace

target_qty scaled_qty(double x, double qty_per_lot, double size_factor) {
    const double q = qty_per_lot;
    if (q == 0) return 0;
    if (q < 0) return truncated(-q);
    const target_qty n = truncated(std::fabs(x) * q * size_factor + 0.5);
    if (!n) return std::nullopt;
    return *n < 2 ? 1 : *n;
}

order_algo scaled_algo(const order_algo& algo, int qty, double qty_per_lot, double size_factor) {
    order_algo out = algo;
    if (algo.display_size >= 1)
        out.display_size = scaled_display(algo.display_size, qty, qty_per_lot, size_factor).value_or(0);
    else out.display_size = 0;
    for (auto& [name, value] : out.params) {
        double shown = 0;
        if (name != "displaySize" || !reads_as_positive_number(value, shown)) continue;
        if (const target_qty n = scaled_display(shown, qty, qty_per_lot, size_factor)) value = std::to_string(*n);
    }
    return out;
}

}  // namespace routing
