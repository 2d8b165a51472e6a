// The setup area's target, connector and maintenance actions: store, switch and delete a target, store and switch
// a connector, switch every connector, Maintain Source Positions, the protection of every target and the marks of
// the routing matrix. Orders that follow (a connector switched on, a maintenance run) go through the routing engine
// and the targets' order gate; nothing here places an order.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "service/web_area_setup_actions.h"
#include "service/web_json.h"
#include "service/web_setup.h"
#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/session/app.h"
#include "src/session/on_core.h"
#include "src/session/protection_actions.h"
#include "src/session/route_actions.h"
#include "src/session/setup_maintain.h"
#include "src/session/setup_marks.h"
#include "src/session/setup_route_form.h"
#include "src/session/setup_target_form.h"
#include "src/session/target_actions.h"

namespace web::views::setup_actions {

namespace {

// Returns the status it is given, so an action can write its answer and end in a single return
// statement.
int titled_refusal(std::string& answer, int status, const std::string& title, const std::string& text) {
    answer = msg_json("error", title, text);
    return status;
}

// Status is 400 in each case. The member goes in under its request name, so "ap_pct" gives:
// "ap_pct" must be a finite number.
int not_finite_refusal(std::string& answer, const std::string& title, const std::string& member) {
    return titled_refusal(answer, 400, title,
                          i18n::fill(i18n::tr("\"#1\" must be a finite number."), &member, 1));
}

// The pair as the audit detail shows it: source 12 and target 3 give "12->3".
std::string pair_of(const common& c) { return std::to_string(c.source) + "->" + std::to_string(c.target); }

// Reading the stored form, laying the body over it and storing it happen in one core trip, so no
// other core work can change the target between the check and the save. The lambda returns the
// save result; a stale dialog is reported through changed, which is captured by reference.
int target_save(const common&, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    // Checked before the core trip, so a percentage that is no finite number ends the action
    // before any form is read or stored.
    if (json::not_finite(body, "ap_pct")) return not_finite_refusal(answer, i18n::tr("Invalid account protection"), "ap_pct");
    bool changed = false;
    const core::setup::saved result = core::actions::on_core([&] {
        const int id = int_in(body, "id", 0);
        // Starts with the defaults of a new target. With an id above 0 target_form_of loads the
        // stored values over them, so a member missing in the body keeps the default in the first
        // case and the stored value in the second.
        core::setup::target_form f = core::setup::target_form_new();
        // Another master account under the id is another target that was given a deleted one's id.
        if (id > 0 && core::setup::target_form_of(id, f))
            changed = changed_since_opened(body, "loaded_active", f.active) ||
                      changed_since_opened(body, "loaded_master", f.master);
        // This return only leaves the lambda. The empty result is not looked at, because changed
        // is tested first once the core trip is over.
        if (changed) {
            detail = "edit " + std::to_string(id) + " changed since opened";
            return core::setup::saved{};
        }
        // Set after the load, so the requested id stands in the form even when no stored target
        // was found, and save_target_form receives it instead of a form that looks new.
        f.id = id;
        f.kind = int_in(body, "kind", f.kind);
        // The token is read only when it is sent: the dialog never shows it, so an untouched field sends none.
        if (json::has(body, "token")) f.token = json::jstr(body, "token");
        text_in(body, "group_name", f.group_name);
        text_in(body, "master", f.master);
        text_in(body, "host", f.host);
        f.port = int_in(body, "port", f.port);
        f.active = json::jbool(body, "active", f.active);
        f.ap_enabled = json::jbool(body, "ap_enabled", f.ap_enabled);
        f.ap_pct = json::jdbl(body, "ap_pct", f.ap_pct);
        f.ap_trail = json::jbool(body, "ap_trail", f.ap_trail);
        text_in(body, "ap_ref", f.ap_ref);
        f.flatten_on_flat = int_in(body, "flatten_on_flat", f.flatten_on_flat);
        f.list_mode = int_in(body, "list_mode", f.list_mode);
        text_in(body, "symbols", f.symbols);
        // Built after the body was laid over the form, so kind and master are the values about to
        // be saved, and before the save, so a failed one is described as well. Id 4 gives "edit 4
        // kind=... master=...", an id of 0 or less gives "new kind=...". The token stays out.
        detail = (id <= 0 ? std::string("new") : "edit " + std::to_string(id)) + " kind=" + std::to_string(f.kind) +
                 " master=" + f.master;
        return core::setup::save_target_form(f, true);
    });
    if (changed) return changed_refusal(answer);
    // A failed store is the server's fault and answers 500; any other refusal concerns what was
    // entered and answers 400.
    if (!result.ok) return titled_refusal(answer, result.store_failed ? 500 : 400, result.title, result.text);
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::boo(w, "ok", true);
    // Taken from the result and not from the body, since a new target is sent without an id of its
    // own.
    json::num(w, "id", result.id);
    json::boo(w, "new_group", result.new_group);
    w.EndObject();
    answer.assign(buffer.GetString(), buffer.GetSize());
    return 200;
}

// A missing "on" counts as off, so such a request takes the path with the question. The detail is
// set first and therefore also describes a request that ends in that question.
int target_active(const common& c, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    const bool on = json::jbool(body, "on", false);
    detail = std::to_string(c.target) + (on ? " on" : " off");
    // Only switching off can ask. With "confirm" true, or when there is no question to put,
    // asks_first gives false and the switch goes ahead at once.
    if (!on && asks_first(c, "deactivate_target", answer)) return 409;
    // 0 is done, 1 an unknown target, 2 a missing master account; any other code is answered as a
    // failed save.
    switch (core::actions::set_target_active(c.target, on, nullptr)) {
        case 0: return ok(answer);
        case 1: return refuse(answer, 404, "There is no such target.");
        case 2: return refuse(answer, 409, "Please enter the master account of this TWS / Gateway login.");
        default: return refuse(answer, 500, "The target could not be saved - see the log.");
    }
}

// Puts no question of its own; the guard is the password flag of its entry in k_road. Codes other
// than 0 and 2 are answered as a failed delete.
int target_delete(const common& c, const rapidjson::Value&, std::string& answer, std::string& detail) {
    detail = std::to_string(c.target);
    switch (core::actions::delete_target(c.target)) {
        case 0: return ok(answer);
        case 2:
            return refuse(answer, 409,
                          i18n::mark("The target is not deleted: the order database is not open, so its orders "
                                     "cannot be set aside. See the log."));
        default: return refuse(answer, 500, "The target could not be deleted - see the log.");
    }
}

// How a connector save ended, decided on the core thread.
enum class route_outcome { stored, no_source, no_target, changed, not_a_number, refused, store_failed };

// The core trip only decides the outcome; the HTTP answer is written after it. The enum carries no
// text, so the message, the bad member's name and the group flag leave the lambda through the
// captured locals.
int route_save(const common& c, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    std::string text;
    std::string bad_member;
    bool group = false;
    // The existence checks, the read, the merge and the store share this trip, so the source or
    // target cannot be deleted by other core work halfway through.
    const route_outcome outcome = core::actions::on_core([&] {
        // A page opened before its target or source was deleted: a connector stored now would copy into the next
        // target given that id, or sit in the matrix for a source that is gone.
        zorb_globals* g = vlx_app::globals();
        if (!source_of(c.source)) return route_outcome::no_source;
        if (!g || !g->target(c.target)) return route_outcome::no_target;
        const pair_name names = pair_names(c.source, c.target);
        core::setup::route_form f = core::setup::route_form_of(c.source, c.target, names.source, names.target);
        // Kept outside the lambda because the form is gone when a failed store needs its title.
        group = f.group;
        // Must come before the body is laid over the form: after the next assignment the stored
        // switch would be lost and the request would be compared with its own value.
        if (changed_since_opened(body, "loaded_enabled", f.enabled)) {
            detail = pair_of(c) + " changed since opened";
            return route_outcome::changed;
        }
        f.enabled = json::jbool(body, "enabled", f.enabled);
        f.multiplier = json::jdbl(body, "multiplier", f.multiplier);
        f.bal_armed = json::jbool(body, "bal_armed", f.bal_armed);
        f.alloc_type = int_in(body, "alloc_type", f.alloc_type);
        text_in(body, "alloc_name", f.alloc_name);
        text_in(body, "alloc_method", f.alloc_method);
        f.alloc_pct = json::jdbl(body, "alloc_pct", f.alloc_pct);
        f.list_mode = int_in(body, "list_mode", f.list_mode);
        text_in(body, "whitelist", f.whitelist);
        text_in(body, "blacklist", f.blacklist);
        f.ignore_sltp = int_in(body, "ignore_sltp", f.ignore_sltp);
        f.positions_only = int_in(body, "positions_only", f.positions_only);
        f.mapping_set_id = json::jint(body, "mapping_set_id", f.mapping_set_id);
        // Tells the wanted state, for example "12->3 on", even if one of the checks below then
        // refuses the save.
        detail = pair_of(c) + (f.enabled ? " on" : " off");
        // A text that is no number ("", "25abc") would be stored as 0 or as its leading digits.
        for (const char* member : {"multiplier", "alloc_pct"})
            if (json::not_finite(body, member)) {
                // The first bad member ends the check, so with both wrong the answer names
                // multiplier. Only the local form has been changed up to here; the stored
                // connector is untouched.
                bad_member = member;
                return route_outcome::not_a_number;
            }
        // Only a table of the pair's direction: another one would translate the symbols of the wrong side.
        bool usable = false;
        // The direction comes from the form and is not read from the body, so a request cannot
        // choose which tables are allowed.
        for (const auto& choice : core::setup::mapping_choices(f.direction)) usable |= choice.id == f.mapping_set_id;
        // An unusable table does not refuse the save, it is dropped: with the choices 2 and 5, a
        // sent 7 is stored as 0.
        if (!usable) f.mapping_set_id = 0;
        // Looks at the whole merged form, after the mapping was settled, so what is checked is
        // exactly what is saved. A member the request did not send can therefore be the reason for
        // a refusal too.
        text = core::setup::route_form_problem(f);
        if (!text.empty()) return route_outcome::refused;
        // An empty text means stored; otherwise it is the message for the 500 answer below.
        text = core::setup::save_route_form(f);
        return text.empty() ? route_outcome::stored : route_outcome::store_failed;
    });
    // There is no default, so a compiler can warn when an outcome is added without an answer. The
    // return after the switch is reached only by a value outside the enum.
    switch (outcome) {
        case route_outcome::stored: return ok(answer);
        case route_outcome::no_source: return refuse(answer, 404, "There is no such source.");
        case route_outcome::no_target: return refuse(answer, 404, "There is no such target.");
        case route_outcome::changed: return changed_refusal(answer);
        case route_outcome::not_a_number: return not_finite_refusal(answer, i18n::tr("Connector"), bad_member);
        case route_outcome::refused: return titled_refusal(answer, 400, i18n::tr("Connector"), text);
        case route_outcome::store_failed:
            return titled_refusal(answer, 500, group ? i18n::tr("Client Mode") : i18n::tr("Connector"), text);
    }
    return 500;
}

// One core trip: the connector read is the one switched, so two quick clicks switch it twice.
int route_toggle(const common& c, const rapidjson::Value&, std::string& answer, std::string& detail) {
    // Names the pair only; the new state is not in the detail, as it is known only inside the core
    // trip.
    detail = pair_of(c);
    std::string message;
    // The codes are 1 switched, 2 refused by the group with a message, 3 no connector, 4 not
    // switched and 5 no source.
    const int code = core::actions::on_core([&] {
        if (!source_of(c.source)) return 5;
        // 0 means the group did not deal with the pair and the single connector is switched below.
        // Any other value ends the action and is used as one of the codes here, so toggle_group
        // and the switch below must keep the same numbering.
        const int group = core::setup::toggle_group(c.source, c.target, message);
        if (group != 0) return group;
        zorb_globals* g = vlx_app::globals();
        const auto route = g ? g->route(c.source, c.target) : nullptr;
        if (!route) return 3;
        // The new state is the opposite of the one stored now; the request carries no wanted
        // state.
        return core::actions::set_route_enabled(c.source, c.target, !route->enabled) ? 1 : 4;
    });
    switch (code) {
        case 1: return ok(answer);
        case 2: return titled_refusal(answer, 409, i18n::tr("Client Mode"), message);
        case 3: return refuse(answer, 404, "There is no such connector.");
        // Not 404, which the page reads as a pair without a connector and offers to create one.
        case 5: return refuse(answer, 409, "There is no such source.");
        default: return refuse(answer, 500, "The connector could not be switched - see the log.");
    }
}

// The count goes into the detail only. With 0 connectors switched the answer is still ok.
int routes_all(bool on, std::string& answer, std::string& detail) {
    const int n = core::actions::set_all_routes_enabled(on);
    detail = std::to_string(n) + (on ? " on" : " off");
    return ok(answer);
}

// An action_fn has no room for the direction, so each direction has its own function and entry.
// That also lets the password differ: switching all off needs it, switching all on does not.
int routes_on(const common&, const rapidjson::Value&, std::string& answer, std::string& detail) {
    return routes_all(true, answer, detail);
}

int routes_off(const common&, const rapidjson::Value&, std::string& answer, std::string& detail) {
    return routes_all(false, answer, detail);
}

// Preview and run share one core trip, so the plan that runs is the one just made. A refused plan
// is not run and leaves the warning empty.
int maintain(const common& c, const rapidjson::Value&, std::string& answer, std::string& detail) {
    core::setup::maintain_plan plan;
    const std::string warning = core::actions::on_core([&] {
        plan = core::setup::maintain_preview(c.target, c.source);
        return plan.refused == 0 ? core::setup::maintain_run(plan) : std::string();
    });
    // Written before the refusal is answered, so a refused run leaves its target and source in the
    // audit line too.
    detail = "target=" + std::to_string(c.target) + " source=" + std::to_string(c.source) +
             " armed=" + std::to_string(plan.sources.size());
    if (plan.refused != 0) return titled_refusal(answer, 409, plan.title, plan.refusal);
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::boo(w, "ok", true);
    // A warning does not make the run a failure: the status stays 200 and the caller has to look
    // at this text.
    json::str(w, "warning", warning);
    json::num(w, "sources", static_cast<int64_t>(plan.sources.size()));
    w.EndObject();
    answer.assign(buffer.GetString(), buffer.GetSize());
    return 200;
}

// The percentage must be finite even when protection is switched off; its range is checked only
// when it is switched on.
int ap_all(const common&, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    const std::string title = i18n::tr("Invalid account protection");
    if (json::not_finite(body, "pct")) return not_finite_refusal(answer, title, "pct");
    const bool on = json::jbool(body, "on", false);
    // A request without "pct" gets 10 percent.
    const double pct = json::jdbl(body, "pct", 10.0);
    const bool trail = json::jbool(body, "trail", false);
    // Both ends are excluded: 0 and 100 are refused, 0.5 and 99.9 pass. Written as a negated
    // range, the test would also refuse a NaN, for which both comparisons are false.
    if (on && !(pct > 0 && pct < 100))
        return titled_refusal(answer, 400, title, i18n::tr("The drawdown percentage must be between 0 and 100."));
    const int n = core::actions::set_protection_all(on, pct, trail);
    // With protection off the range is not checked, and %f writes a very large double with some
    // 300 digits. snprintf cuts the text to 63 characters and the closing zero; 10 becomes
    // "10.000000".
    char pct_text[64];
    std::snprintf(pct_text, sizeof pct_text, "%f", pct);
    detail = "n=" + std::to_string(n) + (on ? " on" : " off") + " pct=" + pct_text;
    return ok(answer);
}

int clear_marks(const common&, const rapidjson::Value&, std::string& answer, std::string&) {
    // The window moved for this session either way; the operator hears that it moves back at the next start.
    if (!core::actions::on_core([] { return core::setup::clear_marks(); }))
        return refuse(answer, 500,
                      i18n::mark("the setting could not be stored - see the log; it holds only until the copier stops"));
    return ok(answer);
}

// The last column is the operator's password, set for deleting a target, switching all connectors
// off and the maintenance run. A new action takes effect by a row here, with a function of the
// action_fn signature.
constexpr entry k_road[] = {
    {"setup_target_save", target_save, false},
    {"setup_target_active", target_active, false},
    {"setup_target_delete", target_delete, true},
    {"setup_route_save", route_save, false},
    {"setup_route_toggle", route_toggle, false},
    {"setup_routes_on", routes_on, false},
    {"setup_routes_off", routes_off, true},
    {"setup_maintain", maintain, true},
    {"setup_ap_all", ap_all, false},
    {"setup_clear_marks", clear_marks, false},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run.
std::span<const entry> road_actions() { return k_road; }

}  // namespace web::views::setup_actions
