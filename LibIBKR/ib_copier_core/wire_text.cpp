/*
 * Formats prices, quantities and algorithm settings as short log text, with "-" standing for what
 * is unset or empty.
 */
#include "LibIBKR/ib_copier_core/wire_text.h"

#include <cstdio>

namespace rororudu {

bool price_unset(double price) { return price == tws::UNSET_DOUBLE || price >= 8.988465674311579e307; }

std::string wire_px_out(double price) {
    if (price_unset(price)) return "-";
    // Large enough for any price that passes the test above: up to 308 digits, a sign, the point
    // and five decimals.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.5f", price);
    return buf;
}

std::string wire_px(double price) { return wire_px_out(price).substr(0, 39); }

std::string wire_algo_out(const tws::Order& order) {
    if (order.algoStrategy.empty()) return "-";
    std::string out = order.algoStrategy + "(";
    bool first = true;
    if (order.algoParams)
        for (const auto& p : *order.algoParams) {
            // Null entries are skipped before the comma is written, and `first` changes only after
            // a printed pair, so no stray comma appears.
            if (!p) continue;
            if (!first) out += ",";
            out += p->tag + "=" + p->value;
            first = false;
        }
    out += ")";
    if (!order.algoId.empty()) out += "#" + order.algoId;
    return out;
}

std::string_view dash(std::string_view text) { return text.empty() ? std::string_view("-") : text; }

std::string wire_qty(tws::Decimal quantity) {
    std::string text = tws::DecimalFunctions::decimalToString(quantity);
    return text.empty() ? "-" : text;
}

}  // namespace rororudu
