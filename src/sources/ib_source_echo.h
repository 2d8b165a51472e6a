#pragma once
// The echo test of the IBKR sources: an order or fill seen on a watched login that this copier placed itself
// (a target sharing the login) must never be copied back, or the copier would feed its own orders in a loop.
#include <cstdint>
#include <functional>
#include <string_view>

namespace routing {

// True exactly when `ref` is the copier's order reference (one JSON object) whose uid "u" lies in the range of
// installation `installation_id` (N x 2^32 to N x 2^32 + 2^32 - 1; no range while N is not above 0) or is a uid
// `uid_known` says the order registry holds. The source id "s" is not needed: the copier's own closes carry none.
// A text of 4 characters or fewer is never the copier's own; no substring is ever looked at.
bool order_ref_is_our_own(std::string_view ref, int64_t installation_id,
                          const std::function<bool(int64_t uid)>& uid_known);

}  // namespace routing
