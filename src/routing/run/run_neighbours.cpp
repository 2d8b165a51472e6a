#include "src/routing/run/run_neighbours.h"

#include <utility>

#include "src/routing/intake/mtorder_intake.h"
#include "src/routing/links/openings_stop.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/links/target_access.h"
#include "src/routing/older_model/mtorder_links.h"

namespace routing {

void install_run_neighbours(run_neighbours n) {
    set_run_globals(n.state);
    mtorder_links::set_globals(std::move(n.older_globals));
    mtorder_links::set_facade(std::move(n.older_facade));
    set_target_manager(n.manager);
    set_open_orders_source(std::move(n.open_orders));
    set_order_gate(std::move(n.order_gate));
    set_openings_stop(std::move(n.openings_stopped));
    // Last: a report handed back from here on finds the rest of the wiring in place.
    intake::install_report_handback(std::move(n.post_report));
}

void remove_run_neighbours() {
    // The reverse order: no report is handed back to an intake whose neighbours are already gone.
    intake::remove_report_handback();
    set_openings_stop(nullptr);
    set_order_gate(nullptr);
    set_open_orders_source(nullptr);
    set_target_manager(nullptr);
    mtorder_links::set_facade(nullptr);
    mtorder_links::set_globals(nullptr);
    set_run_globals(nullptr);
}

}  // namespace routing
