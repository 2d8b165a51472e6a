// Bringing the configured targets into the target manager and out again, the load harness of simulated targets,
// the master-account check and the small per-target queries.
#include <strings.h>

#include <algorithm>

#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/config/_config_json.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/core_events.h"
#include "src/core/target_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/routing/run/executor.h"
#include "src/routing/mt_targets/mt_target.h"
#include "src/routing/registry/order_registry.h"

namespace {

// The match is exact and case-sensitive, so an empty or unlisted status counts as not working.
// PendingCancel is included because an order can still fill until its cancel is confirmed.
bool is_working(const std::string& status) {
    return status == "Submitted" || status == "PreSubmitted" || status == "PendingSubmit" || status == "PendingCancel";
}

// A stored client id of 0 means that none was set, and the default derived from the master account
// takes its place. CONNECT_TARGET needs this form both for the login it builds and for the
// comparison with other targets, otherwise two targets left at 0 would be compared by the 0 and
// not by the ids they really use.
int effective_client_id(const zorbex_target& t) {
    return t.client_id != 0 ? t.client_id : zorbex_target::default_client_id(t.master_account);
}

}  // namespace

// Of the arguments only the port is read, and only for the demo flag; hosts and ports to connect
// to come from the configured targets. The result 1 means that at least one target was asked to
// connect or one simulated target was created, not that a login stands. The order matters: targets
// are loaded first, then old order rows are settled, and only then do connections start.
int ib_api::CONNECT(const text&, int port, int, int, int) {
    zorb_globals* g = globals();
    if (!g) return 0;
    // The flag depends on the port argument alone: 7497 and 4002 set it, every other port clears
    // it, whatever ports the targets themselves use.
    if (auto buffers = g->account_info()) buffers->demo = port == 7497 || port == 4002;
    // Loading happens only into an empty list, so a repeated CONNECT keeps the targets already in
    // memory with their current state.
    if (g->targets().empty()) g->load_targets();

    // Disabled targets and client groups are collected too. They are still configured, so their
    // order rows must not be taken for rows of a deleted target.
    std::vector<int> ids;
    for (const auto& t : g->targets())
        if (t && t->target_id > 0) ids.push_back(t->target_id);
    // With an empty list every order row would look orphaned, so a configuration that failed to
    // load would settle them all. In that case the step is skipped and only logged.
    if (!ids.empty()) routing::registry().settle_orphaned_targets(ids);
    else
        ib_detail::say(log_, 2, "CONNECT",
                       "order database: no target is configured - not judging any order row against the "
                       "configuration");

    // CONNECT_TARGET stands last in the condition because it has side effects: a disabled target
    // or a client group must be ruled out before it is called.
    int count = 0;
    for (const auto& t : g->targets())
        if (t && t->enabled.load() && t->kind != zorbex_target::client_group && CONNECT_TARGET(t->target_id)) ++count;

    zorb_local_config_json* local = config_ ? config_->local() : nullptr;
    if (local) {
        // Without the setting the count is 0 and the harness is not touched. A setting of 800 is
        // cut to 500, and the harness adds the number it really created to the count.
        const int n = local->get_int("/Diagnostics/sim_targets", 0);
        const int d = local->get_int("/Diagnostics/sim_reply_delay_ms", 0);
        if (n > 0) count += SET_SIM_TARGETS(std::min(n, 500), d);
    }
    if (count > 0) {
        ib_detail::say(log_, 3, "CONNECT", "CONNECT: %d active target(s) connecting", count);
        return 1;
    }
    ib_detail::say(log_, 2, "CONNECT",
                   "CONNECT: no active target configured - create one (Create target) and set its master account "
                   "first");
    return 0;
}

