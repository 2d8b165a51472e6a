// Closing positions at a target with market orders in the opposite direction, booked as the copier's own "exit"
// orders and remembered in the live order map, so that they can be cancelled by uid like any copy.
#include <strings.h>

#include <algorithm>
#include <cmath>

#include "src/config/i18n.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/core_events.h"
#include "src/core/evlog.h"
#include "src/core/target_log.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/ib/ib_close_detail.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/registry/recorded_place.h"

namespace {

// Applied to the sec type filter, so " STK " still matches, and a filter of blanks alone becomes
// empty and admits everything.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Empty admits every sec type; "~X" every sec type but X; "X" only X (letter case ignored).
bool sectype_admits(const std::string& filter, const std::string& sec_type) {
    if (filter.empty()) return true;
    // The comparison starts after the tilde: "~STK" turns away "stk" and admits "CASH".
    if (filter[0] == '~') return strcasecmp(filter.c_str() + 1, sec_type.c_str()) != 0;
    return strcasecmp(filter.c_str(), sec_type.c_str()) == 0;
}

// The pointer belongs to the string passed in, so it may be used only while that string lives, as
// in the arguments of a single log call.
const char* or_dash(const std::string& s) { return s.empty() ? "-" : s.c_str(); }

// How long a close waits for the positions asked anew.
constexpr int k_positions_renew_ms = 3000;

}  // namespace

// Sends one market order against a signed position and returns its uid. Zero means that a check
// here stopped the close. A result of zero or less from place_recorded is handed on as it is, so
// callers test for uid <= 0.
long long ib_api::place_closing_order(long long conid, const std::string& account, double position, const char* label) {
    if (conid <= 0 || position == 0) return 0;
    const auto contract = LOAD_CONTRACT(static_cast<int32_t>(conid));
    if (!contract) {
        ib_detail::say(log_, 1, "place_closing_order", "Close skipped: contract %d not resolved yet (%s)",
                       static_cast<int>(conid), label);
        return 0;
    }
    const int target = current_target();
    // A login whose account is not checked yet may be another account's: nothing of it is closed.
    if (!target_verified(target)) {
        routing::log_target_v(target, 1, "place_closing_order",
                              "CLOSE conid=%lld account=%s NOT sent: the master account of target %d is not verified",
                              conid, or_dash(account), target);
        return 0;
    }
    zorbex::order_request r;
    r.con_id = conid;
    r.symbol = contract->symbol.str();
    r.sec_type = contract->sec_type().str();
    r.exchange = contract->exchange.empty() ? "SMART" : contract->exchange.str();
    r.currency = contract->currency.str();
    // The sign picks the side and the quantity is always positive: 100 is closed by selling 100,
    // -100 by buying 100. Callers that close a part must therefore keep the sign of the position.
    r.action = position > 0 ? "SELL" : "BUY";
    double quantity = std::fabs(position);
    if (strcasecmp(r.sec_type.c_str(), "STK") == 0) {
        // The small addition keeps a size just under a whole number from losing a share:
        // 2.9999999999 counts as 3. For 10.4 the whole part is 10 and the fraction 0.4. Sec types
        // other than STK keep their fractional quantity.
        const double whole = std::floor(quantity + 1e-9);
        const double fraction = quantity - whole;
        // The threshold lets rounding noise pass without a message. A real fraction is both logged
        // and shown to the user, because that part stays open after the close.
        if (fraction > 1e-6) {
            const std::string values[5] = {r.action, r.symbol, account.empty() ? "-" : account,
                                           api_detail::qty_text(whole), api_detail::qty_text(fraction)};
            routing::log_target_v(target, 2, "place_closing_order",
                                  "CLOSE %s %s account=%s: %s whole share(s) closed through the API - the fraction %s "
                                  "cannot be (IBKR refuses fractional orders from the API, code 10243); it stays until "
                                  "it is closed in TWS",
                                  values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(),
                                  values[4].c_str());
            core::user_message m;
            m.title = i18n::tr("Close position");
            m.text = i18n::fill(i18n::tr("#1 #2 in account #3: #4 whole share(s) are closed. The fraction #5 cannot be "
                                         "closed through the IBKR API - close it in TWS."),
                                values, 5);
            m.error = true;
            core::notify_with(19, m, 0);
        }
        // With 0.4 shares held, the user has been told about the fraction and no order is left to
        // send.
        if (whole < 1) return 0;
        quantity = whole;
    }
    r.quantity = quantity;
    r.order_type = "MKT";
    // The order stays working until it fills or is cancelled, even past the end of the day. This
    // is why close_positions_once has to subtract closes that are still working.
    r.tif = "GTC";
    r.transmit = true;
    r.account = account;
    r.role = "exit";
    // The row describes the same order as the request and both go to place_recorded, so a field
    // changed in one must be changed in the other. The quantity is the rounded one, not the
    // position held.
    routing::order_row row;
    row.target_id = target;
    row.role = "exit";
    row.symbol = r.symbol;
    row.conid = conid;
    row.action = r.action;
    row.otype = "MKT";
    row.osize = quantity;
    row.account = account;
    row.status = "PendingSubmit";
    const long long uid = routing::place_recorded(tm_, target, r, row);
    const std::string qty = api_detail::qty_text(quantity);
    routing::log_target_v(target, uid > 0 ? 2 : 1, "place_closing_order",
                          "CLOSE %s %s %s conid=%d account=%s target=%s -> uid=%lld (%s: %s)", r.action.c_str(),
                          qty.c_str(), r.symbol.c_str(), static_cast<int>(conid), or_dash(account),
                          routing::target_tag(target).c_str(), uid, api_detail::close_why(), label);
    // Only orders with a positive uid get past this point, so a failed placement never enters the
    // map of pending orders.
    if (uid <= 0) return uid;
    if (evlog::enabled())
        evlog::ev(evlog::WIRE_OUT, evlog::ctx{"", target, 0, 0, uid, 0}, "place_closing_order",
                  "PLACE {} MKT qty={} sym={} acct={} ({})", r.action, qty, r.symbol, or_dash(account),
                  api_detail::close_why());
    // The lock covers the map write only; it is not held while the order is being placed.
    std::lock_guard<std::mutex> lk(pending_mutex_);
    pending_[uid] = pending_order{r, target};
    return uid;
}

