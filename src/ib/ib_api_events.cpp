// What the targets report, taken in on the core thread: the target manager queues every report where it arrives
// and the core thread's fast tick delivers them here through poll().
#include "src/contracts/target_snapshot.h"
#include "src/core/core_thread.h"
#include "src/ib/ib_api.h"
#include "src/routing/mtorder.h"

void ib_api::wire_core_events() {
    tm_.on_event_queued(&core::wake);
    tm_.on_order_status([](const zorbex::order_event& e) { mt_ib_order::on_core_order_status(e); });
    tm_.on_execution([](const zorbex::execution_event& e) {
        qvsnap::of(e.target_id).add_execution({e.account, e.exec_id, 0, e.symbol, e.side, e.shares, e.price, e.time});
        mt_ib_order::on_core_execution(e);
    });
}
