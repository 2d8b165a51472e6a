#include "service/service_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "liball/std/json_qv.h"
#include "service/console_ui.h"
#include "service/heap_settings.h"
#include "service/service_console.h"
#include "service/service_entry.h"
#include "service/service_options.h"
#include "src/clients/subscriptions.h"
#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/config/_config_json.h"
#include "src/config/platform.h"
#include "src/core/core_start.h"
#include "src/core/core_thread.h"
#include "src/core/heap_keep.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/routing/signal_api/api_server.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/routing/mt_targets/mt_target.h"
#include "src/routing/position_check/position_check.h"
#include "src/session/app.h"
#include "src/session/disclaimer.h"
#include "src/session/maintenance.h"
#include "src/session/protection_actions.h"
#include "src/session/test_hooks.h"
#include "src/sources/ib_sources.h"

namespace service {

namespace {

class service_app : public vlx_app {
public:
    ~service_app() override = default;
};

void on_signal(int) { g_stop.exchange(true); }

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void close_session(vlx_app& app) {
    app.stop_core_session();
    app.release_core_session();
    app.teardown_core_begin();
    app.teardown_core_end();
}

void accepted_in_web() { g_disclaimer_accepted.exchange(true); }

// Reads the web settings with the current values as defaults and writes them back, so config.json shows them.
bool read_web_settings(const options& opts, web::options& wo, bool& open_browser_setting) {
    if (opts.web_port_given) wo.port = static_cast<int32_t>(std::strtol(opts.web_port.c_str(), nullptr, 10));
    if (opts.web_bind_given) wo.bind = opts.web_bind;
    auto handler = vlx_app::get_config_handler();
    zorb_local_config_json* local = handler ? handler->local() : nullptr;
    if (!local) return false;
    if (!opts.web_port_given) {
        wo.port = local->get_int("/Web/port", wo.port);
        local->set_int("/Web/port", wo.port, true);
    }
    if (!opts.web_bind_given) {
        wo.bind = local->get_str("/Web/bind", wo.bind).str();
        local->set_str("/Web/bind", wo.bind, true);
    }
    wo.session_idle_min = local->get_int("/Web/session_idle_min", wo.session_idle_min);
    local->set_int("/Web/session_idle_min", wo.session_idle_min, true);
    const int browser = local->get_int("/Web/open_browser", 1);
    local->set_int("/Web/open_browser", browser, true);
    open_browser_setting = browser != 0;
    return true;
}

void run_main_loop() {
    uint32_t t0 = platform::tick_ms32();
    while (!g_stop.load() && !g_host.stop_requested()) {
        g_host.run_posted(100);
        const uint32_t t = platform::tick_ms32();
        if (static_cast<uint32_t>(t - t0) >= 500) {
            core::maintenance::tick();
            t0 = t;
        }
    }
}

// What one run carries from step to step.
struct run_state {
    options opts;
    bool as_service = false;
    bool browser = false;
    web::options wo;
    vlx_app::open_result opened;
    int code = 0;
    bool say_stopped = false;  // the run got past its start checks: its end is announced
};

// The banner and the options; false, with the exit code, when the run ends here (help, an unknown option).
bool read_options(int argc, char** argv, run_state& rs) {
    out("Vantolux Service v%d Build %d\n", VLX_VERSION, VLX_BUILD);
    platform::set_console_title("Vantolux Service v" + std::to_string(VLX_VERSION) + " Build " +
                                std::to_string(VLX_BUILD));
    const parse_result parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), rs.opts);
    if (parsed.status != parse_status::ok) {
        std::fprintf(stderr, "unknown option: %s\n", parsed.offending.c_str());
        out("%s", usage_text());
        rs.code = 64;
        return false;
    }
    if (rs.opts.help) {
        out("%s", usage_text());
        return false;
    }
    rs.as_service = rs.opts.windows_service;
    return true;
}

