#include "src/session/copier_stores.h"

#include "src/mapping/mapping_db.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/records/rejected.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/signal_feed/publisher/signal_output.h"

namespace core {

void close_copier_stores() {
    routing::registry().close();
    routing::ignored_close();
    routing::excluded_close();
    routing::signal_output::close();
    routing::rejected_close();
    // Opened by ib_api::post_ctor; its writer ends here, before SQLite is shut down. A file that refuses writes
    // gets one last attempt and a loss line: the teardown does not wait for it.
    routing::perf_filter_close();
    routing::perf_close();
    mapping::db().close();
}

}  // namespace core
