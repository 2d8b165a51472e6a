// What the targets report, taken in on the core thread: the target manager queues every report where it arrives
// and the core thread's fast tick delivers them here through poll().
#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/config/platform.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/core/target_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/routing/older_model/mtorder.h"

namespace {

int coarse_state(zorbex::target_state s) {
    switch (s) {
        case zorbex::target_state::connecting:
        case zorbex::target_state::reconnecting: return 1;
        case zorbex::target_state::syncing: return 2;
        case zorbex::target_state::synced: return 3;
        default: return 0;
    }
}

}  // namespace

void ib_api::wire_core_events() {
    tm_.on_account_value([this](int target_id, const zorbex::acct_value& v) { on_account_value(target_id, v); });
    tm_.on_position([this](int target_id, const zorbex::position_row& row) { on_position(target_id, row); });
    tm_.on_event_queued(&core::wake);
    // Each target's last shown coarse state: a move between two states of the same coarse value raises nothing.
    tm_.on_state([this, shown = std::map<int, int>(), listed = std::set<int>()](int target_id,
                                                                                zorbex::target_state state) mutable {
        const int coarse = coarse_state(state);
        if (state == zorbex::target_state::synced && tm_.is_ib(target_id) && listed.insert(target_id).second)
            settle_unlisted_rows(target_id);
        // A login that left the synced state is checked again before it takes orders, however soon it is back.
        if (coarse != 3) {
            std::lock_guard<std::mutex> lk(verified_mutex_);
            verified_.erase(target_id);
        }
        const auto it = shown.find(target_id);
        if (it != shown.end() && it->second == coarse) return;
        shown[target_id] = coarse;
        core::notify(core::event{2, target_id, 0, {}});
    });
    tm_.on_order_status([](const zorbex::order_event& e) { mt_ib_order::on_core_order_status(e); });
    tm_.on_execution([](const zorbex::execution_event& e) {
        qvsnap::of(e.target_id).add_execution({e.account, e.exec_id, 0, e.symbol, e.side, e.shares, e.price, e.time});
        mt_ib_order::on_core_execution(e);
    });
    tm_.on_error([this](const zorbex::error_event& e) { on_target_error(e); });
}

