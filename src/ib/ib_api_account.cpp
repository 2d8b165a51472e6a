// The account values the targets report, turned into the master login's account buffers and the per-target
// account views; currency conversion from a target's ledger; the connection answer and the position queries.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/config/i18n.h"
#include "src/core/account_views.h"
#include "src/core/core_events.h"
#include "src/core/target_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/ib/ib_close_detail.h"

namespace {

// Blanks, tabs and line ends are cut from both ends only. A text made of nothing else returns
// empty at once, which keeps npos out of the length arithmetic below.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// localtime_r writes into the local tm, so concurrent calls do not share the static buffer that
// localtime uses. The text, such as "09:05:00", takes 9 bytes with its terminator and fits the 16.
std::string local_clock() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

bool same_text_nocase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

// The match is exact, letter case included. -1 tells poll_account_snapshot to leave the value out
// of the buffers. acc_val maps three of these keys back to their tags, so a key changed here must
// change there too.
int ib_acc_tag_to_key(const std::string& tag) {
    if (tag == "NetLiquidation") return 12;
    if (tag == "MaintMarginReq") return 63;
    if (tag == "AvailableFunds") return 57;
    if (tag == "TotalCashValue") return 38;
    if (tag == "EquityWithLoanValue") return 3;
    if (tag == "CashBalance") return 98;
    return -1;
}

// Feeds the buffers from the active target, and only while it is synced. In any other state the
// page is still published, so that the views show the lost connection and the other targets stay
// current.
void ib_api::poll_account_snapshot() {
    const int target = active_tid();
    zorb_globals* g = globals();
    const auto buffers = g ? g->account_info() : nullptr;
    if (tm_.state(target) != zorbex::target_state::synced || !buffers) {
        publish_account_page();
        return;
    }
    std::string list, first, currency, previous;
    bool any = false;
    for (const auto& v : tm_.account_values(target)) {
        const int key = ib_acc_tag_to_key(v.tag);
        // Summary rows are stored as well: the filter on the next line only keeps them out of the
        // account list, the first account and the currency.
        if (key >= 0) buffers->update_account_value(key, v.value, v.account, v.currency, false);
        if (is_summary_account(target, v.account)) continue;
        // An account is added when it differs from the row before it, which relies on the rows of
        // one account standing together: rows for A, A, B give "A,B". The currency kept is the one
        // on the first row of the last account.
        if (!any || v.account != previous) {
            if (!list.empty()) list += ",";
            list += v.account;
            if (!any) first = v.account;
            currency = v.currency;
            previous = v.account;
            any = true;
        }
    }
    if (list.empty()) return;
    // The initial information goes out with the first poll that finds a real account. While the
    // flag stays set, later polls send only the finished update. A first account starting with D
    // in either case, such as "DU1", is passed on as paper (1).
    if (!account_info_) {
        const bool paper = !first.empty() && (first[0] == 'D' || first[0] == 'd');
        buffers->initial_account_information(list, first, 1, paper ? 1 : 0);
        account_info_ = true;
    }
    buffers->account_update_finished(tm_.net_liquidation(target), 0, 0, tm_.account_value(target, "MaintMarginReq", ""),
                                     list, first, currency, gtstring<char>());
    publish_account_page();
}

// A row counts as summary when its account is "All" or the target's summary group, ignoring letter
// case. The check for an empty group keeps a row with an empty account from matching a target that
// has no group.
bool ib_api::is_summary_account(int target_id, const std::string& account) const {
    if (same_text_nocase(account, "All")) return true;
    const std::string group = tm_.summary_group(target_id);
    return !group.empty() && same_text_nocase(account, group);
}

// Rebuilds the views of all targets except client groups, whichever one is active. The views are
// stored on each call, but listeners are notified only on the first call or when same_view finds a
// difference.
void ib_api::publish_account_page() {
    zorb_globals* g = globals();
    if (!g) return;
    const int active = active_tid();
    std::vector<core::views::target_view> views;
    for (const auto& t : g->targets()) {
        if (!t || t->kind == zorbex_target::client_group) continue;
        core::views::target_view view;
        view.id = t->target_id;
        if (!t->master_account.empty()) {
            view.label = t->master_account();
        } else {
            const std::string id = std::to_string(t->target_id);
            // The marker is replaced as plain text, not through a format call, so a translation
            // without "%d" is shown unchanged. Target 3 reads "target 3".
            std::string label = i18n::tr("target %d");
            if (const auto at = label.find("%d"); at != std::string::npos) label.replace(at, 2, id);
            view.label = qv_mfc_str(label);
        }
        view.connected = tm_.state(t->target_id) == zorbex::target_state::synced;
        // The maps gather the values of one account, or of one account and currency, whatever
        // order they arrive in, and hand the rows on sorted by key.
        std::map<std::string, core::views::acc_row> accounts;
        std::map<std::string, core::views::cur_row> ledger;
        std::string base;
        std::string first_nlv_currency;
        for (const auto& v : tm_.account_values(t->target_id)) {
            const bool is_summary = is_summary_account(t->target_id, v.account);
            if (v.tag == "NetLiquidation" || v.tag == "MaintMarginReq") {
                core::views::acc_row* row = &view.total;
                if (is_summary) {
                    row->account = qv_mfc_str();
                } else {
                    row = &accounts[v.account];
                    row->account = qv_mfc_str(v.account);
                }
                row->known = true;
                if (v.tag == "NetLiquidation") {
                    row->nlv = v.value;
                    // The base currency comes from the first real account whose net liquidation
                    // names one. The currency of a summary row is used only when no real account
                    // supplies it, through first_nlv_currency.
                    if (!is_summary && base.empty()) base = v.currency;
                    if (first_nlv_currency.empty() && !v.currency.empty()) first_nlv_currency = v.currency;
                } else {
                    row->maint_margin = v.value;
                }
            } else if ((v.tag == "ExchangeRate" || v.tag == "CashBalance") && !v.currency.empty()) {
                // Summary rows get an empty account in the key, so "|USD" stays apart from
                // "U1|USD". Cash and rate arrive as separate values and meet in the same row
                // through this key.
                const std::string account = is_summary ? std::string() : v.account;
                auto& row = ledger[account + "|" + v.currency];
                row.account = qv_mfc_str(account);
                row.currency = qv_mfc_str(v.currency);
                if (v.tag == "CashBalance") row.cash = v.value;
                else row.rate = v.value;
            }
        }
        if (base.empty()) base = first_nlv_currency;
        view.base_currency = qv_mfc_str(base);
        routing::log_target_v(t->target_id, 4, "publish_account_page",
                              "target %d: base currency '%s', %d account(s), %d ledger row(s)", t->target_id,
                              base.c_str(), static_cast<int>(accounts.size()), static_cast<int>(ledger.size()));
        for (auto& [name, row] : accounts) view.accounts.push_back(row);
        for (auto& [key, row] : ledger) view.ledger.push_back(row);
        // Without a summary row the total is built from the accounts: 1000 and 2500 give 3500. It
        // counts as known as soon as one account is. A reported summary is kept instead, since
        // adding to it would count the money twice.
        if (!view.total.known) {
            for (const auto& row : view.accounts) {
                view.total.nlv += row.nlv;
                view.total.maint_margin += row.maint_margin;
                view.total.known = view.total.known || row.known;
            }
        }
        // The change is filled in for the active target only, because poll_account_snapshot writes
        // the buffers from that target alone.
        if (t->target_id == active) {
            if (const auto buffers = g->account_info()) view.total.change = buffers->SumMoney(true, qv_mfc_str());
        }
        view.updated = qv_mfc_str(local_clock());
        views.push_back(std::move(view));
    }
    core::trading::account_set_view(views);
    if (!told_once_ || !core::views::same_view(views, told_)) {
        told_ = views;
        told_once_ = true;
        core::notify_with(13, views, 0);
    }
    if (const auto registry = g->registry()) registry->b2mt_send_account_data(false);
}

double ib_api::exchange_rate(const ib_contract_facade::text& from_text, const ib_contract_facade::text& to_text) {
    const std::string from = trim(from_text.str());
    const std::string to = trim(to_text.str());
    if (from.empty() || same_text_nocase(from, to)) return 1.0;
    const int target = current_target();
    const double rate_from = tm_.fx_rate_to_base(target, from);
    if (to.empty()) {
        if (rate_from > 0) return rate_from;
        warn_fx_missing(from);
        return 1.0;
    }
    const double rate_to = tm_.fx_rate_to_base(target, to);
    if (rate_from <= 0) {
        warn_fx_missing(from);
        return 1.0;
    }
    // This check also keeps zero out of the division. When both rates are missing, only the first
    // currency is reported.
    if (rate_to <= 0) {
        warn_fx_missing(to);
        return 1.0;
    }
    return rate_from / rate_to;
}

// The insertion tells whether the currency is new, so repeated conversions do not fill the log.
// The lock makes the check and the insertion one step.
void ib_api::warn_fx_missing(const std::string& currency) {
    std::lock_guard<std::mutex> lk(fx_mutex_);
    if (!fx_reported_.insert(currency).second) return;
    zorbex_log::printa(log_, 2, "warn_fx_missing", true,
                       "No ledger exchange rate for %s - amounts in that currency are NOT converted (the account holds "
                       "no %s balance yet)",
                       currency, currency);
}

// The answer does not tell syncing from synced, both being 2; the stored status does, with 2 and
// 3. The method is const yet records that status, hence the casts. States not listed give 0 for
// both.
int ib_api::connected() const {
    const int target = const_cast<ib_api*>(this)->active_tid();
    int answer = 0, status = 0;
    switch (tm_.state(target)) {
        case zorbex::target_state::connecting:
            answer = 1;
            status = 1;
            break;
        case zorbex::target_state::syncing:
            answer = 2;
            status = 2;
            break;
        case zorbex::target_state::synced:
            answer = 2;
            status = 3;
            break;
        case zorbex::target_state::reconnecting:
            answer = 1;
            status = 1;
            break;
        default: break;
    }
    const_cast<ib_api*>(this)->connection_status_ = status;
    return answer;
}

// Sums signed positions, so 100 in one account and -40 in another give 60. An empty account takes
// in all of them; otherwise the name must match exactly.
double ib_api::position(long long conid, const text& account) {
    double sum = 0;
    const std::string want = account.str();
    for (const auto& p : tm_.positions(current_target()))
        if (p.con_id == conid && (want.empty() || p.account == want)) sum += p.position;
    return sum;
}

// Rows are appended to what the caller already holds, and the result counts only those added here.
// A conid below 1 means any contract; flat positions are left out.
int ib_api::position_vec(std::vector<zorbex::position_row>& rows, long long conid, const text& accounts) {
    const auto filter = ib_close_detail::split_account_filter(accounts.str());
    int n = 0;
    for (const auto& p : tm_.positions(current_target())) {
        if (p.position == 0 || (conid >= 1 && p.con_id != conid)) continue;
        if (!ib_close_detail::admits(filter, p.account)) continue;
        rows.push_back(p);
        ++n;
    }
    return n;
}

// Type 1 reads the name as an FA group and sums its accounts; other types read it as one account.
// An empty name, or a group that reports no accounts, falls back to the target's whole net
// liquidation.
double ib_api::allocation_nlv(int target_id, int alloc_type, const ib_contract_facade::text& alloc_name) const {
    if (alloc_name.empty()) return tm_.net_liquidation(target_id);
    if (alloc_type != 1) return tm_.account_value(target_id, "NetLiquidation", alloc_name.str());
    const auto accounts = tm_.fa_group_accounts(target_id, alloc_name.str());
    if (accounts.empty()) return tm_.net_liquidation(target_id);
    double sum = 0;
    for (const auto& account : accounts) {
        // A part of the group's money would size its copies too small: none rather than a wrong one.
        const double nlv = tm_.account_value(target_id, "NetLiquidation", account);
        // Written as a negation so that NaN is caught along with zero and negative values.
        // Accounts with 50000 and 0 give 0, not 50000.
        if (!(nlv > 0)) return 0;
        sum += nlv;
    }
    return sum;
}

// Reads the current target, whereas poll_account_snapshot and connected work on the active one.
double ib_api::acc_val(int key) {
    const char* tag = key == 63 ? "MaintMarginReq" : key == 57 ? "AvailableFunds" : key == 12 ? "NetLiquidation" : "";
    return tm_.account_value(current_target(), tag, "");
}

// The values start at 0, and that is what comes back if the query writes nothing. The received
// flag is not passed on, so the caller cannot tell a missing figure from a true zero.
double ib_api::position_upl(long long conid, const text& account) {
    double upl = 0, realized = 0, value = 0;
    bool received = false;
    tm_.position_pnl(current_target(), account.str(), static_cast<long>(conid), upl, realized, value, received);
    return upl;
}

double ib_api::position_value(long long conid, const text& account) {
    double upl = 0, realized = 0, value = 0;
    bool received = false;
    tm_.position_pnl(current_target(), account.str(), static_cast<long>(conid), upl, realized, value, received);
    return value;
}