// Once the broker has listed its working orders, a copy the order database still holds as working from before this
// start but that the broker did not list never reached it (the copier stopped between the row's commit and the send,
// or while the order waited in a send buffer), or ended while the copier was down. Left as it was, the copier would
// believe that copy exists for good: modify refused, no new placement.
void ib_api::settle_unlisted_rows(int target_id) {
    // This must run only after the broker's list of working orders for the target is complete. An
    // order still absent from tm_.open_orders at that moment would have its row settled although
    // it is live. Orders without a positive uid cannot be tied to a row and are left out.
    std::vector<int64_t> listed;
    for (const auto& o : tm_.open_orders(target_id))
        if (o.uid > 0) listed.push_back(o.uid);
    // The registry does the comparison and hands back the rows it settled, already carrying their
    // new status and filled quantity, so the log shows the outcome and not the former state.
    for (const auto& r : routing::registry().settle_unlisted_at_start(target_id, listed))
        routing::log_target_v(target_id, 2, "settle_unlisted_rows",
                              "order database: uid %lld (ticket %lld %s, %s %g) is not among the working orders target "
                              "%s listed at this start - it never reached the broker or ended while the copier was "
                              "down; the row is settled as %s (%g filled)",
                              static_cast<long long>(r.uid), static_cast<long long>(r.ticket), r.role.c_str(),
                              r.action.c_str(), r.osize, routing::target_tag(target_id).c_str(), r.status.c_str(),
                              r.filled);
}

// True means that the connection was requested, not that it is up; progress is read through
// TARGET_STATE. An unknown id, a client group and a MetaTrader target refused by the manager give
// false. Both kinds of target are first registered with the target manager and then share the
// connect call at the end, so calling this again for a registered target simply asks for the
// connection again.
bool ib_api::CONNECT_TARGET(int target_id) {
    zorb_globals* g = globals();
    const auto t = g ? g->target(target_id) : nullptr;
    if (!t) {
        ib_detail::say(log_, 1, "CONNECT_TARGET", "CONNECT_TARGET: unknown target %d", target_id);
        return false;
    }
    if (t->kind == zorbex_target::client_group) return false;
    const std::string label = t->label.str();
    const std::string account = t->master_account.str();

    if (t->kind == zorbex_target::mt_target) {
        // The id's TWS login of an earlier record is no connection of this one.
        if (tm_.is_ib(target_id)) forget_connection(target_id);
        // A MetaTrader target already registered keeps its backend; one is fetched and added only
        // when the id has none.
        if (!tm_.ext(target_id) && !tm_.add_ext_target(target_id, routing::mt_target_backend(target_id))) {
            routing::log_target_v(target_id, 1, "CONNECT_TARGET",
                                  "Connect target %d (%s): MetaTrader, account %s - the target manager refused "
                                  "the target, it is NOT connected",
                                  target_id, label.c_str(), account.c_str());
            return false;
        }
        routing::log_target_v(target_id, 3, "CONNECT_TARGET",
                              "Connect target %d (%s): MetaTrader, account %s - waiting for its terminal", target_id,
                              label.c_str(), account.c_str());
    } else {
        const std::string host = t->host.str();
        const int client_id = effective_client_id(*t);
        // The full login is built before anything is decided, because same_login compares it with
        // the one the existing connection was made for.
        zorbex::target_cfg cfg;
        cfg.id = target_id;
        cfg.name = label;
        cfg.log_name = "target/" + routing::target_log_name("tws", account, host, t->port);
        cfg.host = host;
        cfg.port = t->port;
        cfg.client_id = client_id;
        cfg.channels = 1;
        cfg.use_fa = true;
        cfg.simulated = false;
        cfg.sim_reply_delay_ms = 0;
        // An edited endpoint or client id, or an id that a MetaTrader target had: the id's connection is made anew
        // (a replaced TWS connection is stopped), never kept on the login it was made for. The load harness's
        // targets keep theirs.
        if (tm_.ext(target_id)) forget_connection(target_id);
        // This has to be asked after the removal above: an id that belonged to a MetaTrader target
        // is gone by then, counts as unknown and gets a new TWS target.
        const bool known = has_target_id(target_id);
        // Three cases follow. An unknown id is added, a known TWS target with a different login is
        // replaced, and a known target that is not a TWS one, such as a simulated target, is left
        // as it is. A known target with the same login skips the block and is only connected.
        if (!known || (tm_.is_ib(target_id) && !tm_.same_login(cfg))) {
            if (known) {
                routing::log_target_v(target_id, 3, "CONNECT_TARGET",
                                      "Target %d: its TWS connection was made for another login - made anew for "
                                      "%s:%d clientid=%d",
                                      target_id, host.c_str(), t->port, client_id);
                // The earlier check was made for the old login. Without the mark
                // VERIFY_TARGET_ACCOUNTS compares the master account again once the new login is
                // synced.
                std::lock_guard<std::mutex> lk(verified_mutex_);
                verified_.erase(target_id);
            }
            routing::set_target_log_name(target_id, cfg.log_name);
            // A clash is only reported and the target is still added and connected. Disabled
            // targets are compared as well, since they would clash once switched on. Hosts are
            // compared as text without regard to case, so LOCALHOST equals localhost but not the
            // numeric address of the same machine.
            for (const auto& other : g->targets()) {
                if (!other || other->target_id == target_id || other->kind == zorbex_target::client_group) continue;
                if (effective_client_id(*other) != client_id || other->port != t->port) continue;
                if (strcasecmp(other->host.c_str(), host.c_str()) != 0) continue;
                ib_detail::say(log_, 1, "CONNECT_TARGET",
                               "Target %d and target %d use the SAME API client id %d on %s:%d - TWS accepts only "
                               "one of them. Give one of the two its own client id.",
                               target_id, other->target_id, client_id, host, t->port);
            }
            tm_.add_target(cfg);
        }
        routing::log_target_v(target_id, 3, "CONNECT_TARGET", "Connect target %d (%s) %s:%d clientid=%d", target_id,
                              label.c_str(), host.c_str(), t->port, client_id);
    }
    // Every path that has not returned ends here, including the one where an existing connection
    // with an unchanged login was kept.
    tm_.connect(target_id);
    return true;
}