// The session open; false, with the exit code, when it failed (nothing is to be closed then).
bool open_session(vlx_app& app, run_state& rs) {
    vlx_app::open_options oo;
    oo.data_folder = rs.opts.datadir;
    rs.opened = app.open_core(oo);
    if (!rs.opened.ok) {
        platform::fatal_message(rs.opened.title.c_str(), rs.opened.text.c_str());
        rs.code = rs.opened.already_running ? 75 : 1;
        return false;
    }
    if (rs.opened.protection_reset)
        zorbex_log::printa(vlx_app::main(), 2, "run", false,
                           "Account Protection was reset for safety - set it up again (Settings > Account Protection) "
                           "while connected.");
    return true;
}

// The web options and the console; false (exit code 3) when the port is not a port number.
bool prepare_frontends(run_state& rs) {
    bool browser_setting = true;
    read_web_settings(rs.opts, rs.wo, browser_setting);
    rs.browser = browser_setting && !rs.opts.no_browser && !rs.as_service;
    if (rs.wo.port < 1 || rs.wo.port > 65535) {
        say_web_failed(rs.wo, "that is not a port number");
        rs.code = 3;
        return false;
    }
    g_wo = rs.wo;
    if (rs.as_service) return true;
    if (console_ui::available()) start_console();
    else std::thread([] { console_loop(); }).detach();  // blocked in a read, it is never joined
    return true;
}

// Nothing is copied before the liability exclusion is accepted: until then only the web frontend runs. False when
// the run stops first (exit code 0) or the web frontend cannot start (3).
bool wait_for_acceptance(run_state& rs) {
    if (!rs.opened.disclaimer_due) return true;
    if (rs.opts.accept_disclaimer) {
        if (core::disclaimer::record(platform::user_name(), "--accept-disclaimer")) return true;
        // Told apart from "not accepted yet": the operator did accept, and starting again the same way fails again.
        const std::string where = core::disclaimer::record_path();
        out("--accept-disclaimer: the acceptance could not be written to %s - nothing is copied until it is "
            "recorded.\n",
            where.c_str());
        zorbex_log::printa(vlx_app::main(), 1, "run", false,
                           "liability exclusion: --accept-disclaimer given, but the record %s could not be written",
                           where.c_str());
    }
    // Given, the option failed to record (it returned above otherwise): starting again with it would fail the same
    // way, so that way is not offered then.
    const bool option_failed = rs.opts.accept_disclaimer;
    out(option_failed ? "The liability exclusion has not been accepted in this data folder yet.\nLog in to the web "
                        "frontend as an operator and accept it there - nothing is\ncopied before.\n\n%s\n"
                      : "The liability exclusion has not been accepted in this data folder yet.\nLog in to the web "
                        "frontend as an operator and accept it there - nothing is\ncopied before - or start again "
                        "with --accept-disclaimer.\n\n%s\n",
        core::disclaimer::plain().c_str());
    zorbex_log::printa(vlx_app::main(), 2, "run", false,
                       "liability exclusion not accepted yet - waiting for an operator in the web frontend");
    g_host.set_listener([](const feed_item& item) { web::publish(item); });
    core::set_host(&g_host);
    web::set_disclaimer_due(true, accepted_in_web);
    std::string error;
    if (!web::start(rs.wo, g_host, error)) {
        say_web_failed(rs.wo, error);
        rs.code = 3;
        return false;
    }
    g_web_on.exchange(true);
    out("web frontend: %s\n", web_url(rs.wo).c_str());
    if (rs.browser) open_browser(rs.wo);
    out("Open it, create the first user with the setup code and accept the liability exclusion there - the\n"
        "copier starts then. The setup code is in config%cweb_setup_code.txt. Or type accept here.\n",
        '/');
    if (!rs.as_service) print_console_help();
    while (!g_stop.load() && !g_disclaimer_accepted.load()) g_host.run_posted(100);
    rs.say_stopped = true;
    return g_disclaimer_accepted.load();
}

