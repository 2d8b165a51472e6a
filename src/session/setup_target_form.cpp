#include "src/session/setup_target_form.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "diDazodaVuvezu/src/ident_token.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/config/i18n.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/account_list.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/setup_text.h"
#include "src/session/target_actions.h"

namespace core::setup {

namespace {

using detail::tr;
using detail::tr_text;

constexpr const char* offer_key = "/Targets/offer_metatrader";

std::string trimmed(const std::string& s, const char* set = " \t\r\n") {
    const size_t first = s.find_first_not_of(set);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

saved refusal(const char* title, const char* text) {
    saved r;
    r.title = tr(title);
    r.text = tr(text);
    return r;
}

saved store_failure(bool is_new) {
    saved r = refusal(is_new ? i18n::mark("Add target") : i18n::mark("Edit target"),
                      i18n::mark("The target could not be saved - see the log."));
    r.store_failed = true;
    return r;
}

// The field checks of steps that only the page's save runs; the first failure, or an empty title.
saved field_problem(target_form& f) {
    f.master = trimmed(f.master);
    f.host = trimmed(f.host);
    f.token = trimmed(f.token);
    if (f.kind == zorbex_target::client_group) {
        f.group_name = trimmed(f.group_name);
        if (f.group_name.empty())
            return refusal(i18n::mark("Group name missing"), i18n::mark("Please give the group a name, e.g. Premium."));
        return {};
    }
    if (f.kind == zorbex_target::mt_target) {
        if (f.token.empty())
            return refusal(
                i18n::mark("Ident token missing"),
                i18n::mark("Please paste the IDENT TOKEN the executor EA VantoluxTarget shows on its chart."));
    } else {
        if (f.master.empty())
            return refusal(i18n::mark("Master account missing"),
                           i18n::mark("Please enter the master account of this TWS / Gateway login."));
        if (f.host.empty())
            return refusal(i18n::mark("Address missing"),
                           i18n::mark("Please enter the address of the TWS / Gateway (127.0.0.1 = local)."));
        if (f.port < 1)
            return refusal(i18n::mark("Invalid port"),
                           i18n::mark("Port must be greater than 0 (TWS 7496/7497, Gateway 4001/4002)."));
    }
    if (f.ap_enabled && (f.ap_pct <= 0 || f.ap_pct >= 100))
        return refusal(i18n::mark("Invalid account protection"),
                       i18n::mark("The drawdown percentage must be between 0 and 100."));
    // A TWS login's stop guards its master account by default. A terminal trades one account, which its stop closes
    // whole: it keeps "All".
    if (f.ap_ref.empty() && f.kind != zorbex_target::mt_target) f.ap_ref = f.master;
    return {};
}

// A new MetaTrader target: its token parses, names no other MetaTrader target and no source; its account becomes
// the master account.
saved new_terminal_problem(target_form& f, const zorb_globals& globals) {
    const ident_token::parsed token = ident_token::parse(qv_mfc_str(f.token));
    if (!token.valid)
        return refusal(
            i18n::mark("Invalid token"),
            i18n::mark(
                "The ident token is invalid or corrupted. Paste the exact token shown by the EA VantoluxTarget."));
    for (const auto& t : globals.targets())
        if (t && t->kind == zorbex_target::mt_target && t->token.str() == f.token)
            return refusal(i18n::mark("Target exists"),
                           i18n::mark("A MetaTrader target with this ident token already exists."));
    const auto sources = detail::registry();
    if (sources && sources->find_by_token(qv_mfc_str(f.token)))
        return refusal(
            i18n::mark("Account is a source"),
            i18n::mark("This MetaTrader account is already a copy SOURCE. It cannot be a target of the same copier."));
    f.master = token.account.str();
    return {};
}

// An existing MetaTrader target keeps its ident token: its EA attaches by it and its master account is the one the
// token carries, so another token would be another terminal under this target's connectors. An empty or equal token
// is the stored one; any other is refused rather than dropped, so that the operator is not told it was saved.
// A form without a master account (the page does not show a terminal's) keeps the stored one: a target stored
// without a master account is taken for an incomplete one and removed at the next start.
saved kept_terminal_token(target_form& f, const zorbex_target& stored) {
    if (f.kind != zorbex_target::mt_target) return {};
    if (trimmed(f.master).empty()) f.master = stored.master_account().str();
    const std::string token = trimmed(f.token);
    const std::string kept = stored.token().str();
    if (!token.empty() && token != kept)
        return refusal(i18n::mark("Edit target"),
                       i18n::mark("The ident token of a MetaTrader target cannot be changed.\n\nDelete this target "
                                  "and add it anew with the other token."));
    f.token = kept;
    return {};
}

saved add_group(const target_form& f, zorb_globals& globals) {
    auto group = std::make_shared<zorbex_target>();
    group->target_id = globals.next_target_id();
    group->client_id = 0;
    group->kind = zorbex_target::client_group;
    group->label = qv_mfc_str(f.group_name);
    group->enabled = f.active;
    if (!core::actions::save_target(group, true, false, false, {false, 10.0, false, std::string()}))
        return store_failure(true);
    saved r;
    r.ok = true;
    r.id = group->target_id;
    r.new_group = true;
    return r;
}

// What the login of the target reports, without the master accounts of an FA login (the advisor's own accounts
// hold no positions of their own).
std::string reported_accounts(const zorbex::target_manager& manager, int id, const std::string& master) {
    std::vector<std::string> accounts;
    for (const std::string& entry : manager.managed_accounts(id))
        for (std::string& a : routing::acct::split(entry)) accounts.push_back(std::move(a));
    if (manager.is_fa(id)) {
        const std::vector<std::string> masters = routing::acct::split(master);
        std::erase_if(accounts, [&](const std::string& a) {
            return std::find(masters.begin(), masters.end(), a) != masters.end();
        });
    }
    return routing::acct::format_list(accounts);
}

}  // namespace

target_form target_form_new() {
    target_form f;
    f.offer_metatrader = core::stored_bool(offer_key, false);
    return f;
}

bool target_form_of(int id, target_form& form) {
    zorb_globals* globals = vlx_app::globals();
    const auto t = globals ? globals->target(id) : nullptr;
    if (!t) return false;
    target_form f;
    f.id = id;
    f.kind = t->kind;
    f.token = t->token().str();
    f.group_name = t->label().str();
    f.master = t->master_account().str();
    f.host = t->host.str();
    f.port = t->port;
    f.active = t->enabled.load();
    f.flatten_on_flat = t->flatten_on_flat;
    f.list_mode = t->list_mode;
    f.symbols = t->symbol_list.str();
    f.offer_metatrader = core::stored_bool(offer_key, false);
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    if (const auto p = ib ? ib->protection(id) : nullptr) {
        f.ap_enabled = p->active.load();
        f.ap_pct = p->pct;
        f.ap_trail = p->trail;
        f.ap_baseline = p->baseline;
        f.ap_ref = p->ref_account.str();
    }
    f.nlv = ib ? ib->TARGET_NLV(id) : 0.0;
    if (ib) f.managed_accounts = reported_accounts(ib->manager(), id, f.master);
    form = f;
    return true;
}

saved save_target_form(const target_form& form, bool check) {
    zorb_globals* globals = vlx_app::globals();
    if (!globals) return refusal(form.id > 0 ? "Edit target" : "Add target", i18n::mark("There is no such target."));
    target_form f = form;
    const bool is_new = f.id <= 0;
    std::shared_ptr<zorbex_target> stored;
    if (!is_new) {
        stored = globals->target(f.id);
        if (!stored) return refusal(i18n::mark("Edit target"), i18n::mark("There is no such target."));
        f.kind = stored->kind;  // a target's kind never changes
        if (saved problem = kept_terminal_token(f, *stored); !problem.title.empty()) return problem;
    } else if (f.kind == zorbex_target::mt_target && !core::stored_bool(offer_key, false)) {
        return refusal(i18n::mark("Add target"), i18n::mark("A MetaTrader terminal is not offered as a new target."));
    }
    if (check)
        if (saved problem = field_problem(f); !problem.title.empty()) return problem;
    // NaN passes every range check and cannot be stored: refused also with the protection off.
    if (f.kind != zorbex_target::client_group && !std::isfinite(f.ap_pct))
        return refusal(i18n::mark("Invalid account protection"),
                       i18n::mark("The drawdown percentage must be between 0 and 100."));
    if (is_new && f.kind == zorbex_target::mt_target)
        if (saved problem = new_terminal_problem(f, *globals); !problem.title.empty()) return problem;
    if (f.kind == zorbex_target::client_group) {
        if (is_new) return add_group(f, *globals);
        return refusal(i18n::mark("Edit target"), i18n::mark("A Client Mode group is edited in its own dialog."));
    }

    std::shared_ptr<zorbex_target> record;
    bool was_enabled = false;
    bool endpoint_changed = true;
    if (!is_new) {
        record = std::make_shared<zorbex_target>(*stored);
        was_enabled = stored->enabled.load();
        // A new master account is another login: the target reconnects and is verified again before it trades.
        const std::string old_master = stored->master_account().str();
        endpoint_changed = stored->host.str() != f.host || stored->port != f.port || old_master != f.master;
        // A reference that was the old master (its default, which the dialog sends back unchanged) would keep the
        // stop on the account the target left: it would close nothing of the new one. It follows the master.
        if (old_master != f.master && !old_master.empty() && strcasecmp(f.ap_ref.c_str(), old_master.c_str()) == 0)
            f.ap_ref = f.master;
    } else {
        record = std::make_shared<zorbex_target>();
        record->target_id = globals->next_target_id();
        record->client_id = 0;
        record->kind = f.kind == zorbex_target::mt_target ? zorbex_target::mt_target : zorbex_target::ib_login;
        if (record->kind == zorbex_target::mt_target) record->token = qv_mfc_str(f.token);
    }
    record->master_account = qv_mfc_str(f.master);
    record->label = qv_mfc_str(f.master);
    record->host = qv_mfc_str(f.host);
    record->port = f.port;
    record->enabled = f.active;
    record->list_mode = f.list_mode;
    record->flatten_on_flat = f.flatten_on_flat;
    record->symbol_list = qv_mfc_str(f.symbols);
    if (!core::actions::save_target(record, is_new, was_enabled, endpoint_changed,
                                    {f.ap_enabled, f.ap_pct, f.ap_trail, f.ap_ref}))
        return store_failure(is_new);
    saved r;
    r.ok = true;
    r.id = record->target_id;
    return r;
}

std::string target_deactivate_question(int id) {
    zorb_globals* globals = vlx_app::globals();
    const auto t = globals ? globals->target(id) : nullptr;
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    if (!t || !ib || !t->enabled.load()) return {};
    int positions = 0;
    int orders = 0;
    ib->TARGET_OPEN_ITEMS(id, positions, orders);
    if (positions <= 0 && orders <= 0) return {};
    return tr_text(
        "Target '%s' still has %d open position(s) and %d working order(s).\r\n\r\nDeactivating only "
        "closes the CONNECTION - positions and orders stay open at the broker and will no longer be "
        "watched or copied.\r\n\r\nDeactivate anyway?",
        t->master_account().str(), positions, orders);
}

std::string target_delete_question(int id) {
    zorb_globals* globals = vlx_app::globals();
    const auto t = globals ? globals->target(id) : nullptr;
    if (!t) return {};
    const std::string name = t->master_account.empty() ? t->label().str() : t->master_account().str();
    std::string text = tr_text("Delete target '%s' (%s:%d)?", name, t->host.str(), t->port);
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    if (ib && ib->TARGET_STATE(id) != 0)
        text += "\r\n\r\n" + tr("WARNING: this target is CONNECTED. It will be disconnected first.\r\n\r\nOrders "
                                "already working and positions already open at the broker are NOT touched - they "
                                "stay where they are and the copier will no longer watch them.");
    return text;
}

}  // namespace core::setup