// The target's snapshot is cleared for any positive id, even one the manager does not know, in
// which case the result is 0. The target stays registered, so a later CONNECT_TARGET with the same
// login can use it again; forget_connection is the call that removes it.
int ib_api::DISCONNECT_TARGET(int target_id) {
    if (target_id > 0) qvsnap::clear(target_id);
    if (!has_target_id(target_id)) return 0;
    routing::log_target_v(target_id, 3, "DISCONNECT_TARGET", "Disconnect target %d", target_id);
    tm_.disconnect(target_id);
    return 1;
}

// For an id whose target is deleted. Ids can be given out again, so everything kept under the
// number has to go: the snapshot, the connection with its verified mark, and the protections.
void ib_api::forget_target(int target_id) {
    if (target_id < 1) return;
    forget_login(target_id);
    forget_connection(target_id);
    // Loaded for the deleted target's master account: a target given the id loads its own.
    std::lock_guard<std::mutex> lk(protection_mutex_);
    protections_.erase(target_id);
}

// This drops only the account data held for the id and leaves the connection alone. It serves the
// deletion of a target and also a login that turned out to belong to another account.
void ib_api::forget_login(int target_id) {
    if (target_id > 0) qvsnap::of(target_id).reset();
}

// Both the manager entry and the MetaTrader side are dropped without asking which kind the id had,
// so callers can use it when a target changes from one kind to the other. The verified mark goes
// too, because it belonged to the removed login.
void ib_api::forget_connection(int target_id) {
    tm_.remove_target(target_id);
    routing::mt_target_forget(target_id);
    std::lock_guard<std::mutex> lk(verified_mutex_);
    verified_.erase(target_id);
}

