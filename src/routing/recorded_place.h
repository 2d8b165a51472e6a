#pragma once
// Placing an order whose row must outlive a crash of the copier. A copy already working at the broker that the
// restarted copier does not know could be sent a second time or have its fill lost, so its row is on disk before
// the order leaves: the uid is taken first, the row written to orders.db under it, and only then is the order handed
// to the target. A refused placement takes its row away again.
#include <cstdint>

#include "LibIBKR/ib_copier_core/target_records.h"
#include "src/routing/order_row.h"

namespace zorbex {
class target_manager;
}

namespace routing {

// Places `request` at the target with `row` (whose uid it sets) recorded first; on success the order registry books
// the row as sent. Answers the uid (above 0) or the target's refusal code. Without a uid to be had, the target
// manager itself refuses the placement (and says why).
long long place_recorded(zorbex::target_manager& manager, int target_id, zorbex::order_request& request,
                         order_row& row);

}  // namespace routing
