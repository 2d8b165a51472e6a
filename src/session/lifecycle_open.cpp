// Opening a session: data folder and instance lock, the previous run's logs archived and new ones opened, the
// configuration and interface language, the start-up maintenance and the global state with its targets and routes.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <span>
#include <string>

#include "liball/std/json_qv.h"
#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "service/net/endpoint.h"
#include "src/clients/subscriptions.h"
#include "src/accountbuffer/account_protection_db.h"
#include "src/bridgeservercomm/mt_comm_server.h"
#include "src/config/_config_json.h"
#include "src/config/config_migration.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/config/qvpaths.h"
#include "src/config/running_config.h"
#include "src/config/zorb_env.h"
#include "src/core/core_start.h"
#include "src/core/data_cleanup.h"
#include "src/core/log_archive.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/config_handler_view.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ibutcontract/contract_session.h"
#include "src/mapping/mapping_db.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/log_ignore.h"
#include "src/routing/records/copylog.h"
#include "src/routing/older_model/mtorder_global_state.h"
#include "src/routing/run/run_neighbours.h"
#include "src/session/app.h"
#include "src/session/config_open.h"
#include "src/session/disclaimer.h"
#include "src/session/hook_services.h"
#include "src/session/house_actions.h"
#include "src/session/ib_sources_site.h"
#include "src/session/signal_api_session.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/session/signal_input_session.h"
#include "src/session/signal_output_session.h"
#include "src/session/source_adapters.h"
#include "src/sources/ib_sources.h"