// The harness is always rebuilt from nothing: all earlier simulated targets and their routes go
// first, then the new ones are made. A count of 0 is therefore the way to remove it. A count of 3
// gives the ids 10000 to 10002 with the names SIM1 to SIM3.
int ib_api::SET_SIM_TARGETS(int count, int delay_ms) {
    count = std::clamp(count, 0, 500);
    delay_ms = std::max(delay_ms, 0);
    // This start and the limit 9999 in the route clean-up below belong together; changing one
    // alone would leave routes behind or delete the wrong ones.
    constexpr int first = 10000;
    tm_.remove_all_sim_targets();
    zorb_globals* g = globals();
    if (g) {
        g->change_targets([](std::vector<zorb_globals::target_ptr>& v) {
            // Targets carry a simulated flag and are removed by it, so configured targets stay
            // whatever their id.
            v.erase(std::remove_if(v.begin(), v.end(), [](const auto& t) { return t && t->simulated; }), v.end());
        });
        g->change_routes([](std::vector<zorbex_route>& v) {
            // A route has no such flag and is recognised by its target id alone. Configured
            // targets must therefore keep ids below 10000, or their routes are deleted here.
            v.erase(std::remove_if(v.begin(), v.end(), [](const zorbex_route& r) { return r.target_id > 9999; }),
                    v.end());
        });
    }
    for (int i = 0; i < count; ++i) {
        const int id = first + i;
        zorbex::target_cfg cfg;
        cfg.id = id;
        cfg.name = "SIM" + std::to_string(i + 1);
        cfg.log_name = "target/" + routing::target_log_name("sim", cfg.name, "", 0);
        // All simulated targets share this endpoint and client id; the simulated flag is what
        // keeps them from being ordinary TWS targets.
        cfg.host = "127.0.0.1";
        cfg.port = 7497;
        cfg.client_id = 100;
        cfg.channels = 1;
        cfg.use_fa = true;
        cfg.simulated = true;
        cfg.sim_reply_delay_ms = delay_ms;
        routing::set_target_log_name(id, cfg.log_name);
        tm_.add_target(cfg);
        // Without the globals the manager still gets its simulated targets, but they have no entry
        // in the target list and no routes.
        if (!g) continue;
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->label = qv_mfc_str(cfg.name);
        t->master_account = qv_mfc_str(cfg.name);
        t->enabled = true;
        t->simulated = true;
        g->change_targets([&](std::vector<zorb_globals::target_ptr>& v) { v.push_back(t); });
        const auto registry = g->registry();
        if (!registry) continue;
        // Each simulated target gets a route from every source registered at this moment, at
        // multiplier 1.0. With 4 sources and 500 targets that makes 2000 routes, so one source
        // order fans out to all simulated targets.
        for (const auto& s : registry->sources()) {
            zorbex_route r;
            r.source_uid = s.id;
            r.target_id = id;
            r.enabled = true;
            r.multiplier = 1.0;
            g->change_routes([&](std::vector<zorbex_route>& v) { v.push_back(r); });
        }
    }
    // The executor's placement-profiling switch follows the harness; it writes no profile line (nothing is measured
    // under it).
    routing::executor::profile_enable(count > 0);
    if (count > 0) {
        ib_detail::say(log_, 0, "SET_SIM_TARGETS",
                       "[LOAD HARNESS] %d SIMULATED targets (ids %d..%d, reply delay %d ms). They have no TWS "
                       "connection and place no orders anywhere.",
                       count, first, first + count - 1, delay_ms);
        return count;
    }
    ib_detail::say(log_, 0, "SET_SIM_TARGETS", "[LOAD HARNESS] all simulated targets removed");
    return 0;
}

