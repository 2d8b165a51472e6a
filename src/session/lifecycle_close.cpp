// Closing a session in reverse dependency order: the engine first, then the sources with threads of their own,
// the global state, every store and the configuration; SQLite is shut down only when no database is open.
#include <sqlite3.h>

#include <memory>

#include "liball/std/log_qv.h"
#include "liball/std/sqlite_db.h"
#include "service/net/endpoint.h"
#include "src/config/_config_json.h"
#include "src/config/running_config.h"
#include "src/config/tls_identity.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/core_start.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/run/send_service.h"
#include "src/session/app.h"
#include "src/session/copier_stores.h"
#include "src/session/house_actions.h"
#include "src/session/ib_sources_site.h"
#include "src/session/signal_api_session.h"
#include "src/session/signal_input_session.h"
#include "src/session/signal_output_session.h"
#include "src/session/source_adapters.h"
#include "src/session/test_hooks.h"
#include "src/sources/ib_sources.h"

void vlx_app::stop_core_session() {
    if (global_state) global_state->closing = true;
    zorbex_log::printa(main_log, 4, "stop_core_session", false, "closing the core session");
    if (global_state) global_state->messages().client_ib_conn_status(-1, nullptr, true);
    core::stop();
    if (ib) ib->api_stop();
    if (auto sources = global_state ? global_state->registry() : nullptr) sources->unregister_all();
}

void vlx_app::release_core_session() {
    if (global_state) global_state->DeInitialize("xml\\");
}

void vlx_app::teardown_core_begin() {
    core::set_test_hook_services({});
    // The Signal API port and the IBKR sources stop first: they bring no new event to the routing engine once its
    // send threads and the facade go.
    core::close_signal_api();
    core::remove_signal_output_links();
    core::remove_signal_input_links();
    routing::ib_sources_stop();
    core::remove_ib_sources_site();
    core::remove_source_links();
    core::remove_house_settings();
    // No send thread may still use the target manager or book into the order registry once the facade and the
    // copier's stores go.
    routing::send_service::get().stop();
    routing::remove_run_neighbours();
    core::set_start_hooks({});
    ib_contract_facade::install(nullptr);
    ib_api::set_globals_source(nullptr);
    ib.reset();
    global_state_link::install({});
    global_state.reset();
    zorb_globals::set_registry_factory(nullptr);
}

void vlx_app::teardown_core_end() {
    // Endpoint lines after this point reach no log.
    net::set_log({});
    zorbex::release_protobuf_pool();
    qvsnap::shutdown_all();
    tls_identity::release_thread_state();
    const long long noted = sqlite3_memory_used();
    core::close_copier_stores();

    zorb_local_config_json* local = config ? config->local() : nullptr;
    std::shared_ptr<zorbex_config_database> db = local ? local->dbshd() : nullptr;
    if (db) {
        const int rc = db->close();
        zorbex_log::printa(main_log, 3, "teardown_core_end", false, "[STEP] config database closed, rc=%d", rc);
    } else {
        zorbex_log::printa(main_log, 3, "teardown_core_end", false, "[STEP] config database: nothing to close");
    }
    db.reset();

    running_config::install(nullptr);
    if (config) {
        const long holders = config.use_count();
        std::weak_ptr<config_handler> watch = config;
        config.reset();
        zorbex_log::printa(main_log, 3, "teardown_core_end", false,
                           "[STEP] config handler: %ld holder(s), %s after the reset", holders,
                           watch.expired() ? "GONE" : "STILL ALIVE");
    }

    const unsigned open = qv_sqlite::open_database_count();
    const gtstring<char> names = open ? qv_sqlite::open_database_names() : gtstring<char>("none");
    zorbex_log::printa(
        main_log, 3, "teardown_core_end", false,
        "[STEP] sqlite still holds %lld byte(s) after every close (was %lld); %d database(s) still open: %s",
        static_cast<long long>(sqlite3_memory_used()), noted, static_cast<int>(open), names);
    if (open > 0) {
        zorbex_log::printa(main_log, 3, "teardown_core_end", false,
                           "[STEP] sqlite NOT shut down - %d database(s) still open", static_cast<int>(open));
    } else {
        const long long before = sqlite3_memory_used();
        sqlite3_shutdown();
        zorbex_log::printa(main_log, 3, "teardown_core_end", false,
                           "[STEP] sqlite global state released: %lld -> %lld byte(s)", before,
                           static_cast<long long>(sqlite3_memory_used()));
    }
    zorbex::release_log_pool();
}