// The copier's start: the service host, the core thread with the session's tick steps, and the web frontend (a
// web frontend that cannot start stops the run with exit code 3).
void start_copier(vlx_app& app, run_state& rs) {
    rs.say_stopped = true;
    // Accepted at the console or in the browser: the API serves from here on.
    web::set_disclaimer_due(false, nullptr);
    // Web workers may already raise events, so the listener changes under the feed lock.
    g_host.set_listener([](const feed_item& item) {
        web::publish(item);
        collect_issue(item);
    });
    core::set_host(&g_host);
    core::tick_steps steps;
    steps.test_hooks = core::test_hooks;  // acts only when VLX_TEST_HOOKS is "1"
    steps.account_last_check_ms = [] {
        zorb_globals* g = vlx_app::globals();
        return g && g->account_info() ? static_cast<long long>(g->account_info()->last_check_ms) : 0LL;
    };
    steps.check_account_protection = [] {
        zorb_globals* g = vlx_app::globals();
        if (g && g->account_info()) g->account_info()->check_account_protection();
    };
    steps.ib_sources_poll = routing::ib_sources_poll;
    // Compares each source's reported positions with the copier's fills and the broker once a target has synced.
    steps.position_comparison = routing::reconcile_positions_on_synced;
    if (std::shared_ptr<ib_api> ib = app.ib) {
        // The facade lives until the teardown, after the core thread has stopped.
        ib_api* facade = ib.get();
        steps.target_poll = [facade] { facade->manager().poll(); };
        steps.account_snapshot = [facade] { facade->poll_account_snapshot(); };
        steps.target_links = [facade] { facade->note_target_links(); };
        steps.master_account_check = [facade] { facade->VERIFY_TARGET_ACCOUNTS(); };
        steps.uid_block_retry = [facade] { facade->retry_uid_block(); };
    }
    steps.api_server_poll = routing::api_server_poll;
    steps.signal_output_poll = routing::signal_output::poll;
    steps.signal_input_poll = routing::signal_input::poll;
    steps.mt_target_poll = routing::mt_target_poll;
    steps.protection_baselines = core::actions::arm_protection_baselines;
    steps.subscriptions_poll = core::subscriptions::poll;
    core::set_tick_steps(steps);
    core::start();
    g_core_running.exchange(true);
    set_console_engine(true);
    zorbex_log::printa(vlx_app::main(), 3, "run", false, "vlx_service started");

    if (g_web_on.load()) {
        out("web frontend: %s\n", web_url(rs.wo).c_str());
    } else {
        std::string error;
        if (!web::start(rs.wo, g_host, error)) {
            say_web_failed(rs.wo, error);
            g_stop.exchange(true);
            rs.code = 3;
            return;
        }
        g_web_on.exchange(true);
        print_web_url(rs.wo);
        if (rs.browser) open_browser(rs.wo);
    }
    out("copier running.\n");
    if (!rs.as_service) print_console_help();
}

// The one teardown of every run whose session opened: web frontend, host and posted work, then the session.
int close_run(vlx_app& app, const run_state& rs) {
    set_console_engine(false);
    web::stop();
    core::set_host(nullptr);
    g_host.run_posted(0);
    close_session(app);
    stop_console();
    if (rs.say_stopped) out("Vantolux Service stopped\n");
    return rs.code;
}

}  // namespace

int run(int argc, char** argv) {
    // Before the banner: a stop request that arrives while the service starts must still end it cleanly.
    install_signals();
    core::keep_freed_memory();
    run_state rs;
    if (!read_options(argc, argv, rs)) return rs.code;
    static service_app app;
    if (!open_session(app, rs)) return rs.code;
    if (prepare_frontends(rs) && wait_for_acceptance(rs)) {
        start_copier(app, rs);
        run_main_loop();
        zorbex_log::printa(vlx_app::main(), 3, "run", false, "vlx_service stopping");
    }
    return close_run(app, rs);
}

}  // namespace service
