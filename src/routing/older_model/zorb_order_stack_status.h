#pragma once
// The order stack's status sets over the IB status codes, and its one way to read an order's status: fetched
// fresh from the facade and kept as the order's cached status.
class mt_ib_order;

namespace order_stack_status {

// 2, 4, 5, 7, 8, 11.
inline bool active(int code) { return code >= 0 && code <= 11 && ((0x9B4 >> code) & 1) != 0; }
// 1, 4, 9, 10, 12: what a cancel wait counts as done.
inline bool finished(int code) { return code >= 0 && code <= 12 && ((0x1612 >> code) & 1) != 0; }
// 2 to 8 and 11: a single cancel still waits on these.
inline bool still_pending(int code) { return (code >= 2 && code <= 8) || code == 11; }

int fetch(mt_ib_order& order);

}  // namespace order_stack_status
