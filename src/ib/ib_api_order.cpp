// Withdrawing orders and flattening targets: the cancel of one copy by its uid, the working orders of a target, the
// cancel-and-close operations of the equity stop, the emergency stop over every target, the protection objects and
// the older order-amendment entry points.
//
// Every cancel-and-close sends all its cancels first, then waits, per target, until those orders show finished in
// the connection's own book, asks the login for its positions again and sizes the closes from that newer answer: an
// order that filled just before its cancel arrived is then closed once, not twice. The contracts of positions the
// copier never loaded are asked for and waited for too. One deadline bounds the run.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/config/_config_json.h"
#include "src/core/target_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/ib/ib_close_detail.h"
#include "src/routing/registry/order_registry.h"

namespace {

bool is_working(const std::string& status) {
    return status == "PendingSubmit" || status == "PendingCancel" || status == "PreSubmitted" || status == "Submitted";
}

int count_closes(const std::string& list) {
    return list.empty() ? 0 : 1 + static_cast<int>(std::count(list.begin(), list.end(), ','));
}

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (!list.empty()) {
        const size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

const char* none_if_empty(const std::string& s) { return s.empty() ? "none" : s.c_str(); }

// How long a protection variant waits for its cancels in all.
constexpr int protection_wait_ms = 6000;

}  // namespace

// ---- cancels ---------------------------------------------------------------------------------------------------

int ib_api::CANCEL_ORDER(long long uid, int) {
    int target = 0;
    {
        std::lock_guard<std::mutex> lk(pending_mutex_);
        if (const auto it = pending_.find(uid); it != pending_.end()) {
            target = it->second.target_id;
            pending_.erase(it);
        }
    }
    if (target <= 0) {
        routing::order_row row;
        if (routing::registry().find_uid(uid, row) && row.target_id > 0) {
            target = row.target_id;
            routing::log_target_v(target, 3, "CANCEL_ORDER",
                                  "[ROUTING] cancel uid=%lld: not tracked in memory - the order book says target %d "
                                  "(role %s, ticket %lld)",
                                  uid, target, row.role.c_str(), static_cast<long long>(row.ticket));
        }
    }
    if (target <= 0) {
        const auto ids = tm_.target_ids();
        if (ids.size() != 1) {
            ib_detail::say(log_, 1, "CANCEL_ORDER",
                           "[ROUTING] cancel uid=%lld REFUSED: the order is in neither the live map nor the order "
                           "book, and this copier has %d targets - there is no connection to send it to that would "
                           "not be a guess. The order stays open; cancel it in TWS.",
                           uid, static_cast<int>(ids.size()));
            return -1;
        }
        target = ids.front();
    }
    return tm_.cancel_order(target, uid);
}

int ib_api::GET_OPEN_ORDER_VECTOR(long long conid, std::vector<zorbex::order_event>& out, bool) {
    int n = 0;
    for (const auto& o : tm_.open_orders(current_target())) {
        if (!is_working(o.status) || (conid >= 1 && o.con_id != conid)) continue;
        out.push_back(o);
        ++n;
    }
    return n;
}

void ib_api::GET_TARGET_OPEN_ORDERS(int target_id, std::vector<zorbex::order_event>& out) const {
    out.clear();
    if (target_id < 1) return;
    for (const auto& o : tm_.open_orders(target_id))
        if (is_working(o.status)) out.push_back(o);
}

bool ib_api::TARGET_IS_FA(int target_id) const { return target_id > 0 && tm_.is_fa(target_id); }

int ib_api::cancel_working_orders(const std::string& accounts, const char* label, std::vector<long long>* sent,
                                  int* refused) {
    // Split as the closes' filter is: "U1,U2" cancels the orders of both accounts.
    const auto filter = ib_close_detail::split_account_filter(accounts);
    const int target = current_target();
    // A copy that names no account goes to the login's own: left out, a market entry still on its way would fill
    // after the stop and stay open.
    const bool unnamed = admits_unnamed(target, filter);
    const auto in_scope = [&filter, unnamed](const std::string& account) {
        return account.empty() ? unnamed : ib_close_detail::admits(filter, account);
    };
    // Asked before the open orders: a placement TWS confirms in between is in both lists, not in neither.
    const auto withheld = tm_.withhold_openings(target, in_scope);
    if (withheld.dropped > 0)
        ib_detail::say(log_, 2, "cancel_working_orders", "%s: %d waiting entry order(s) and leg(s) dropped unsent%s",
                       label, withheld.dropped, filter.empty() ? "" : " (account-scoped)");
    std::vector<long long> uids;
    {
        std::vector<zorbex::order_event> orders;
        GET_OPEN_ORDER_VECTOR(0, orders, false);
        // Orders without the copier's uid (placed by hand or by another program) are never cancelled.
        for (const auto& o : orders)
            if (o.uid > 0 && in_scope(o.account)) uids.push_back(o.uid);
    }
    // Written to TWS (or waiting to be) and not confirmed yet: in no list of open orders, and it may still open.
    for (long long uid : withheld.unconfirmed)
        if (std::find(uids.begin(), uids.end(), uid) == uids.end()) uids.push_back(uid);
    int n = 0;
    std::string not_cancelled;
    for (long long uid : uids) {
        // The order is this target's own: the cancel goes there, whatever the order book knows.
        {
            std::lock_guard<std::mutex> lk(pending_mutex_);
            pending_.erase(uid);
        }
        if (tm_.cancel_order(target, uid) != 0) {
            // The order still works at the broker: the caller is told, not only the log.
            not_cancelled += (not_cancelled.empty() ? "" : ",") + std::to_string(uid);
            if (refused) ++*refused;
            continue;
        }
        ++n;
        if (sent) sent->push_back(uid);
    }
    if (n > 0)
        ib_detail::say(log_, 3, "cancel_working_orders", "%s: %d working order(s) cancelled%s", label, n,
                       filter.empty() ? "" : " (account-scoped)");
    if (!not_cancelled.empty())
        routing::log_target_v(target, 1, "cancel_working_orders",
                              "%s: target %d: the cancel of order(s) [%s] was refused - they may still work, cancel "
                              "them in TWS",
                              label, target, not_cancelled.c_str());
    return n;
}

bool ib_api::admits_unnamed(int target_id, const std::vector<std::string>& filter) const {
    if (filter.empty()) return true;
    // A login of one account places it in that account, the master account the stop checked the login reports.
    if (!tm_.is_fa(target_id)) {
        zorb_globals* g = globals();
        const auto t = g ? g->target(target_id) : nullptr;
        if (t && !t->master_account.empty() && ib_close_detail::admits(filter, t->master_account.str())) return true;
    }
    const auto traded = tm_.target_accounts(target_id);
    return !traded.empty() && std::all_of(traded.begin(), traded.end(), [&filter](const std::string& account) {
        return ib_close_detail::admits(filter, account);
    });
}

int ib_api::CANCEL_LIST(const text& list, int) {
    int n = 0;
    for (const auto& piece : split_list(list.str())) {
        const long long uid = std::strtoll(piece.c_str(), nullptr, 10);  // leading blanks are skipped
        if (uid > 0 && CANCEL_ORDER(uid, 0) == 0) ++n;
    }
    return n;
}

int ib_api::CANCEL_CONTRACT_ORDERS(long long conid, int) {
    std::vector<zorbex::order_event> orders;
    GET_OPEN_ORDER_VECTOR(conid, orders, false);
    int n = 0;
    for (const auto& o : orders)
        if (o.uid > 0 && CANCEL_ORDER(o.uid, 0) == 0) ++n;
    return n;
}

// ---- cancel and close --------------------------------------------------------------------------------------------

std::string ib_api::close_after_cancels(int target_id, const std::set<int64_t>& cancelled, const std::string& accounts,
                                        long long deadline_ms, closed_positions& done, int* still_working) {
    std::vector<long long> still;
    for (;;) {
        still.clear();
        if (!cancelled.empty()) {
            // A placement TWS has not confirmed is in no open order yet, and may still fill. Asked before the open
            // orders: a placement leaves that set as TWS confirms it, just before it is booked.
            for (long long uid : tm_.unconfirmed_uids(target_id))
                if (cancelled.count(uid)) still.push_back(uid);
            for (const auto& o : tm_.open_orders(target_id))
                if (cancelled.count(o.uid) && is_working(o.status) &&
                    std::find(still.begin(), still.end(), o.uid) == still.end())
                    still.push_back(o.uid);
        }
        if (still.empty() || ib_detail::steady_ms() >= deadline_ms) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (still_working) *still_working = static_cast<int>(still.size());
    if (!still.empty()) {
        std::string uids;
        for (long long u : still) uids += (uids.empty() ? "" : ",") + std::to_string(u);
        routing::log_target_v(target_id, 1, "close_after_cancels",
                              "target %d: %d cancelled order(s) still working at the deadline [%s] - closing from the "
                              "positions it has; a fill of one of them after this is NOT closed",
                              target_id, static_cast<int>(still.size()), uids.c_str());
    }
    // Fills reported just before their cancel may be missing from the positions held: ask for them again.
    const auto remaining = [deadline_ms] {
        return static_cast<int>(std::max(0LL, deadline_ms - ib_detail::steady_ms()));
    };
    const bool renewed =
        tm_.state(target_id) == zorbex::target_state::synced && tm_.renew_positions(target_id, remaining());
    // A position in a contract the copier never loaded is closed only once its details are known; their answer
    // would reach the cache on a later turn of the core thread, after the stop: they are waited for here.
    const auto filter = ib_close_detail::split_account_filter(accounts);
    for (const auto& p : tm_.positions(target_id))
        if (p.position != 0 && ib_close_detail::admits(filter, p.account) &&
            !load_contract_waiting(static_cast<int32_t>(p.con_id), target_id, remaining()))
            routing::log_target_v(target_id, 1, "close_after_cancels",
                                  "target %d: contract %lld (%s) of account %s NOT known by the deadline - its "
                                  "position cannot be closed",
                                  target_id, static_cast<long long>(p.con_id), p.symbol.c_str(), p.account.c_str());
    target_scope scope(target_id);
    // The order book learns of the cancels only on a later turn of the core thread: they are not asked about.
    // Asked anew just now: the closes do not ask again, which would wait past the stop's deadline.
    return close_positions_once(0, accounts, "", done, cancelled, renewed);
}

cancel_close_result ib_api::cancel_and_close(int target_id, const std::string& accounts, const char* label) {
    cancel_close_result r;
    if (!target_verified(target_id)) {
        routing::log_target_v(target_id, 1, label,
                              "%s: target %d: master account not verified - its orders and positions were NOT touched",
                              label, target_id);
        return r;
    }
    // Its positions carry no contract an IB close could be placed in: only the terminal closes them.
    if (tm_.ext(target_id)) return close_all_metatrader(target_id, label);
    const long long deadline = ib_detail::steady_ms() + protection_wait_ms;
    api_detail::close_why_scope why("account protection");
    target_scope scope(target_id);
    std::vector<long long> sent;
    r.cancelled = cancel_working_orders(accounts, label, &sent);
    closed_positions done;
    const std::set<int64_t> cancelled(sent.begin(), sent.end());
    for (auto& uid : split_list(close_after_cancels(target_id, cancelled, accounts, deadline, done)))
        r.close_orders.push_back(uid);
    return r;
}

cancel_close_result ib_api::close_all_metatrader(int target_id, const char* label) {
    cancel_close_result r;
    const int rc = tm_.flatten_ext(target_id);
    routing::log_target_v(target_id, rc >= 0 ? 2 : 1, label, "%s %d (MetaTrader): %s", label, target_id,
                          rc >= 0 ? "close-all sent" : "NOT reached");
    r.cancelled = rc > 0 ? rc : 0;
    // The one close the terminal was sent: told as such, not as no close at all.
    if (rc >= 0) r.close_orders.push_back("close-all");
    return r;
}

cancel_close_result ib_api::CANCEL_AND_CLOSE(int) {
    ib_detail::say(log_, 2, "CANCEL_AND_CLOSE", "CANCEL_AND_CLOSE: cancelling all orders and closing all positions");
    const cancel_close_result r = cancel_and_close(current_target(), "", "CANCEL_AND_CLOSE");
    std::string list;
    for (const auto& u : r.close_orders) list += (list.empty() ? "" : ",") + u;
    ib_detail::say(log_, 2, "CANCEL_AND_CLOSE", "CANCEL_AND_CLOSE: %d order(s) cancelled, close orders=[%s]",
                   r.cancelled, none_if_empty(list));
    return r;
}

cancel_close_result ib_api::CANCEL_AND_CLOSE_ACCOUNT(const qv_mfc_str& account, int n) {
    if (account.empty()) return CANCEL_AND_CLOSE(n);
    const std::string a = account.str();
    ib_detail::say(log_, 2, "CANCEL_AND_CLOSE_ACCOUNT", "CANCEL_AND_CLOSE_ACCOUNT %s", a);
    const cancel_close_result r = cancel_and_close(current_target(), a, "CANCEL_AND_CLOSE_ACCOUNT");
    std::string list;
    for (const auto& u : r.close_orders) list += (list.empty() ? "" : ",") + u;
    ib_detail::say(log_, 2, "CANCEL_AND_CLOSE_ACCOUNT",
                   "CANCEL_AND_CLOSE_ACCOUNT %s: %d order(s) cancelled, close orders=[%s]", a, r.cancelled,
                   none_if_empty(list));
    return r;
}

cancel_close_result ib_api::CANCEL_AND_CLOSE_TARGET(int target_id, int) {
    cancel_close_result r;
    if (target_id < 1) return r;
    if (tm_.ext(target_id)) return close_all_metatrader(target_id, "CANCEL_AND_CLOSE_TARGET");
    r = cancel_and_close(target_id, "", "CANCEL_AND_CLOSE_TARGET");
    std::string list;
    for (const auto& u : r.close_orders) list += (list.empty() ? "" : ",") + u;
    routing::log_target_v(target_id, 2, "CANCEL_AND_CLOSE_TARGET",
                          "CANCEL_AND_CLOSE_TARGET %d: %d order(s) cancelled, close orders=[%s]", target_id,
                          r.cancelled, none_if_empty(list));
    return r;
}

int ib_api::CANCEL_AND_CLOSE_ALL_TARGETS(int wait_ms, int* failed, int* left, int* orders_left) {
    const long long deadline = ib_detail::steady_ms() + std::max(0, wait_ms);
    const auto ids = tm_.target_ids();
    api_detail::close_why_scope why("emergency stop");
    ib_detail::say(log_, 2, "CANCEL_AND_CLOSE_ALL_TARGETS", "[EMERGENCY STOP] cancelling and closing on %d target(s)",
                   static_cast<int>(ids.size()));
    struct planned {
        int target = 0;
        int cancelled = 0;
        int refused = 0;  // cancels the target refused: those orders still work
        std::vector<long long> uids;
    };
    std::vector<planned> plan;
    int unreached = 0, cancels = 0, closes = 0;
    // A target the stop cannot reach still sends what waits for its order channel once it is back: the entries
    // among it go now, with their legs (nothing reaches TWS; each is settled as never sent).
    const auto drop_waiting_entries = [this](int id) {
        if (const int dropped = tm_.withhold_openings(id).dropped; dropped > 0)
            routing::log_target_v(id, 2, "CANCEL_AND_CLOSE_ALL_TARGETS",
                                  "[EMERGENCY STOP] target %d: %d waiting entry order(s) and leg(s) dropped unsent", id,
                                  dropped);
    };
    // Every target's cancels go out first, so that no target's orders wait on another target's closes.
    for (int id : ids) {
        if (tm_.state(id) != zorbex::target_state::synced) {
            drop_waiting_entries(id);
            ++unreached;
            routing::log_target_v(id, 1, "CANCEL_AND_CLOSE_ALL_TARGETS",
                                  "[EMERGENCY STOP] target %d is NOT connected - its orders and positions were NOT "
                                  "touched",
                                  id);
            continue;
        }
        if (!target_verified(id)) {
            drop_waiting_entries(id);
            ++unreached;
            routing::log_target_v(id, 1, "CANCEL_AND_CLOSE_ALL_TARGETS",
                                  "[EMERGENCY STOP] target %d: master account not verified - its orders and positions "
                                  "were NOT touched",
                                  id);
            continue;
        }
        if (tm_.ext(id)) {
            const int rc = tm_.flatten_ext(id);
            if (rc < 0) ++unreached;
            routing::log_target_v(id, rc < 0 ? 1 : 2, "CANCEL_AND_CLOSE_ALL_TARGETS",
                                  "[EMERGENCY STOP] target %d (MetaTrader): %s", id,
                                  rc < 0 ? "NOT reached - nothing was touched"
                                         : "close-all sent - every order and position of the account");
            continue;
        }
        planned p;
        p.target = id;
        target_scope scope(id);
        p.cancelled = cancel_working_orders("", "EMERGENCY STOP", &p.uids, &p.refused);
        plan.push_back(std::move(p));
    }
    // One position of an account several targets trade is closed by the first of them only.
    closed_positions done;
    std::set<int64_t> cancelled;
    for (const auto& p : plan) cancelled.insert(p.uids.begin(), p.uids.end());
    // An order whose cancel was refused or is not finished by the deadline may still fill after the stop.
    int working_left = 0;
    for (const auto& p : plan) {
        int still = 0;
        const std::string list = close_after_cancels(p.target, cancelled, "", deadline, done, &still);
        working_left += p.refused + still;
        const int sent = count_closes(list);
        cancels += p.cancelled;
        closes += sent;
        routing::log_target_v(p.target, 2, "CANCEL_AND_CLOSE_ALL_TARGETS",
                              "[EMERGENCY STOP] target %d: %d order(s) cancelled, %d close order(s) sent [%s]",
                              p.target, p.cancelled, sent, list.c_str());
    }
    // What the closes passed over (a contract not known in time, a placement refused) stays open: counted and named,
    // each account's and contract's once.
    int positions_left = 0;
    closed_positions seen;
    for (const auto& p : plan) {
        std::string names;
        int here = 0;
        for (const auto& pos : tm_.positions(p.target)) {
            const std::pair<std::string, long long> key{pos.account, pos.con_id};
            if (pos.position == 0 || done.count(key) || !seen.insert(key).second) continue;
            // A close still working takes the position: what it has to fill is not left.
            const double working =
                routing::registry().close_working(p.target, pos.con_id, pos.account, pos.position > 0, cancelled);
            if (std::fabs(pos.position) - working < 1e-9) continue;
            ++here;
            names += (names.empty() ? "" : " ") + pos.symbol + "=" + api_detail::qty_text(pos.position) + "@" +
                     pos.account;
        }
        if (here == 0) continue;
        positions_left += here;
        routing::log_target_v(p.target, 1, "CANCEL_AND_CLOSE_ALL_TARGETS",
                              "[EMERGENCY STOP] target %d: %d position(s) NOT closed - close them in TWS: %s",
                              p.target, here, names.c_str());
    }
    ib_detail::say(log_, unreached == 0 && positions_left == 0 && working_left == 0 ? 2 : 1,
                   "CANCEL_AND_CLOSE_ALL_TARGETS",
                   "[EMERGENCY STOP] done: %d order(s) cancelled, %d close order(s) sent, %d of %d target(s) NOT "
                   "reached, %d position(s) NOT closed, %d order(s) may still work",
                   cancels, closes, unreached, static_cast<int>(ids.size()), positions_left, working_left);
    if (failed) *failed = unreached;
    if (left) *left = positions_left;
    if (orders_left) *orders_left = working_left;
    return cancels;
}

// ---- protection objects --------------------------------------------------------------------------------------------

std::shared_ptr<zorbb_acc_protection> ib_api::protection(int target_id) {
    if (target_id < 1) return nullptr;
    zorb_globals* g = globals();
    const auto t = g ? g->target(target_id) : nullptr;
    std::shared_ptr<zorbb_acc_protection> former;
    {
        std::lock_guard<std::mutex> lk(protection_mutex_);
        if (const auto it = protections_.find(target_id); it != protections_.end()) {
            if (!t || it->second->master_account.cmpi(t->master_account()) == 0) return it->second;
            // Loaded for the master account the target had before an edit: that account's stop must not guard, nor
            // be stored with the state of, the account the target logs into now.
            former = std::move(it->second);
            protections_.erase(it);
        }
    }
    if (former) {
        const bool stored = former->SaveAccountProtectionDB();
        routing::log_target_v(target_id, stored ? 3 : 1, "protection",
                              "Account protection of target %d: master account changed from %s to '%s' - the stop of "
                              "%s no longer acts for it (%s)",
                              target_id, former->master_account.c_str(), t->master_account.c_str(),
                              former->master_account.c_str(), stored ? "stored" : "its state could NOT be stored");
    }
    if (!t || t->master_account.empty()) return nullptr;
    acc_protection_setup setup{log_, log_, zorb_config_json::get_working_folder_app(gtstring<char>())};
    auto p = std::make_shared<zorbb_acc_protection>(std::static_pointer_cast<acc_protection_facade>(shared_from_this()),
                                                    setup);
    p->target_id = target_id;
    p->LoadAccountProtectionDB(t->master_account());
    std::lock_guard<std::mutex> lk(protection_mutex_);
    const auto [it, fresh] = protections_.emplace(target_id, p);
    return it->second;
}

bool ib_api::openings_stopped(int target_id) const {
    std::lock_guard<std::mutex> lk(protection_mutex_);
    const auto it = protections_.find(target_id);
    return it != protections_.end() && it->second->is_triggered();
}

void ib_api::protection_all(std::vector<std::shared_ptr<zorbb_acc_protection>>& out) {
    out.clear();
    zorb_globals* g = globals();
    if (!g) return;
    for (const auto& t : g->targets()) {
        if (!t || t->kind == zorbex_target::client_group) continue;
        if (auto p = protection(t->target_id)) out.push_back(p);
    }
}

int ib_api::UPDATE_FA_INFORMATION(int) {
    UPDATE_ALLOCATION_MAP();
    return static_cast<int>(tm_.fa_groups(active_tid()).size());
}

// ---- the older order model's entry points ---------------------------------------------------------------------------

int ib_api::GET_ORDER_STATUS(long long uid) {
    zorb_globals* g = globals();
    const auto table = g ? g->order_status() : nullptr;
    return table ? table->get(uid, 0) : 0;
}

int ib_api::SET_ORDER_VAL(long long uid, int code, const text& value, int transmit) {
    std::lock_guard<std::mutex> lk(pending_mutex_);
    const auto it = pending_.find(uid);
    if (it == pending_.end()) return 0;
    apply_ov(it->second.request, code, value);
    send_amended(it->second, uid, transmit, "SET_ORDER_VAL");
    return 0;
}

int ib_api::SET_ORDER_VAL_ARR(long long uid, const text& list, int transmit) {
    std::lock_guard<std::mutex> lk(pending_mutex_);
    const auto it = pending_.find(uid);
    if (it == pending_.end()) return 0;
    apply_order_val_string(it->second.request, list);
    send_amended(it->second, uid, transmit, "SET_ORDER_VAL_ARR");
    return 0;
}

int ib_api::SET_FA_PARAMETER(long long uid, const text& account, const text& group, const text& method_pct,
                             int transmit) {
    std::lock_guard<std::mutex> lk(pending_mutex_);
    const auto it = pending_.find(uid);
    if (it == pending_.end()) return 0;
    auto& r = it->second.request;
    if (!account.empty()) r.account = account.str();
    if (!group.empty()) r.fa_group = group.str();
    if (!method_pct.empty()) {
        const std::string m = method_pct.str();
        const auto semi = m.find(';');
        const std::string method = m.substr(0, semi);
        if (!method.empty()) r.fa_method = method;
        if (semi != std::string::npos) {
            const std::string pct = m.substr(semi + 1, m.find(';', semi + 1) - semi - 1);
            if (!pct.empty()) r.fa_percentage = pct;
        }
    }
    if (!r.fa_group.empty()) {
        r.account.clear();
        if (r.fa_method.empty()) r.fa_method = "NetLiq";
    }
    send_amended(it->second, uid, transmit, "SET_FA_PARAMETER");
    return 0;
}

void ib_api::send_amended(pending_order& order, long long uid, int transmit, const char* function) {
    if (transmit < 0) return;
    order.request.transmit = transmit != 0;
    const int rc = tm_.modify_order(order.target_id, uid, order.request);
    log_modify_result(rc, function, uid, order.target_id, order.request);
}

int ib_api::TRANSMIT(long long uid) {
    std::lock_guard<std::mutex> lk(pending_mutex_);
    const auto it = pending_.find(uid);
    if (it == pending_.end()) return 0;
    it->second.request.transmit = true;
    return tm_.modify_order(it->second.target_id, uid, it->second.request);
}

std::optional<int> ib_api::fa_allocation(const mtorder_source*) {
    // No FA allocation map is filled in this build: the older order model works without one.
    return std::nullopt;
}
