/*
 * Builds the account tables afresh on each call from the target snapshots, the facade's open
 * orders and the master account of each target. The position, order and execution tables first
 * turn the target argument into a list of ids, then append each target's rows in that order.
 * Closing for all targets reads the position table to find which targets to ask and leaves the
 * closing itself to the operations layer. The one state kept between calls is the last logged
 * position count per target.
 */
#include "src/session/account_tables.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "src/contracts/target_snapshot.h"
#include "src/core/target_log.h"
#include "src/ib/ib_api.h"
#include "src/session/app.h"
#include "src/session/position_actions.h"
#include "src/session/trading_positions.h"

namespace core::trading {

namespace {

// The ids a table covers: the target alone, or every target in scope.
std::vector<int> acct_scope(int target) {
    // An id above 0 is taken as it stands, without a look at its master account; 0 or a negative
    // id means all targets.
    if (target > 0) return {target};
    std::vector<int> ids;
    for (const auto& [id, master] : account_targets()) ids.push_back(id);
    return ids;
}

// Logs the number of position rows a target feeds into the window once per change of that number.
void note_position_count(int id, int count) {
    // The counts outlive the call and have their own mutex, which is released before the log is
    // written. The first count of a target is logged too, even 0: counts of 3, 3 and 4 give two
    // lines.
    static std::mutex s_mtx;
    static std::map<int, int> s_last;
    {
        std::lock_guard<std::mutex> hold(s_mtx);
        const auto it = s_last.find(id);
        if (it != s_last.end() && it->second == count) return;
        s_last[id] = count;
    }
    routing::log_target_v(id, 4, "account_positions", "Account window: target=%d feeds %d position row(s)", id,
                          count);
}

}  // namespace

// Without a facade the list is empty, and so is every table asked for all targets.
std::vector<std::pair<int, std::string>> account_targets() {
    std::vector<std::pair<int, std::string>> out;
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    if (!ib) return out;
    for (const int id : ib->manager().target_ids())
        if (std::string master = master_of_tid(id); !master.empty()) out.emplace_back(id, std::move(master));
    return out;
}

// The login's summary accounts are taken out when the facade is there to recognise them; without
// it the snapshot's list is returned whole.
std::vector<std::string> account_list(int target) {
    std::vector<std::string> accounts = qvsnap::of(target).account_list();
    if (const std::shared_ptr<ib_api> ib = vlx_app::facade())
        std::erase_if(accounts, [&](const std::string& a) { return ib->is_summary_account(target, a); });
    return accounts;
}

acct_summary account_summary(int target, const std::string& account) {
    acct_summary s;
    const qvsnap::snapshot& snap = qvsnap::of(target);
    const auto accounts = account_list(target);
    // Read from the filtered list, so an account the facade knows as a summary account is not
    // shown as the master.
    if (!accounts.empty()) s.master = accounts.front();
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    s.is_fa = ib && ib->TARGET_IS_FA(target);
    // A single account returns here, so its delta fields keep their defaults: the reference below
    // belongs to the whole target.
    if (!account.empty()) {
        s.nlv = snap.value_of(account, "NetLiquidation");
        s.cash = snap.value_of(account, "TotalCashValue");
        s.maint_margin = snap.value_of(account, "MaintMarginReq");
        return s;
    }
    // The login's total of a tag: its summary row when it reports one, else the sum over its accounts.
    const auto rows = snap.accounts();
    // A summary row replaces whatever has been added up so far, wherever it stands among the rows.
    // Accounts of 100 and 200 with a summary row of 300 give 300, not 600; without that row they
    // give 300 by addition.
    const auto total = [&](const std::string& tag) {
        double sum = 0;
        for (const auto& row : rows) {
            if (row.key != tag) continue;
            if (ib && ib->is_summary_account(target, row.account)) return row.value;
            sum += row.value;
        }
        return sum;
    };
    s.nlv = total("NetLiquidation");
    s.cash = total("TotalCashValue");
    s.maint_margin = total("MaintMarginReq");
    const double reference = snap.prev_close();
    // With a reference of 10000 and a value of 10500 the delta is 500. When either is 0 or less,
    // delta_known stays false, which tells "no reference" from a true change of 0.
    if (reference > 0 && s.nlv > 0) {
        s.nlv_delta = s.nlv - reference;
        s.delta_known = true;
        s.delta_since_start = snap.same_day_reference();
    }
    return s;
}

std::vector<acct_position> account_positions(int target) {
    std::vector<acct_position> out;
    for (const int id : acct_scope(target)) {
        const auto rows = qvsnap::of(id).positions();
        note_position_count(id, static_cast<int>(rows.size()));
        const std::string master = master_of_tid(id);
        for (const auto& r : rows)
            out.push_back({id, master, r.account, r.symbol, r.security_type, r.currency, r.position, r.average_cost,
                           r.contract_id});
    }
    return out;
}

std::vector<acct_order> account_orders(int target) {
    std::vector<acct_order> out;
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    for (const int id : acct_scope(target)) {
        std::vector<zorbex::order_event> orders;
        if (ib) ib->GET_TARGET_OPEN_ORDERS(id, orders);
        const std::string master = master_of_tid(id);
        for (const auto& o : orders)
            out.push_back({id, master, o.account, o.symbol, o.action, o.lmt_price > 0 ? "LMT" : "MKT", o.status,
                           o.order_id, o.total_qty, o.filled, o.lmt_price});
    }
    return out;
}

std::vector<acct_exec> account_executions(int target) {
    std::vector<acct_exec> out;
    for (const int id : acct_scope(target)) {
        const auto execs = qvsnap::of(id).executions();
        const std::string master = master_of_tid(id);
        // The snapshot's list is walked backwards within each target; the targets are not merged
        // by time.
        for (auto it = execs.rbegin(); it != execs.rend(); ++it)
            out.push_back({id, master, it->account, it->symbol, it->side, it->time, it->shares, it->price});
    }
    return out;
}

int account_close(int target, const std::string& account, long long conid) {
    // One target needs no list of closed positions, since nothing else is closed in the same call.
    if (target > 0) return core::actions::close_positions(target, account, conid);
    std::vector<int> ids;
    for (const auto& row : account_positions(0)) {
        if (!account.empty() && row.account != account) continue;
        if (conid != 0 && row.conid != conid) continue;
        if (row.position == 0) continue;  // a size that is no number counts as held
        // A target with several matching rows is asked once, because a single close call covers
        // all its matches.
        if (std::find(ids.begin(), ids.end(), row.target) == ids.end()) ids.push_back(row.target);
    }
    int sum = 0;
    bool refused = false;
    // A position of an account several of these targets trade is closed once.
    core::actions::closed_positions done;
    for (const int id : ids) {
        const int sent = core::actions::close_positions(id, account, conid, &done);
        if (sent >= 1) sum += sent;
        if (sent < 0) refused = true;
    }
    // Orders sent outweigh a refusal: answers of 2, -1 and 3 give 5, while -1 and 0 give -1. No
    // matching position gives 0.
    if (sum != 0) return sum;
    return refused ? -1 : 0;
}

}  // namespace core::trading