namespace {

// The routing run's neighbours from this session's IB target facade and global state. The facade's answers go
// through a weak reference, so that a call that comes while the facade goes finds no gate and no open orders.
routing::run_neighbours run_neighbours_of(const std::shared_ptr<ib_api>& facade,
                                          const std::shared_ptr<zorb_globals>& state) {
    const std::weak_ptr<ib_api> weak = facade;
    routing::run_neighbours n;
    n.manager = &facade->manager();
    // The routing run asks of all the targets of an event in one call.
    routing::batch_order_gate gate;
    gate.one = [weak](int target_id) {
        const auto f = weak.lock();
        return f && f->can_place_orders(target_id);
    };
    gate.many = [weak](std::span<const int> ids, std::span<uint8_t> out) {
        if (const auto f = weak.lock()) f->can_place_orders(ids, out);
        else std::fill(out.begin(), out.end(), uint8_t{0});
    };
    n.order_gate = std::move(gate);
    n.open_orders = [weak](int target_id, std::vector<zorbex::order_event>& out) {
        if (const auto f = weak.lock()) out = f->manager().open_orders(target_id);
    };
    n.openings_stopped = [weak](int target_id) {
        const auto f = weak.lock();
        return f && f->openings_stopped(target_id);
    };
    n.state = state.get();
    n.older_facade = facade;
    // Fills and statuses of the registry's rows reach their source (its orders database, its execution log) by the
    // source's instance hash.
    std::weak_ptr<zorb_metatrader_map> sources = std::dynamic_pointer_cast<zorb_metatrader_map>(state->registry());
    n.older_globals = mtorder_globals_of(state, [sources](const qv_mfc_str& hash) {
        const auto registry = sources.lock();
        return registry ? std::shared_ptr<mtorder_source>(registry->mtinstance_hash_to_instance(hash)) : nullptr;
    });
    return n;
}

// The environment folders object lives until the process ends, like the instance lock.
std::unique_ptr<zorb_env>& process_env() {
    static std::unique_ptr<zorb_env> env;
    return env;
}

// A sleep that a signal does not cut short: the rest of the time is slept after the interruption.
void sleep_ms_whole(long ms) {
    timespec want{ms / 1000, (ms % 1000) * 1000000L};
    timespec rest{};
    while (nanosleep(&want, &rest) != 0 && errno == EINTR) want = rest;
}

// The endpoints' lines go to the main log and the live view: their errors as errors, their warnings as warnings,
// everything else as important.
void install_network_log(const std::shared_ptr<qv_log>& log) {
    net::set_log([log](int level, const std::string& line) {
        const int ours = level >= 2 ? 1 : level == 1 ? 2 : 3;
        zorbex_log::printa(log, ours, "operator()", true, "[NET] %s", line);
    });
}

bool take_instance_lock() {
    const std::string root = qvpaths::data_root().str();
    if (platform::acquire_instance_lock(root)) return true;
    if (platform::env_var("VLX_RESTART_WAIT") != "1") return false;
    for (int attempt = 0; attempt < 300; ++attempt) {
        sleep_ms_whole(100);
        if (platform::acquire_instance_lock(root)) return true;
    }
    return false;
}

// Logs are asynchronous unless a readable config.json says "/Logging/async": false.
bool logs_async_from_config() {
    json_qv::doc probe;
    const gtstring<char> file = qvpaths::config_root("config.json");
    if (!probe.parse(file, true, gtstring<char>())) return true;
    return probe.get_bool("/Logging/async", true);
}

void apply_language(zorb_local_config_json* local, const std::shared_ptr<qv_log>& main_log) {
    const std::string setting = local ? local->get_str("/general/language", "").str() : std::string();
    const std::string system = platform::os_ui_locale();
    i18n::lang chosen = setting.empty() ? i18n::from_os_locale(system) : i18n::from_code(setting);
    if (chosen == i18n::none) chosen = i18n::en;
    i18n::detail::current_storage() = chosen;
    const char* code = chosen >= i18n::de && chosen <= i18n::ja ? i18n::code_of(chosen) : "en";
    zorbex_log::printa(main_log, 3, "open_core", true, "user interface language: %s (%s, system %s)", code,
                       setting.empty() ? "from the system" : "chosen", system);
}

// Switches every stored equity stop off once per configuration: protections must be set up again while connected.
bool safety_reset(zorb_local_config_json* local, const std::shared_ptr<qv_log>& main_log) {
    if (!local) return false;
    if (strcasecmp(local->get_str("/AccountProtection/SafetyResetV3000", "0").c_str(), "1") == 0) return false;
    const gtstring<char> folder = zorb_config_json::get_working_folder_app(gtstring<char>());
    account_protection_db db(main_log, folder);
    const bool ok = db.disable_all();
    if (main_log)
        main_log->loga_v(3, "", "open_core", 0,
                         "Account-protection safety migration: disabled all persisted protections (ok=%d, folder=%s)",
                         ok ? 1 : 0, folder.c_str());
    db.close();
    // Marked done only when every protection really was switched off; otherwise the next start tries again.
    if (!ok) return false;
    local->set_str("/AccountProtection/SafetyResetV3000", "1", true);
    local->save_file(gtstring<char>(), gtstring<char>(), true);
    return true;
}

// The label of a stored record's source: refusals name it by its raw hash (looked up as the hash's unsigned decimal
// text), ignored entries by its signed source key. Empty when the key is 0 or nothing is found.
std::string source_name(long long id, bool by_hash) {
    zorb_globals* globals = vlx_app::globals();
    const auto sources = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    if (id == 0 || !sources) return {};
    const auto source = by_hash ? sources->mtinstance_hash_to_instance(
                                      zorb_metatrader_map::text(std::to_string(static_cast<unsigned long long>(id))))
                                : sources->key2mti(id);
    return source ? source->source_label().str() : std::string();
}

// What core::start asks of the session, answered by its facade and configuration.
core::start_hooks start_hooks() {
    core::start_hooks h;
    // The stored contracts reach the contract map before any target connects.
    h.load_contracts = [] {
        vlx_app* app = vlx_app::instance();
        if (app && app->ib) app->ib->REFLECT_CONTRACTS_VEC(qv_mfc_str("#"));
    };
    h.connected = [] {
        vlx_app* app = vlx_app::instance();
        return app && app->ib ? app->ib->connected() : 0;
    };
    h.reopen_copy_port = [] {
        zorb_globals* g = vlx_app::globals();
        if (bridge_server* server = g ? g->open_com_ports(false) : nullptr) server->restart_socket();
    };
    h.settings = [](std::string& host, int& port, int& channels) {
        const auto config = vlx_app::get_config_handler();
        zorb_local_config_json* local = config ? config->local() : nullptr;
        if (!local) return;
        host = local->get_str("/APIConnection/host", "").str();
        port = local->get_int("/APIConnection/port", 7496);
        channels = local->get_int("/APIConnection/channels", 1);
    };
    h.connect = [](const std::string& host, int port, int channels) {
        vlx_app* app = vlx_app::instance();
        const int connected = app && app->ib ? app->ib->CONNECT(qv_mfc_str(host), port, 100, channels, -1) : 0;
        // The IBKR sources connect with the targets, once the targets' endpoints are known for the endpoint check.
        routing::ib_sources_sync();
        return connected;
    };
    h.signal_api = core::open_signal_api_port;
    h.stop_receiver = routing::signal_input::stop;
    h.stop_subscriptions = core::subscriptions::stop;
    return h;
}

}  // namespace

