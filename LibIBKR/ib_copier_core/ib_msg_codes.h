#pragma once
// TWS's message codes with their class and an English text: whether a code TWS reports is a notice, a warning or
// an error (a refusal) for the copier. Sorted by code, so a code is found by bisection.
#include <array>
#include <cstdint>

namespace ibapi::ib_msg_detail {

struct msg_code {
    std::int32_t code;
    std::int32_t cls;  // 0 notice, 1 warning, 2 error
    const char* text;
};

inline constexpr std::size_t kCodeCount = 464;

extern const std::array<msg_code, kCodeCount> k_codes;

// The row of a code; null for a code the table does not hold.
const msg_code* find(std::int32_t code);

// True for a code by which TWS refuses an order: an error of the table that is not one of the API client's own
// (500 to 599: the socket and the connection, which the reconnect settles).
bool refuses_order(std::int32_t code);

}  // namespace ibapi::ib_msg_detail
