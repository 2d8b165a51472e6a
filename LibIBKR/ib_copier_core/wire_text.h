#pragma once
// How the wire lines of the layer's log print prices, algorithms and empty texts.
#include <string>
#include <string_view>

#include "LibIBKR/client/decimal.h"
#include "LibIBKR/client/order.h"

namespace rororudu {

// TWS's unset price marker, or anything at least half the largest double, counts as unset.
bool price_unset(double price);
// "-" for an unset price, else the price with "%.5f" (101.25 prints as 101.25000).
std::string wire_px_out(double price);
// As wire_px_out, cut after 39 characters (the receiver's lines).
std::string wire_px(double price);
// "-" without an algorithm; else strategy(tag=value,…) and "#id" when the order has an algorithm id.
std::string wire_algo_out(const tws::Order& order);
// "-" for an empty text.
std::string_view dash(std::string_view text);
// A quantity as its shortest decimal text; "-" when unset.
std::string wire_qty(tws::Decimal quantity);

}  // namespace rororudu
