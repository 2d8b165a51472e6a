/*
 * Takes a uid, records the order's row under it, places the order and then settles the row by the
 * answer: booked as sent above 0, withdrawn otherwise.
 */
#include "src/routing/recorded_place.h"

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/core/target_log.h"
#include "src/routing/order_registry.h"

namespace routing {

long long place_recorded(zorbex::target_manager& manager, int target_id, zorbex::order_request& request,
                         order_row& row) {
    request.uid = manager.take_uid();
    if (request.uid <= 0) return manager.place_order(target_id, request);
    row.uid = request.uid;
    // A failed write does not stop the order; on_disk carries the outcome on to record_sent.
    const bool on_disk = registry().record_placing(row);
    if (!on_disk)
        log_target_v(target_id, 2, "place_recorded",
                     "order database: the row of uid %lld could not be written before the order left - it is kept "
                     "and written once orders.db takes writes again; a crash before then loses it",
                     static_cast<long long>(row.uid));
    const long long rc = manager.place_order(target_id, request);
    if (rc <= 0) {
        // Withdrawn whether or not the write succeeded, since an unwritten row is kept for a later
        // write.
        registry().withdraw_placing(row.uid);
        return rc;
    }
    registry().record_sent(row, on_disk);
    return rc;
}

}  // namespace routing
