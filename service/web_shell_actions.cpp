// The dispatcher's own actions: switching a connector, a target or a source, clearing the error counters and the
// Emergency Stop. Each sets its audit note before the operation runs, so a refusal carries it too.
#include <rapidjson/document.h>

#include <memory>

#include "service/web_pages.h"
#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "src/session/emergency_actions.h"
#include "src/session/on_core.h"
#include "src/session/route_actions.h"
#include "src/session/source_actions.h"
#include "src/session/target_actions.h"

namespace web::views::pages {

namespace {

// The same text as kDone in web_views.h, kept here as a constant of this file.
const char* const k_ok = "{\"ok\":true}";

// Fills out with the translated error and hands the status back, so a caller can refuse in one
// return statement. The text is marked with i18n::mark at the call and translated only here.
int refused(std::string& out, int status, const char* text) {
    out = json::err(i18n::tr(text));
    return status;
}

int route_enable(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t source = json::jint(body, "source", 0);
    const int target = static_cast<int>(json::jint(body, "target", 0));
    const bool on = json::jbool(body, "on", false);
    // Source 12, target 3 and on = true give "12->3 on".
    note = std::to_string(source) + "->" + std::to_string(target) + (on ? " on" : " off");
    if (core::actions::set_route_enabled(source, target, on)) {
        out = k_ok;
        return 200;
    }
    // False also when the connector's new state could not be stored: that is no missing connector.
    const bool exists = core::actions::on_core([&] {
        // Runs only after the switch has failed, to choose between 500 and 404. Without globals
        // there is no route either, so that case also ends as 404. The lookup belongs on the core
        // thread because it reads the copier's state.
        zorb_globals* g = vlx_app::globals();
        return g && g->route(source, target) != nullptr;
    });
    return exists ? refused(out, 500, i18n::mark("the connector could not be saved"))
                  : refused(out, 404, i18n::mark("there is no such connector"));
}

int target_active(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int target = static_cast<int>(json::jint(body, "target", 0));
    const bool on = json::jbool(body, "on", false);
    note = std::to_string(target) + (on ? " on" : " off");
    int connect_rc = 0;
    // 0 is done, 1 an unknown target, 2 a target whose master account is not set yet. Any other
    // code is answered as a failed save, so a new result code needs its own case here to get a
    // text of its own.
    switch (core::actions::set_target_active(target, on, &connect_rc)) {
        case 0: out = k_ok; return 200;
        case 1: return refused(out, 404, i18n::mark("there is no such target"));
        case 2: return refused(out, 409, i18n::mark("set the master account of this target first"));
        default: return refused(out, 500, i18n::mark("the target could not be saved"));
    }
}

int source_active(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t key = json::jint(body, "source", 0);
    const bool on = json::jbool(body, "on", false);
    note = std::to_string(key) + (on ? " on" : " off");
    // Three cases give null and so the 404 below: no globals, a registry that is not a
    // zorb_metatrader_map (the cast fails), and a key the map does not know.
    const core::actions::source_ptr source = core::actions::on_core([&] {
        zorb_globals* g = vlx_app::globals();
        const auto sources = g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr;
        return sources ? sources->key2mti(key) : nullptr;
    });
    if (!source) return refused(out, 404, i18n::mark("there is no such source"));
    // Called outside on_core, because the functions of core::actions change to the core thread
    // themselves.
    if (!core::actions::set_source_active(source, on))
        return refused(out, 500, i18n::mark("the source could not be switched"));
    out = k_ok;
    return 200;
}

int estop(std::string& out, std::string& note) {
    const core::actions::stop_result r = core::actions::emergency_stop(6000);
    // The note and the answer carry the same five counters under the same names; a counter added
    // to one belongs in the other as well.
    note = "routes_disabled=" + std::to_string(r.routes_disabled) +
           " route_failures=" + std::to_string(r.route_failures) +
           " targets_failed=" + std::to_string(r.targets_failed) +
           " positions_left=" + std::to_string(r.positions_left) + " orders_left=" + std::to_string(r.orders_left);
    out = "{\"routes_disabled\":" + std::to_string(r.routes_disabled) +
          ",\"route_failures\":" + std::to_string(r.route_failures) +
          ",\"targets_failed\":" + std::to_string(r.targets_failed) +
          ",\"positions_left\":" + std::to_string(r.positions_left) +
          ",\"orders_left\":" + std::to_string(r.orders_left) + "}";
    // The status is 200 even when something failed or positions are left. Whoever reads the answer
    // must look at the counters: targets_failed = 1 still arrives with 200.
    return 200;
}

}  // namespace

int builtin_action(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note) {
    if (name == "target_active") return target_active(body, out, note);
    if (name == "source_active") return source_active(body, out, note);
    if (name == "route_enable") return route_enable(body, out, note);
    if (name == "clear_errors") {
        // This action has no failure path and leaves the note as it came in.
        core::actions::clear_error_counts();
        out = k_ok;
        return 200;
    }
    if (name == "estop") return estop(out, note);
    return -1;
}

}  // namespace web::views::pages