// The set of finished closes is new for each call, so it prevents repeats within this call only. A
// caller that makes several passes uses close_positions_once with a set of its own.
ib_contract_facade::text ib_api::CLOSE_POSITION(int32_t conid, const ib_contract_facade::text& accounts,
                                                const ib_contract_facade::text& sectype, int) {
    closed_positions done;
    return ib_contract_facade::text(close_positions_once(conid, accounts.str(), sectype.str(), done));
}

// Selects the positions, has them reported anew if a recent fill makes them doubtful, then closes
// what no earlier close covers. Returns the uids of the orders sent, joined by commas, or an empty
// text if none went out. The set in done is both read and extended, which links several passes
// over the same positions.
std::string ib_api::close_positions_once(int32_t conid, const std::string& accounts, const std::string& sectype,
                                         closed_positions& done, const std::set<int64_t>& cancelled,
                                         bool asked_anew) {
    const auto filter = ib_close_detail::split_account_filter(accounts);
    const std::string types = trim(sectype);
    const int target = current_target();
    // Used on the positions first read and again in the loop, since a renewal may have replaced
    // them in between. A conid of 0 or less admits any contract.
    const auto admitted = [&](const zorbex::position_row& p) {
        return p.position != 0 && (conid <= 0 || p.con_id == conid) && ib_close_detail::admits(filter, p.account) &&
               sectype_admits(types, p.sec_type);
    };
    // Positions come on their own connection: a close that filled moments ago is booked before they show it, and
    // closed from them it would be closed twice. With a fill booked in the account at or after the last report, at
    // this target or at another one of the same account, they are asked anew first; when they cannot be, that
    // position is not closed.
    const int64_t reported_ms = qvsnap::of(target).positions_ms();
    // Equal times count as not reported: with a fill and a report both at 5000 ms, the report may
    // lack the fill. A booked time of 0 or less is taken as no fill.
    const auto unreported = [&](const zorbex::position_row& p) {
        const int64_t booked_ms = routing::registry().newest_fill_in_account(p.con_id, p.account);
        return booked_ms > 0 && booked_ms >= reported_ms;
    };
    auto held = tm_.positions(target);
    // One doubtful position among those to be closed is enough; positions the filters reject do
    // not cause a renewal. With asked_anew set this stays false, which also turns off the check in
    // the loop.
    const bool stale = !asked_anew && std::any_of(held.begin(), held.end(),
                                                  [&](const auto& p) { return admitted(p) && unreported(p); });
    // The order of the conditions matters: renew_positions can wait, so it is called only when a
    // position is doubtful and the target is synced.
    const bool renewed =
        stale && tm_.state(target) == zorbex::target_state::synced && tm_.renew_positions(target, k_positions_renew_ms);
    if (renewed) held = tm_.positions(target);
    std::string result;
    for (const auto& p : held) {
        if (!admitted(p)) continue;
        // Only the doubtful positions are held back when the renewal fails. The others in the list
        // are still closed.
        if (stale && !renewed && unreported(p)) {
            routing::log_target_v(target, 1, "CLOSE_POSITION",
                                  "CLOSE conid=%lld account=%s NOT sent: a fill booked since the last positions "
                                  "report is not in them yet, and they could not be asked anew",
                                  static_cast<long long>(p.con_id), or_dash(p.account));
            continue;
        }
        // The key is account and contract together, so the same contract in another account is
        // still closed.
        if (done.count({p.account, p.con_id})) {
            routing::log_target_v(target, 2, "CLOSE_POSITION",
                                  "CLOSE conid=%lld account=%s: a close of it went out already - not closed again",
                                  static_cast<long long>(p.con_id), or_dash(p.account));
            continue;
        }
        // A market close resting outside trading hours leaves the position shown, here and at every other target
        // of the account, until it fills: what such closes still have to fill is not closed again. A source's close
        // may take part of the position only; the rest is closed.
        const double working =
            routing::registry().close_working(target, p.con_id, p.account, p.position > 0, cancelled);
        // A short position of -100 with 40 still working leaves 60, which goes out below as -60
        // and so buys 60. With nothing working, the full size is left.
        const double left = std::fabs(p.position) - working;
        // The tolerance absorbs rounding in the subtraction. A negative rest, when more is working
        // than is held, ends here too; otherwise its sign would turn the order the wrong way.
        if (working > 0 && left < 1e-9) {
            routing::log_target_v(target, 2, "CLOSE_POSITION",
                                  "CLOSE conid=%lld account=%s: a close of it sent earlier still works - not closed "
                                  "again",
                                  static_cast<long long>(p.con_id), or_dash(p.account));
            continue;
        }
        if (working > 0) {
            const std::string size = api_detail::qty_text(std::fabs(p.position)), taken = api_detail::qty_text(working);
            routing::log_target_v(target, 2, "CLOSE_POSITION",
                                  "CLOSE conid=%lld account=%s: a close of %s of its %s sent earlier still works - "
                                  "closing the rest",
                                  static_cast<long long>(p.con_id), or_dash(p.account), taken.c_str(), size.c_str());
        }
        const long long uid = place_closing_order(p.con_id, p.account, p.position > 0 ? left : -left, "CLOSE_POSITION");
        // A close that was not sent is not put into done, so a later pass with the same set can
        // try it again.
        if (uid <= 0) continue;
        done.insert({p.account, p.con_id});
        if (!result.empty()) result += ",";
        result += std::to_string(uid);
    }
    return result;
}

