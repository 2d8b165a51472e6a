/*
 * Registers the one application object in an atomic pointer that the static accessors read, and
 * spreads log levels and log lines from there. The accessors answer null when no object is
 * registered, so callers have to test what they get. Level changes go to the log map, to the
 * facade with its sources, and to the MetaTrader instances. Ready texts go to a log, to the
 * display as an event, or to both, depending on the show flag.
 */
#include "src/session/app.h"

#include <atomic>

#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/sources/ib_sources.h"

namespace {
std::atomic<vlx_app*> g_app{nullptr};

// The session's log map, where the sources create their own logs.
std::shared_ptr<qv_log_map> session_log_map() {
    vlx_app* a = g_app.load();
    return a ? a->log_map : nullptr;
}

// The channel is 1 for lines from log_grid_api and 0 for the others.
void show(const std::string& text, int level, int channel) {
    core::notify_with(21, core::log_line{text, level, channel}, 0);
}

// The logs outside the log map: the IB target facade's core log and the IBKR sources' connections. The sources' own
// logs live in the log map and take the level with it.
void set_ib_log_levels(ib_api* ib, int level) {
    if (!ib) return;
    ib->set_core_log_level(level);
    routing::ib_sources_set_log_level(ib_api::core_level_name(level).c_str());
}
}  // namespace

vlx_app::vlx_app() : qv_mutex("zorb_app") {
    // The pointer is set before the two log sources are registered, because both find their log
    // through it.
    g_app = this;
    core::set_main_log_source(&vlx_app::main);
    core::set_log_map_source(&session_log_map);
}

vlx_app::~vlx_app() {
    vlx_app* self = this;
    // Only the object still registered clears the pointer and the log sources; if another has
    // since taken its place, that one's registration stays.
    if (g_app.compare_exchange_strong(self, nullptr)) {
        core::clear_main_log_source(&vlx_app::main);
        core::clear_log_map_source(&session_log_map);
    }
    // Each reset gives up this object's share only; a caller still holding a pointer from an
    // accessor keeps that part alive. The configuration and the global state go before the logs,
    // and the facade goes last.
    config.reset();
    global_state.reset();
    orders_log.reset();
    tmp_log.reset();
    ticket_info_log.reset();
    install_log.reset();
    main_log.reset();
    log_map.reset();
    ib.reset();
}

vlx_app* vlx_app::instance() { return g_app.load(); }

zorb_globals* vlx_app::globals() {
    vlx_app* a = instance();
    return a ? a->global_state.get() : nullptr;
}

// The answer is a shared pointer, so the facade lives at least as long as the caller keeps it.
std::shared_ptr<ib_api> vlx_app::facade() {
    vlx_app* a = instance();
    return a ? a->ib : nullptr;
}

std::shared_ptr<config_handler> vlx_app::get_config_handler() {
    vlx_app* a = instance();
    return a ? a->config : nullptr;
}

std::shared_ptr<qv_log> vlx_app::main() {
    vlx_app* a = instance();
    return a ? a->main_log : nullptr;
}

void vlx_app::update_log_param_from_settings() {
    // Without a loaded configuration the logs keep their present parameters, instead of falling
    // back to the defaults below.
    if (!config || !config->local()) return;
    const int level = config->local()->get_int("/general/loglevel", 2);
    const bool keep_open = config->local()->get_bool("/general/keepOpen", true);
    if (log_map) log_map->set_param_all(level, !keep_open, false, false, 20);
    if (ib) {
        // The facade may share the session's log map; it is then already set and is not set twice.
        if (const std::shared_ptr<qv_log_map> ib_logs = ib->ib_log_map(); ib_logs && ib_logs != log_map)
            ib_logs->set_param_all(level, !keep_open, false, false, 20);
        set_ib_log_levels(ib.get(), level);
    }
    // Every MetaTrader instance hears the level of its own log, which the map has just set.
    if (global_state)
        if (auto map = std::dynamic_pointer_cast<zorb_metatrader_map>(global_state->registry()))
            map->b2mt_send_send_loglevel(level);
}

// Takes the level from the caller and does not itself store it under "/general/loglevel", the
// value update_log_param_from_settings reads.
void vlx_app::set_loglevel(int level) {
    if (log_map) log_map->loglevel(0, level);
    set_ib_log_levels(ib.get(), level);
    if (global_state) global_state->messages().client_send_loglevel(level, true);
}

// A negative flag only displays the text, 0 only writes it to the main log, and a positive one
// does both.
void vlx_app::Log(const qv_mfc_str& text, int level, int show_flag) {
    if (show_flag >= 0 && main_log) main_log->loga_v(level, "", "Log", 0, "%s", text.c_str());
    if (show_flag != 0) show(text.str(), level, 0);
}

// The log takes level and the display show_level, so one text can carry two levels. Unlike in Log,
// a negative flag does not display, and the text is logged whatever the flag.
void vlx_app::LogParse(const qv_mfc_str&, const qv_mfc_str&, const qv_mfc_str& text, int level, int show_level,
                       int show_flag) {
    if (orders_log) orders_log->log_directa_ll(level, "%s", text.c_str());
    if (show_flag > 0) show(text.str(), show_level, 0);
}

void vlx_app::log_mt_order(const qv_mfc_str& text, int level, int show_flag) {
    if (orders_log) orders_log->log_directa_ll(level, "%s", text.c_str());
    if (show_flag > 0) show(text.str(), level, 0);
}

// Written at the fixed level 3 and never displayed; the first two texts are ignored.
void vlx_app::LogInstall(const qv_mfc_str&, const qv_mfc_str&, const qv_mfc_str& text) {
    if (install_log) install_log->loga_v(3, "", "LogInstall", 0, "%s", text.c_str());
}

void vlx_app::log_grid(const gtstring<char>& text, int level) { show(text.str(), level, 0); }

void vlx_app::log_grid_api(const qv_mfc_str& text, int level) { show(text.str(), level, 1); }
