#include "src/session/target_actions.h"

#include <strings.h>

#include "liball/std/slot.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/routing/install.h"
#include "src/routing/records/excluded.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/send_service.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace core::actions {

namespace {

void apply_protection(const zorbex_target& t, ib_api* ib, const protection_settings& asked) {
    const std::string ref = asked.ref_account.empty() ? "All" : asked.ref_account;
    const auto p = ib ? ib->protection(t.target_id) : nullptr;
    if (!p) {
        routing::log_target_v(t.target_id, 2, "save_target",
                              "Target '%s': account protection NOT stored - no master account",
                              t.master_account.c_str());
        return;
    }
    if (strcasecmp(p->ref_account.c_str(), ref.c_str()) != 0) p->set_ref_account(qv_mfc_str(ref));
    p->UpdateProtection(asked.active, asked.risk_pct, asked.trail);
    p->SaveAccountProtectionDB();
    routing::log_target_v(t.target_id, 3, "save_target",
                          "Account protection for target %d (%s): active=%d risk=%.2f%% trail=%d ref=%s", t.target_id,
                          t.master_account.c_str(), asked.active ? 1 : 0, asked.risk_pct, asked.trail ? 1 : 0,
                          ref.c_str());
}

// A new target may be given a deleted target's id whose connectors could not be deleted with it (they come back on
// the next start): it starts with none of them. False when one of them cannot be deleted now either.
bool without_connectors(zorb_globals& g, int target_id) {
    int left = 0;
    for (const zorbex_route& r : g.routes()) left += r.target_id == target_id;
    return left == 0 || g.delete_routes_of_target(target_id) == left;
}

}  // namespace

bool save_target(std::shared_ptr<zorbex_target> target, bool is_new, bool was_active, bool endpoint_changed,
                 const protection_settings& protection) {
    return on_core([&] {
        zorb_globals* g = vlx_app::globals();
        if (!target) return false;
        if (target->client_id == 0)
            target->client_id = routing::install::client_id_for(target->master_account.c_str(),
                                                                routing::order_registry::current_installation_id());
        // A routing run that read the connectors before a target of this id was deleted may have queued a command
        // for it after the delete's drop: the queue is held until a target of the id can trade, and this one is
        // another login. Dropped before the target exists, so that nothing of it reaches the new login.
        if (g && is_new)
            if (const int dropped = routing::send_service::get().drop_queued_of(target->target_id); dropped > 0)
                routing::log_target_v(target->target_id, 2, "save_target",
                                      "Target %d: %d command(s) still queued for a deleted target of this id dropped "
                                      "unsent",
                                      target->target_id, dropped);
        if (!g || (is_new && !without_connectors(*g, target->target_id)) || !g->save_target(target)) {
            routing::log_target_v(target->target_id, 1, "save_target", "Could not save target '%s'",
                                  target->master_account.c_str());
            return false;
        }
        routing::log_target_v(target->target_id, 3, "save_target", "Target '%s' %s (%s:%d)",
                              target->master_account.c_str(), is_new ? "created" : "saved", target->host.c_str(),
                              target->port);
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        apply_protection(*target, ib.get(), protection);
        if (!ib) return true;
        const int id = target->target_id;
        const bool active = target->enabled.load();
        // Another endpoint or master account is another login: nothing the former one reported is shown for it.
        if (endpoint_changed) ib->forget_login(id);
        if (active && was_active && endpoint_changed) {
            ib->DISCONNECT_TARGET(id);
            ib->CONNECT_TARGET(id);
        } else if (active && !was_active) {
            ib->CONNECT_TARGET(id);
        } else if (!active && was_active) {
            ib->DISCONNECT_TARGET(id);
        }
        return true;
    });
}

int set_target_active(int target_id, bool active, int* connect_rc) {
    return on_core([&] {
        zorb_globals* g = vlx_app::globals();
        const auto t = g ? g->target(target_id) : nullptr;
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        if (!t || !ib) return 1;
        if (active && t->kind != zorbex_target::client_group && t->master_account.empty()) {
            routing::log_target_v(target_id, 2, "set_target_active",
                                  "Target %d has no master account - open it and set one before activating", target_id);
            return 2;
        }
        const bool former = t->enabled.exchange(active);
        if (!g->save_target(t)) {
            routing::log_target_v(target_id, 1, "set_target_active", "Could not persist the Active state of target %d",
                                  target_id);
            t->enabled = former;
            return 3;
        }
        const int rc = active ? (ib->CONNECT_TARGET(target_id) ? 1 : 0) : ib->DISCONNECT_TARGET(target_id);
        routing::log_target_v(target_id, 3, "set_target_active", "Target %d (%s) set %s (rc=%d)", target_id,
                              t->master_account.c_str(), active ? "active" : "inactive", rc);
        if (connect_rc) *connect_rc = rc;
        return 0;
    });
}

