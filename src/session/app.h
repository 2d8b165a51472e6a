#pragma once
// The application object: one per process, reachable from every subsystem. It owns the configuration handler, the
// log map with the application logs, the IB target facade and the global state of an open session.
#include <memory>
#include <string>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mutex.h"

class qv_log;
class qv_log_map;
class ib_api;
class zorb_globals;
class config_handler;

class vlx_app : public qv_mutex {
public:
    vlx_app();
    ~vlx_app() override;
    vlx_app(const vlx_app&) = delete;
    vlx_app& operator=(const vlx_app&) = delete;

    struct open_options {
        std::string data_folder;  // empty: the default data folder
    };
    struct open_result {
        bool ok = false;
        std::string text;
        std::string title;
        bool already_running = false;   // another copier holds the data folder
        bool protection_reset = false;  // the one-time account-protection reset ran in this open
        bool disclaimer_due = false;    // the liability exclusion waits for an acceptance
    };

    // Opens the session on the main thread, before any other part of the copier runs.
    open_result open_core(const open_options& options);
    // The closing steps, run together and in this order after every successful open.
    void stop_core_session();
    void release_core_session();
    void teardown_core_begin();
    void teardown_core_end();

    static vlx_app* instance();
    static zorb_globals* globals();
    // The running session's IB target facade; empty before it is made and after it is gone.
    static std::shared_ptr<ib_api> facade();
    static std::shared_ptr<config_handler> get_config_handler();
    // The main log of the application object, empty when there is none.
    static std::shared_ptr<qv_log> main();

    // Applies "/general/loglevel" and "/general/keepOpen" of config.json to every log.
    void update_log_param_from_settings();
    // A new level for every log the settings reach, announced to the MetaTrader instances.
    void set_loglevel(int level);

    // Ready texts: never read as formats.
    void Log(const qv_mfc_str& text, int level, int show);
    void LogParse(const qv_mfc_str&, const qv_mfc_str&, const qv_mfc_str& text, int level, int show_level, int show);
    void log_mt_order(const qv_mfc_str& text, int level, int show);
    void LogInstall(const qv_mfc_str&, const qv_mfc_str&, const qv_mfc_str& text);
    void log_grid(const gtstring<char>& text, int level);
    void log_grid_api(const qv_mfc_str& text, int level);

    int sim_targets = 0;
    int sim_delay = 0;
    std::shared_ptr<ib_api> ib;
    gtstring<char> start_note;
    std::shared_ptr<qv_log_map> log_map;
    std::shared_ptr<qv_log> main_log;
    std::shared_ptr<qv_log> install_log;
    std::shared_ptr<qv_log> ticket_info_log;
    std::shared_ptr<qv_log> tmp_log;
    std::shared_ptr<qv_log> orders_log;
    std::shared_ptr<zorb_globals> global_state;
    std::shared_ptr<config_handler> config;
};