vlx_app::open_result vlx_app::open_core(const open_options& options) {
    open_result r;

    if (!options.data_folder.empty() && !qvpaths::set_data_root(options.data_folder)) {
        r.title = i18n::tr("Vantolux - data folder");
        r.text = i18n::fill(i18n::tr("The data folder given with -datadir cannot be created:\n\n#1\n\nCorrect the path "
                                     "or start without -datadir."),
                            &options.data_folder, 1);
        return r;
    }

    gtstring<char> note;
    qvpaths::migrate_from_legacy_roots(&note);
    gtstring<char> layout_note;
    qvpaths::migrate_layout(&layout_note);
    if (!layout_note.empty()) note = note.empty() ? layout_note : note + " | " + layout_note;
    start_note = note;
    qvpaths::ensure_data_root();

    if (!take_instance_lock()) {
        r.already_running = true;
        r.title = i18n::tr("Vantolux already running");
        r.text = i18n::tr(
            "A Vantolux is already running on this machine.\n\nOnly one copier may run at a time: a second one would "
            "mirror every MetaTrader order a second time, so every position would be opened twice. It also could not "
            "connect to TWS, because both use the same API client id.\n\nClose the running copier (desktop or "
            "service) first.");
        return r;
    }

    qv_log::set_async(logs_async_from_config());

    const gtstring<char> log_folder = zorb_env::get_log_folder(false, gtstring<char>());
    core::archive_previous_session(log_folder.str());

    log_map = std::make_shared<qv_log_map>(log_folder, 5, false, false, true, 20);
    main_log = log_map->create_logger(qv_log_map::id_main, "main.log", gtstring<char>(), 5, 0);
    zorbex_log::printa(main_log, 3, "open_core", true, "data folder: %s", qvpaths::data_root());
    if (!start_note.empty()) zorbex_log::printa(main_log, 3, "open_core", true, "%s", start_note);
    if (main_log)
        main_log->loga_v(3, "", "open_core", 0, "+++ created version=%d build=%d +++", VLX_VERSION, VLX_BUILD);
    install_network_log(main_log);

    log_map->move_topfolder(log_folder, true);
    install_log = log_map->create_logger(qv_log_map::id_install, "install.log", gtstring<char>(), 5, 0);
    ticket_info_log = log_map->create_logger(qv_log_map::id_ticket_info, "ticket_info.log", gtstring<char>(), 5, 0);
    orders_log = log_map->create_logger(qv_log_map::id_orders, "orders.log", gtstring<char>(), 5, 0);
    tmp_log = log_map->create_logger(qv_log_map::id_tmp, "tmp.log", gtstring<char>(), 5, 0);

    if (!process_env()) process_env() = std::make_unique<zorb_env>(main_log, false, qv_mfc_str());

    config = core::open_configuration(main_log);
    config_migration::run(*config, process_env()->xml_folder());
    running_config::install(config);

    zorb_local_config_json* local = config->local();
    apply_language(local, main_log);
    log_map->loglevel(0, local ? local->get_int("/general/loglevel", 2) : 2);

    r.protection_reset = safety_reset(local, main_log);

    core::data_cleanup::run(
        qvpaths::data_root().str(), zorb_config_json::get_working_folder_app(gtstring<char>()).str(),
        local ? local->get_int("/Data/keep_days", 30) : 30, local ? local->get_int("/Data/budget_mb", 1000) : 1000);

    // The IB target facade opens the copier's stores in its post_ctor; the entry filter it starts there reads its
    // house switch from config.json.
    ib_api::set_globals_source([] { return vlx_app::globals(); });
    ib = std::make_shared<ib_api>(config);
    ib->post_ctor();
    ib_contract_facade::install(ib);
    core::set_start_hooks(start_hooks());
    core::install_ib_sources_site();
    // The contract records read their MetaTrader symbols from the mapping store.
    contract_session::install_mt_symbols([](int32_t conid) { return mapping::db().mt_symbols_for_conid(conid); });
    update_log_param_from_settings();
    // The broker messages the operator hid stay hidden after a restart.
    routing::log_ignore::set(
        local ? local->get_str("/Logging/ignored_messages", routing::log_ignore::default_text).str()
              : std::string(routing::log_ignore::default_text));
    core::prune_log_folder(log_folder.str(), local ? local->get_int("/Logging/budget_mb", 500) : 500, main_log);

    global_state.reset();
    // The global state makes the registry of sources in its constructor, and the bridge server on first use.
    zorb_globals::set_registry_factory(
        [handler = config](zorb_globals&) { return std::make_shared<zorb_metatrader_map>(handler, gtstring<char>()); });
    global_state = std::make_shared<zorb_globals>(config_handler_view(config), main_log, ib);
    global_state_link::install(global_state);
    global_state->set_bridge_factory([log = main_log, handler = config]() -> std::shared_ptr<bridge_server> {
        return std::make_shared<mt_comm_server>(log, handler);
    });
    routing::set_target_tag_function([](int target_id) {
        zorb_globals* globals = vlx_app::globals();
        return globals ? globals->target_tag(target_id).str() : std::to_string(target_id);
    });
    if (!global_state->Initialize(process_env()->xml_folder())) {
        r.title = "Vantolux";
        r.text = i18n::tr(
            "Failed to load main settings. Please open the log file for more details or contact the "
            "vendor.");
        return r;
    }
    // The routing run reaches the facade and the global state from here on; status and fill reports that reach the
    // order registry before their send is booked come back to the intakes on the core thread.
    routing::install_run_neighbours(run_neighbours_of(ib, global_state));

    r.disclaimer_due = core::disclaimer::due();
    if (r.disclaimer_due && main_log)
        main_log->loga_v(3, "", "open_core", 0, "liability exclusion (version %s) not accepted in this data folder yet",
                         core::disclaimer::version().c_str());

    // The targets come first: building a source opens its orders database, whose upgrade of an older file assigns
    // the file's history to the only configured target, once.
    if (global_state->targets()->empty()) global_state->load_targets();
    if (auto sources = std::dynamic_pointer_cast<zorb_metatrader_map>(global_state->registry()))
        sources->load_db(0, -1);
    global_state->load_routes();
    routing::copylog_seed_from_records(source_name);
    core::install_source_links();
    core::install_house_settings();
    core::install_signal_api_links();
    core::install_signal_output_links();
    core::install_signal_input_links();
    core::install_test_hook_services();

    r.ok = true;
    return r;
}