int set_all_targets_active(bool active) {
    return on_core([&] {
        zorb_globals* g = vlx_app::globals();
        if (!g) return 0;
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        int switched = 0;
        for (const auto& t : g->targets()) {
            if (!t || t->enabled.load() == active) continue;
            t->enabled = active;
            // Memory and database agree: a state that cannot be stored is not taken.
            if (!g->save_target(t)) {
                t->enabled = !active;
                routing::log_target_v(t->target_id, 1, "set_all_targets_active",
                                      "Could not persist the Active state of target %d - left %s", t->target_id,
                                      active ? "inactive" : "active");
                continue;
            }
            ++switched;
            if (!ib) continue;
            if (active) ib->CONNECT_TARGET(t->target_id);
            else ib->DISCONNECT_TARGET(t->target_id);
        }
        zorbex_log::printa(core::main_log(), 3, "set_all_targets_active", true, "All targets %s",
                           active ? "activated" : "DEACTIVATED");
        return switched;
    });
}

int delete_target(int target_id) {
    return on_core([&] {
        if (target_id < 1) return 1;
        zorb_globals* g = vlx_app::globals();
        if (!g) return 1;
        const auto t = g->target(target_id);
        const bool group = t && t->kind == zorbex_target::client_group;
        // Its order rows must leave the id before the target goes, or a target created under it later inherits
        // their fills and nets: with orders.db not open they cannot (a Client Mode group books no orders).
        if (!group && !routing::registry().is_open()) {
            routing::log_target_v(target_id, 1, "delete_target",
                                  "Target %d NOT deleted - the order database is not open, so its order rows cannot "
                                  "be set aside and a target given its id later would inherit them",
                                  target_id);
            return 2;
        }
        // Its access keys must leave before the group goes: the next group is given its id, and a key left over
        // would let its customer in there. Before anything else changes, so that a refusal leaves the group whole.
        if (group && !routing::signal_output::delete_keys_of(target_id)) {
            routing::log_target_v(target_id, 1, "delete_target",
                                  "Target %d NOT deleted - access keys of this Client Mode group could not be deleted, "
                                  "and a group given its id later would let them in",
                                  target_id);
            return 1;
        }
        if (const std::shared_ptr<ib_api> ib = vlx_app::facade(); ib && ib->TARGET_STATE(target_id) != 0) {
            routing::log_target_v(target_id, 3, "delete_target", "Target %d disconnected because it is being deleted",
                                  target_id);
            ib->DISCONNECT_TARGET(target_id);
        }
        g->delete_routes_of_target(target_id);
        // A target that stays keeps its queue and its order rows: its copies still work or are held at the broker,
        // and a close or cancel finds them only under its id.
        if (!g->delete_target(target_id)) {
            routing::log_target_v(target_id, 1, "delete_target",
                                  "Target %d NOT deleted - its configuration could not be deleted; its queued "
                                  "commands and order rows are kept",
                                  target_id);
            return 1;
        }
        // The id goes to the next target created: nothing of this one may reach it. What its queues held is
        // dropped and its order rows leave the id, in orders.db too, before this call returns: targets are created
        // on this same thread, so none is given the id before.
        routing::send_service::get().drop_queued_of(target_id);
        routing::registry().retire_target(target_id);
        routing::excluded_remove_target(target_id);
        if (const std::shared_ptr<ib_api> ib = vlx_app::facade()) ib->forget_target(target_id);
        zorbex_log::printa(core::main_log(), 3, "delete_target", true, "Target #%d deleted", target_id);
        return 0;
    });
}

int target_of_account(const std::string& account) {
    return on_core([&] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        if (!ib || account.empty()) return 0;
        for (const int id : ib->manager().target_ids()) {
            if (!ib->target_verified(id)) continue;
            for (const auto& a : ib->manager().target_accounts(id))
                if (a == account) return id;
        }
        return 0;
    });
}

}  // namespace core::actions