// Made to be called repeatedly. A synced target is compared until it is verified and then skipped;
// one that loses its synced state loses the mark, so each new login is checked again. The mutex is
// held only around access to the verified set, never during calls to the target manager or while
// disconnecting.
void ib_api::VERIFY_TARGET_ACCOUNTS() {
    zorb_globals* g = globals();
    if (!g) return;
    for (const auto& t : g->targets()) {
        if (!t) continue;
        const int id = t->target_id;
        if (tm_.state(id) != zorbex::target_state::synced) {
            std::lock_guard<std::mutex> lk(verified_mutex_);
            verified_.erase(id);
            continue;
        }
        {
            std::lock_guard<std::mutex> lk(verified_mutex_);
            if (verified_.count(id)) continue;
            // With no master account configured there is nothing to compare, so the target counts
            // as verified.
            if (t->master_account.empty()) {
                verified_.insert(id);
                continue;
            }
        }
        const std::vector<std::string> accounts = tm_.managed_accounts(id);
        // The login has not reported its accounts yet. That is neither a match nor a mismatch, and
        // the next call looks again.
        if (accounts.empty()) continue;
        const std::string master = t->master_account.str();
        std::string report;
        std::string previous;
        bool match = false;
        for (const auto& a : accounts) {
            // Empty names and repeats that directly follow each other are dropped, which keeps the
            // report short: A1, A1, A2 is logged as A1,A2.
            if (a.empty() || a == previous) continue;
            previous = a;
            if (!report.empty()) report += ",";
            report += a;
            // The whole name must agree, in any letter case. One match among several accounts is
            // enough, as an advisor login reports its client accounts as well.
            if (a.size() == master.size() && strcasecmp(a.c_str(), master.c_str()) == 0) match = true;
        }
        if (match) {
            {
                std::lock_guard<std::mutex> lk(verified_mutex_);
                verified_.insert(id);
            }
            routing::log_target_v(id, 3, "VERIFY_TARGET_ACCOUNTS",
                                  "Target %d: master account '%s' verified (login reports %s)", id, master.c_str(),
                                  report.c_str());
            continue;
        }
        // A login of another account never becomes verified: it stays out of every order path until an operator
        // switches the target on again.
        routing::log_target_v(id, 1, "VERIFY_TARGET_ACCOUNTS",
                              "Target %d MASTER ACCOUNT MISMATCH: configured '%s', but %s:%d reports [%s] - "
                              "disconnecting and deactivating this target",
                              id, master.c_str(), t->host.c_str(), t->port, report.c_str());
        DISCONNECT_TARGET(id);
        forget_login(id);
        // CONNECT skips targets that are not enabled, so this keeps the target from being
        // connected there again. The flag is set before the save and holds in memory even when the
        // save fails.
        t->enabled = false;
        if (!g->save_target(t))
            routing::log_target_v(id, 1, "VERIFY_TARGET_ACCOUNTS", "Could not persist the Active state of target %d",
                                  id);
        core::notify(core::event{2, 0, 0, {}});
    }
}

// A caller sees four steps: 0 for no connection or any other state, 1 while connecting or
// reconnecting, 2 while syncing, and 3 once synced, which is the state VERIFY_TARGET_ACCOUNTS
// waits for.
int ib_api::TARGET_STATE(int target_id) const {
    switch (tm_.state(target_id)) {
        case zorbex::target_state::connecting:
        case zorbex::target_state::reconnecting: return 1;
        case zorbex::target_state::syncing: return 2;
        case zorbex::target_state::synced: return 3;
        default: return 0;
    }
}

// Positions with a size of 0 are closed ones and are not counted, while short positions are
// negative and do count. Orders count only in a working status, so filled or cancelled ones still
// listed are ignored.
void ib_api::TARGET_OPEN_ITEMS(int target_id, int& positions, int& orders) const {
    positions = 0;
    orders = 0;
    for (const auto& p : tm_.positions(target_id))
        if (p.position != 0) ++positions;
    for (const auto& o : tm_.open_orders(target_id))
        if (is_working(o.status)) ++orders;
}

// This stops only the target with the id configured_tid_; other targets stay connected and have to
// be stopped through DISCONNECT_TARGET.
int ib_api::DISCONNECT(long long) {
    tm_.disconnect(configured_tid_);
    return 0;
}

// Account names are numbered by walking the value rows and counting each change of account. Rows
// for A1, A1, A2 give A1 for index 0, A2 for index 1 and an empty text for index 2. This relies on
// the rows of one account standing together.
ib_api::text ib_api::GET_ACC_NAME(int index) {
    const int target = current_target();
    std::string previous;
    int n = 0;
    for (const auto& v : tm_.account_values(target)) {
        if (v.account == previous) continue;
        previous = v.account;
        if (n++ == index) return text(v.account);
    }
    return text();
}

double ib_api::GET_ACC_VAL(int code, const text& account) {
    // Three codes have a key; any other code is passed on with an empty key, and the target
    // manager decides the answer.
    const char* key = code == 12   ? "NetLiquidation"
                      : code == 63 ? "MaintMarginReq"
                      : code == 57 ? "AvailableFunds"
                                   : "";
    return tm_.account_value(current_target(), key, account.str());
}