// Closes currency positions at their full held size, one order for each row, and returns the uids
// joined by commas. The symbol is compared without regard to letter case, and an empty one admits
// every currency position.
ib_contract_facade::text ib_api::CLOSE_CASH_POSITION(const ib_contract_facade::text& symbol,
                                                     const ib_contract_facade::text& accounts, int) {
    const auto filter = ib_close_detail::split_account_filter(accounts.str());
    const std::string wanted = symbol.str();
    std::string result;
    for (const auto& p : tm_.positions(current_target())) {
        if (p.position == 0 || strcasecmp(p.sec_type.c_str(), "CASH") != 0) continue;
        if (!ib_close_detail::admits(filter, p.account)) continue;
        if (!wanted.empty() && strcasecmp(wanted.c_str(), p.symbol.c_str()) != 0) continue;
        const long long uid = place_closing_order(p.con_id, p.account, p.position, "CLOSE_CASH_POSITION");
        if (uid <= 0) continue;
        if (!result.empty()) result += ",";
        result += std::to_string(uid);
    }
    return ib_contract_facade::text(result);
}

// Turns the allocation into an account filter and leaves the closing to CLOSE_POSITION. A group of
// type 1 becomes the list of its accounts, such as "U1,U2", so each account gets its own closing
// order. Another type passes its name on as the account.
ib_contract_facade::text ib_api::CLOSE_FA_POSITION(int32_t conid, std::shared_ptr<ibapi::fa_allocation> allocation,
                                                   int) {
    std::string accounts;
    if (allocation && !allocation->name.empty()) {
        const std::string name = allocation->name.c_str();
        if (allocation->type == 1) {
            const int target = current_target();
            for (const auto& a : tm_.fa_group_accounts(target, name)) accounts += (accounts.empty() ? "" : ",") + a;
            // The close must stop here: an empty account text is also what a call without an
            // allocation passes on, so going further would no longer limit the close to this
            // group.
            if (accounts.empty()) {
                routing::log_target_v(target, 1, "CLOSE_FA_POSITION",
                                      "CLOSE conid=%d of FA group '%s' NOT sent: target %d reports no account of the "
                                      "group",
                                      static_cast<int>(conid), name.c_str(), target);
                return ib_contract_facade::text();
            }
        } else {
            accounts = name;
        }
    }
    return CLOSE_POSITION(conid, ib_contract_facade::text(accounts), ib_contract_facade::text(), 0);
}

