/*
 * Carries a connector between the store and the setup page's form: it is read with defaults for a
 * pair that has none, checked, and written back normalised through core::actions. Sources come
 * from the registry, targets and connectors from the global state, and both are looked up afresh
 * on each call, so nothing is remembered between the page's check and its save. The rule that a
 * received signal is not switched on into a Client Mode group is applied in the check, in the save
 * and in the one-click switch.
 */
#include "src/session/setup_route_form.h"

#include <cmath>

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mapping/mapping_db.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "src/session/house_actions.h"
#include "src/session/mapping_ops.h"
#include "src/session/route_actions.h"
#include "src/session/setup_text.h"

namespace core::setup {

namespace {

using detail::tr;

// Reduces any number to the three settings of an override: 7 is stored as 1, -5 as -1.
int sign_of(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

std::string store_failed_text() { return tr("The connector could not be saved - see the log."); }

std::string multiplier_text() {
    return tr("The multiplier must be greater than 0.\n\n1.0 copies the size of the source order unchanged.");
}

// The -1 stands for no registry or no such source. Callers that compare with a single kind take it
// as some other kind; toggle_group tests for it and refuses.
int source_kind_of(long long source_id) {
    const auto sources = detail::registry();
    const auto source = sources ? sources->key2mti(source_id) : nullptr;
    return source ? source->source_kind() : -1;
}

// Null without the global state; callers test the result before they read its kind.
std::shared_ptr<zorbex_target> target_of(int target_id) {
    zorb_globals* globals = vlx_app::globals();
    return globals ? globals->target(target_id) : nullptr;
}

std::string received_signal_text() {
    return tr(
        "This signal comes from another copier. A received signal is never sent on - so the origin of every signal "
        "stays known.");
}

// The publisher drops a received signal: a group's connector switched on for one would show "SENT" for nothing.
std::string group_refusal(const route_form& form) {
    // A connector that is switched off passes, so one already stored for such a pair can still be
    // edited or turned off.
    if (!form.enabled) return {};
    const auto target = target_of(form.target);
    if (!target || target->kind != zorbex_target::client_group) return {};
    return source_kind_of(form.source) == zorb_metatrader::kind_remote ? received_signal_text() : std::string();
}

}  // namespace

// Two yes/no questions give the four values: is the source IBKR, and is the target a MetaTrader
// one. A missing source counts as not IBKR and a missing target as not MetaTrader, so two unknown
// ids give 0.
int route_direction(long long source_id, int target_id) {
    const bool ibkr = source_kind_of(source_id) == zorb_metatrader::kind_ibkr;
    const auto target = target_of(target_id);
    if (target && target->kind == zorbex_target::mt_target) return ibkr ? 2 : 1;
    return ibkr ? 3 : 0;
}

route_form route_form_of(long long source_id, int target_id, const std::string& source_name,
                         const std::string& target_name) {
    route_form f;
    f.source = source_id;
    f.target = target_id;
    zorb_globals* globals = vlx_app::globals();
    const auto route = globals ? globals->route(source_id, target_id) : nullptr;
    // Without a stored connector the form keeps its declared defaults: switched off, multiplier
    // 1.0, both overrides at -1.
    if (route) {
        f.exists = true;
        f.enabled = route->enabled;
        f.multiplier = route->multiplier;
        f.bal_armed = route->bal_armed;
        f.alloc_type = route->alloc_type;
        f.alloc_pct = route->alloc_pct;
        f.list_mode = route->list_mode;
        f.ignore_sltp = route->ignore_sltp;
        f.positions_only = route->positions_only;
        f.alloc_name = route->alloc_name.str();
        f.alloc_method = route->alloc_method.str();
        f.whitelist = route->symbol_list.str();
        f.blacklist = route->symbol_blacklist.str();
    }
    // These are the values that a -1 in ignore_sltp or positions_only refers to.
    f.house_ignore_sltp = core::actions::house_ignore_sltp();
    f.house_positions_only = core::actions::house_positions_only();
    f.source_name = source_name;
    f.target_name = target_name;
    f.bal_factor = 0;
    f.direction = route_direction(source_id, target_id);
    // A stored connector keeps its own table, also when that is 0 for none; only a new pair gets
    // the default table. The direction has to be set first, because the default is looked up by
    // it.
    f.mapping_set_id = route ? route->mapping_set_id : mapping::db().default_set_for(f.direction);
    const auto target = target_of(target_id);
    f.group = target && target->kind == zorbex_target::client_group;
    return f;
}

std::vector<set_choice> mapping_choices(int direction) {
    // Id 0 is there even when no table fits the direction, so the list is not empty.
    std::vector<set_choice> choices{{0, tr("<no mapping table>"), 0, 0}};
    // The type of a set uses the same numbers as route_direction, so equality alone picks the
    // tables that fit.
    for (const auto& s : core::mapping_ops::sets())
        if (s.type == direction) choices.push_back({s.id, s.display, s.count, s.used_by});
    return choices;
}

std::string route_form_problem(const route_form& form) {
    // NaN fails "> 0" by itself; +infinity would pass it and multiply every copy without bound.
    if (!(form.multiplier > 0) || !std::isfinite(form.multiplier)) return multiplier_text();
    return group_refusal(form);
}

std::string save_route_form(const route_form& form) {
    // The page checks first; this is the last check before the store, so a non-finite size is refused here too.
    if (!std::isfinite(form.multiplier)) return multiplier_text();
    if (std::string refusal = group_refusal(form); !refusal.empty()) return refusal;
    zorbex_route r;
    r.source_uid = form.source;
    r.target_id = form.target;
    r.enabled = form.enabled;
    // A finite value of 0 or less becomes 1.0 here, while route_form_problem refuses it: a caller
    // that skips the check with -2 stores 1.0.
    r.multiplier = form.multiplier > 0 ? form.multiplier : 1.0;
    r.bal_armed = form.bal_armed;
    r.ignore_sltp = sign_of(form.ignore_sltp);
    r.positions_only = sign_of(form.positions_only);
    r.alloc_type = form.alloc_type == 1 ? 1 : 0;
    r.alloc_name = qv_mfc_str(form.alloc_name);
    // The method counts only for an FA group, where an empty one becomes "NetLiq". With an
    // account, a method left over in the form is dropped.
    const std::string method =
        r.alloc_type == 1 ? (form.alloc_method.empty() ? std::string("NetLiq") : form.alloc_method) : std::string();
    r.alloc_method = qv_mfc_str(method);
    // Only "PctChange" keeps the percentage: 25 together with "NetLiq" is stored as 0. An account
    // has an empty method by now, so its percentage is 0 as well.
    r.alloc_pct = method == "PctChange" ? form.alloc_pct : 0;
    // A mode outside 0 to 2 becomes 0, no list. Both symbol lists are stored whatever the mode, so
    // changing it later does not lose the other list.
    r.list_mode = form.list_mode >= 0 && form.list_mode <= 2 ? form.list_mode : 0;
    r.symbol_list = qv_mfc_str(form.whitelist);
    r.symbol_blacklist = qv_mfc_str(form.blacklist);
    // Stored as given: that the table fits the direction rests on the caller's comparison with
    // mapping_choices.
    r.mapping_set_id = form.mapping_set_id;
    return core::actions::save_route(r) ? std::string() : store_failed_text();
}

int toggle_group(long long source_id, int target_id, std::string& text) {
    const auto target = target_of(target_id);
    // Asked before anything about the source, so an ordinary cell gives 0 and leaves text alone
    // even when the source is gone.
    if (!target || target->kind != zorbex_target::client_group) return 0;
    const int kind = source_kind_of(source_id);
    if (kind < 0) {
        // A page opened before its source was deleted: a connector of no source would sit in the group for good.
        text = tr("There is no such source.");
        return 2;
    }
    if (kind == zorb_metatrader::kind_remote) {
        text = received_signal_text();
        return 2;
    }
    zorb_globals* globals = vlx_app::globals();
    const auto route = globals ? globals->route(source_id, target_id) : nullptr;
    bool stored = false;
    if (route) {
        // The new state is the opposite of the stored one, not something the page sends along.
        stored = core::actions::set_route_enabled(source_id, target_id, !route->enabled);
    } else {
        // A first click creates the connector already switched on. Its other fields are the
        // defaults of zorbex_route; the form's defaults, such as the table of the direction, play
        // no part here.
        zorbex_route fresh;
        fresh.source_uid = source_id;
        fresh.target_id = target_id;
        fresh.enabled = true;
        stored = core::actions::save_route(fresh);
    }
    if (stored) return 1;
    text = store_failed_text();
    return 2;
}

std::string all_connectors_off_question() {
    return tr(
        "Deactivate ALL connectors?\r\n\r\nNothing is copied from any source to any target afterwards. Every "
        "connector keeps its settings.\r\n\r\nOrders already working and positions already open are NOT "
        "touched.");
}

// The three outputs are written only when there is a first protection to read, so the caller has
// to preset them for a result of 0.
int ap_all_seed(bool& on, double& pct, bool& trail) {
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    if (!ib) return 0;
    std::vector<std::shared_ptr<zorbb_acc_protection>> all;
    ib->protection_all(all);
    // A null first entry leaves the preset values in place, though the count returned below still
    // includes it.
    if (!all.empty() && all.front()) {
        on = all.front()->active.load();
        pct = all.front()->pct;
        trail = all.front()->trail;
    }
    return static_cast<int>(all.size());
}

std::string ap_none_text() {
    return tr(
        "No target has an account protection yet.\n\nA protection is keyed by the target's master account, so a "
        "target that has never been connected has none.");
}

}  // namespace core::setup
