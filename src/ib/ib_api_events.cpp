// What the targets report, taken in on the core thread: the target manager queues every report where it arrives
// and the core thread's fast tick delivers them here through poll().
#include "src/core/core_thread.h"
#include "src/ib/ib_api.h"

void ib_api::wire_core_events() {
    tm_.on_event_queued(&core::wake);
}
