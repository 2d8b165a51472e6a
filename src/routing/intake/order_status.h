#pragma once
// Questions about an order's IB status, answered from the global order-status table that the order-status intake
// keeps (uid -> IB status code; a uid the table does not hold counts as code 0). Without the global state every
// uid counts as code 0.
#include <memory>

class mt_ib_order;

namespace order_status {

// Code 2, 5, 7, 8 or 11 of a uid above 0.
bool is_pendig(long long uid);
bool is_pendig(const std::shared_ptr<mt_ib_order>& order);
// A uid below 1, or code 9, 10 or 12; an empty order counts as dead.
bool is_dead(long long uid);
bool is_dead(const std::shared_ptr<mt_ib_order>& order);
// A uid below 1, or code 9; an empty order counts as filled.
bool is_filled(long long uid);
bool is_filled(const std::shared_ptr<mt_ib_order>& order);
// Code 10 of a uid above 0; an empty order counts as cancelled.
bool is_cancelled(long long uid);
bool is_cancelled(const std::shared_ptr<mt_ib_order>& order);
// A code from 5 to 12.
bool status_in_definite_state(long long uid);
bool status_in_definite_state(const std::shared_ptr<mt_ib_order>& order);

// The table's code of the uid, 0 when none.
int code_of(long long uid);

}  // namespace order_status