void ib_api::on_account_value(int target_id, const zorbex::acct_value& v) {
    qvsnap::of(target_id).set_account_value({v.account, v.tag, v.currency, v.value});
    const int key = ib_acc_tag_to_key(v.tag);
    if (key < 0) return;
    if (log_level_.load() >= 4)
        routing::log_target_v(target_id, 4, "operator()", "account value: account=%s tag=%s currency=%s value=%.2f",
                              v.account.c_str(), v.tag.c_str(), v.currency.c_str(), v.value);
    zorb_globals* g = globals();
    const auto buffers = g ? g->account_info() : nullptr;
    if (buffers) buffers->update_account_value(key, v.value, v.account, v.currency, false);
    if (key == 98 && !v.currency.empty())
        if (const auto map = contract_session::contract_map())
            map->update_cash_position(v.value, qv_mfc_str(v.currency), qv_mfc_str(v.account));

    const int active = active_tid();
    if (tm_.state(active) != zorbex::target_state::synced) return;
    std::string list, first, previous;
    bool any = false;
    for (const auto& row : tm_.account_values(active)) {
        if (is_summary_account(active, row.account)) continue;
        if (any && row.account == previous) continue;
        if (!list.empty()) list += ",";
        list += row.account;
        if (!any) first = row.account;
        previous = row.account;
        any = true;
    }
    if (buffers) {
        if (!account_info_ && !list.empty()) {
            const bool demo = !first.empty() && (first[0] == 'D' || first[0] == 'd');
            buffers->initial_account_information(list, first, tm_.is_fa(active) ? 1 : 0, demo ? 1 : 0);
            account_info_ = true;
        }
        buffers->account_update_finished(tm_.net_liquidation(active), 0, 0,
                                         tm_.account_value(active, "MaintMarginReq", ""), list, first, v.currency,
                                         gtstring<char>());
    }
    publish_account_page();

    const double nlv = tm_.net_liquidation(target_id);
    std::tm tm{};
    if (nlv > 0 && platform::local_tm(std::time(nullptr), tm))
        qvsnap::of(target_id).roll_day((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday, nlv);

    // The equity stop of a login acts only on that login, and only once its account is checked: a TWS on that port
    // logged into another account must never trigger this account's stop.
    if (target_id <= 0 || tm_.state(target_id) != zorbex::target_state::synced || !target_verified(target_id)) return;
    // A reading is one account update's NetLiquidation: the other figures of the update, and the NetLiquidation of
    // each further account of an FA login, only re-read the total; counted as readings they would confirm one breach,
    // or repeat one implausible figure, within milliseconds.
    if (v.tag != "NetLiquidation" || !ends_account_update(target_id, v.account)) return;
    const auto p = protection(target_id);
    if (!p || !(nlv > 0)) return;
    target_scope scope(target_id);
    if (p->evaluate(nlv) == 2 && log_level_.load() >= 1)
        routing::log_target_v(target_id, 1, "operator()", "[ACCOUNT PROTECTION TRIGGERED] target %s",
                              routing::target_tag(target_id).c_str());
}

bool ib_api::ends_account_update(int target_id, const std::string& account) {
    const std::string group = tm_.summary_group(target_id);
    const auto is_total_row = [&](const std::string& name) {
        return name == "All" || (!group.empty() && name == group);
    };
    std::set<std::string> holders;
    bool total_row = false;
    for (const auto& row : tm_.account_values(target_id))
        if (row.tag == "NetLiquidation") {
            holders.insert(row.account);
            total_row = total_row || is_total_row(row.account);
        }
    // The login's total is its summary row when it has one: each report of that row is one update's total.
    if (total_row) return is_total_row(account);
    // Otherwise the total is the sum over the accounts, read once all of them reported. An account that reports
    // again first begins the next update, so one that no longer reports cannot hold the readings back.
    std::lock_guard<std::mutex> lk(update_mutex_);
    std::set<std::string>& reported = reported_since_reading_[target_id];
    if (!reported.insert(account).second) {
        reported = {account};
        return true;
    }
    if (!std::includes(reported.begin(), reported.end(), holders.begin(), holders.end())) return false;
    reported.clear();
    return true;
}

void ib_api::on_position(int target_id, const zorbex::position_row& row) {
    double daily = 0, unrealized = 0, realized = 0;
    bool held = false;
    if (row.position != 0) {
        tm_.request_pnl(target_id, row.account, static_cast<long>(row.con_id));
        double value = 0;
        tm_.position_pnl(target_id, row.account, static_cast<long>(row.con_id), unrealized, realized, value, held);
        daily = realized;
    } else {
        tm_.cancel_pnl(target_id, row.account, static_cast<long>(row.con_id));
    }
    if (const auto map = contract_session::contract_map())
        map->update_position(static_cast<int32_t>(row.con_id), row.position, row.avg_cost, held ? daily : 0,
                             held ? unrealized : 0, qv_mfc_str(row.account), qv_mfc_str(row.symbol),
                             qv_mfc_str(row.sec_type));
    std::vector<qvsnap::position_row> rows;
    std::string text;
    for (const auto& p : tm_.positions(target_id)) {
        if (p.position == 0) continue;
        rows.push_back({p.account, p.con_id, p.symbol, p.sec_type, p.currency, p.position, p.avg_cost});
        char item[256];
        std::snprintf(item, sizeof item, "%s%s=%.2f@%s", text.empty() ? "" : " ", p.symbol.c_str(), p.position,
                      p.account.c_str());
        text += item;
    }
    qvsnap::of(target_id).set_positions(rows);
    const std::string tag = routing::target_tag(target_id);
    if (rows.empty()) routing::log_target_v(target_id, 3, "operator()", "[POSITIONS] target=%s: flat", tag.c_str());
    else routing::log_target_v(target_id, 3, "operator()", "[POSITIONS] target=%s: %s", tag.c_str(), text.c_str());
}