// All paths return allocation_map(); the work in between only writes the groups or accounts to the
// log. A target that is not synced skips it, as does nothing else.
std::shared_ptr<ibapi::fa_allocation_map> ib_api::UPDATE_ALLOCATION_MAP() {
    const int target = active_tid();
    if (tm_.state(target) != zorbex::target_state::synced) return allocation_map();
    if (tm_.is_fa(target)) {
        const auto groups = tm_.fa_groups(target);
        const std::string active = tm_.active_group(target);
        ib_detail::say(log_, 3, "UPDATE_ALLOCATION_MAP", "FA info: %d group(s), active='%s'",
                       static_cast<int>(groups.size()), or_dash(active));
        for (const auto& g : groups) {
            std::string list;
            for (const auto& a : tm_.fa_group_accounts(target, g)) list += (list.empty() ? "" : ",") + a;
            ib_detail::say(log_, 4, "UPDATE_ALLOCATION_MAP", "FA group '%s'%s: [%s]", g, g == active ? " (active)" : "",
                           or_dash(list));
        }
    } else {
        // A login without FA has no groups to list, so its managed accounts are logged instead,
        // with a dash when there are none.
        std::string list;
        for (const auto& a : tm_.managed_accounts(target)) list += (list.empty() ? "" : ",") + a;
        ib_detail::say(log_, 4, "UPDATE_ALLOCATION_MAP", "FA info: plain login, account(s)=[%s]", or_dash(list));
    }
    return allocation_map();
}
