/*
 * Holds the orders still working at the broker, one row per uid, and hands out sorted copies for
 * display. Each order status arrives through pending_upsert, which either removes the order, when
 * the status is no longer a working one, or builds a fresh row and puts it in place of the old.
 * Building gathers the contract, the source label and the master account, and is done before the
 * list's mutex is taken. pending_rows likewise holds the mutex only to copy and sorts afterwards.
 */
#include "src/routing/views/pending_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>

#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/older_model/mtorder_links.h"
#include "src/routing/views/view_compare.h"
#include "src/routing/views/view_flags.h"

namespace core::trading {

namespace {

// At most one row per uid, in the order the orders first appeared; guarded by g_pmtx.
std::vector<pending_row> g_pend;
std::mutex g_pmtx;

const char* const k_tab_view = "/PendingOrders/tab_view";

// Decides whether an order has a row at all. The match is exact, including case, and any status
// not named here takes the order off the list.
bool is_working(const std::string& s) {
    return s == "Submitted" || s == "ApiPending" || s == "PreSubmitted" || s == "PendingSubmit";
}

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }

// Once per conid for the life of the process: the same unknown contract on every status of every order would
// otherwise fill the main log.
void warn_no_symbol(long long uid, long long conid) {
    static std::mutex s_mtx;
    static std::vector<long long> s_said;
    {
        // Search and insertion share one lock, so two threads meeting the same conid cannot both
        // report it. The lock is released before the log is written.
        std::lock_guard<std::mutex> g(s_mtx);
        if (std::find(s_said.begin(), s_said.end(), conid) != s_said.end()) return;
        s_said.push_back(conid);
    }
    zorbex_log::printa(core::main_log(), 2, "pending_upsert", true,
                       "Pending orders: order %lld has no symbol - the contract store has neither a local symbol nor "
                       "a symbol for conid %ld. The row names the conid because that is all there is.",
                       uid, static_cast<long>(conid));
}

// Tries the contract's own symbol, then its underlying, then the conid as text, for example "conid
// 12345". A conid of 0 gives "-", and it too is reported once.
std::string symbol_of(const routing::order_row& r, const std::shared_ptr<zorb_contract>& contract) {
    std::string symbol;
    if (contract) {
        symbol = contract->symbol().str();
        if (symbol.empty()) symbol = contract->underlying().str();
    }
    if (!symbol.empty()) return symbol;
    warn_no_symbol(r.uid, r.conid);
    return r.conid != 0 ? "conid " + std::to_string(r.conid) : "-";
}

std::string price_text(double price, const std::shared_ptr<zorb_contract>& contract) {
    // Zero means that the order carries no price, as with a market order, and is not shown as a
    // number.
    if (price == 0) return "-";
    if (contract) return contract->format_price(price).str();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", price);
    return buf;
}

// Truncated toward zero; a size that is no number gives 0 and one beyond the 32-bit range its nearest end, so the
// row never shows a wrapped value.
int size_of(double osize) {
    if (std::isnan(osize)) return 0;
    // The limits are tested before the cast, because converting a double outside the range of int
    // is undefined behaviour.
    if (osize >= 2147483647.0) return std::numeric_limits<int>::max();
    if (osize <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(osize);
}

// The suffix points to a string literal, so it needs no owner and may be copied freely.
struct role_texts {
    std::string role;
    const char* suffix;
};

// A role not listed here is shown as it came, untranslated and with no suffix.
role_texts role_of(const std::string& role) {
    if (role == "entry") return {i18n::trc("order role", "open"), ""};
    if (role == "exit") return {i18n::trc("order role", "close"), "_c"};
    if (role == "stoploss") return {i18n::trc("order role", "stop"), "_s"};
    if (role == "takeprofit") return {i18n::trc("order role", "target"), "_t"};
    return {role, ""};
}

std::string now_text() {
    const auto now = std::chrono::system_clock::now();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::tm tm{};
    platform::local_tm(static_cast<time_t>(ms / 1000), tm);
    char buf[64];
    // Fixed widths with leading zeros, largest unit first, let the byte comparison of `updated`
    // sort by the clock reading; another layout would break column 12 and the tie-break.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string master_of_tid(int32_t target_id) {
    if (target_id < 1) return "-";
    const zorb_globals* g = routing::run_globals();
    const auto target = g ? g->target(target_id) : nullptr;
    return target ? or_dash(target->master_account.str()) : "-";
}

pending_row build(const routing::order_row& r) {
    pending_row p;
    p.uid = r.uid;
    std::shared_ptr<zorb_contract> contract;
    // contract stays null when the conid is 0 or there is no contract map; symbol_of and
    // price_text both accept that.
    if (r.conid != 0)
        if (const auto map = contract_session::contract_map()) contract = map->uid_to_contract(static_cast<int32_t>(r.conid));
    p.symbol = symbol_of(r, contract);
    p.srcsymbol = or_dash(r.symbol);
    p.action = r.action;
    p.type = r.otype;
    p.size_value = size_of(r.osize);
    p.size = std::to_string(p.size_value);
    // A non-zero aux wins over lmt: aux 1.1 with lmt 1.2 shows 1.1, and only with aux 0 does the
    // row show 1.2.
    p.price_value = r.aux != 0 ? r.aux : r.lmt;
    p.price = price_text(p.price_value, contract);
    p.status = r.status;
    const role_texts role = role_of(r.role);
    p.role = role.role;
    // The suffix tells apart orders that share a ticket: for ticket 1234 the entry shows "1234",
    // the exit "1234_c", the stop "1234_s" and the target "1234_t".
    p.ticket = std::to_string(r.ticket) + role.suffix;
    // The time at which this row was built on the local clock, not a time from the order.
    p.updated = now_text();
    p.account = or_dash(r.account);
    p.source = or_dash(mtorder_links::source_label_of(r.source_id));
    p.master = master_of_tid(r.target_id);
    p.buy = r.action == "BUY";
    p.status_code = pending_status_code(r.status);
    return p;
}

// <0, 0 or >0 by the column's key; 0 for the columns that have none.
int by_column(const pending_row& a, const pending_row& b, int sort) {
    switch (sort) {
        case 0: return fold_compare(a.source, b.source);
        case 1: return fold_compare(a.srcsymbol, b.srcsymbol);
        case 2: return fold_compare(a.ticket, b.ticket);
        case 3: return fold_compare(a.master, b.master);
        case 4: return fold_compare(a.symbol, b.symbol);
        case 5: return fold_compare(a.action, b.action);
        case 6: return fold_compare(a.type, b.type);
        case 7: return number_compare(a.size_value, b.size_value);
        case 8: return number_compare(a.price_value, b.price_value);
        case 9: return fold_compare(a.status, b.status);
        case 11: return fold_compare(a.role, b.role);
        case 12: return byte_compare(a.updated, b.updated);
        case 13: return fold_compare(a.account, b.account);
        default: return 0;
    }
}

// The same for both directions: account ascending, the latest update first, then the ticket as
// text. Rows equal in all three keep their list order through the stable sort.
bool tie_break(const pending_row& a, const pending_row& b) {
    if (const int c = fold_compare(a.account, b.account)) return c < 0;
    if (const int c = byte_compare(a.updated, b.updated)) return c > 0;
    return fold_compare(a.ticket, b.ticket) < 0;
}

}  // namespace

// The rows kept here all carry 2, since pending_upsert admits only working statuses; the other
// codes serve callers that pass a status of their own.
int pending_status_code(const std::string& s) {
    if (s == "Filled") return 1;
    if (is_working(s)) return 2;
    if (s == "Inactive" || s == "Cancelled" || s == "ApiCancelled") return 3;
    return 0;
}

void pending_upsert(const routing::order_row& row) {
    if (row.uid == 0) return;
    // This must happen before the lock below: pending_remove takes the same mutex, which is not
    // recursive, so calling it with the lock held would hang.
    if (!is_working(row.status)) {
        pending_remove(row.uid);
        return;
    }
    // Built without the lock, as it searches the contract store and may write to the log; readers
    // are not held up meanwhile.
    pending_row p = build(row);
    std::lock_guard<std::mutex> g(g_pmtx);
    const auto it = std::find_if(g_pend.begin(), g_pend.end(), [&](const pending_row& x) { return x.uid == p.uid; });
    // Replacing in place keeps the order's position in the list; every text is renewed, `updated`
    // included.
    if (it != g_pend.end()) *it = std::move(p);
    else g_pend.push_back(std::move(p));
}

void pending_remove(long long uid) {
    std::lock_guard<std::mutex> g(g_pmtx);
    const auto it = std::find_if(g_pend.begin(), g_pend.end(), [&](const pending_row& x) { return x.uid == uid; });
    // An unknown uid is normal here: an order whose first reported status is already final never
    // had a row.
    if (it != g_pend.end()) g_pend.erase(it);
}

void pending_clear() {
    std::lock_guard<std::mutex> g(g_pmtx);
    g_pend.clear();
}

std::vector<pending_row> pending_rows(int sort, bool asc) {
    std::vector<pending_row> out;
    {
        std::lock_guard<std::mutex> g(g_pmtx);
        out = g_pend;
    }
    std::stable_sort(out.begin(), out.end(), [sort, asc](const pending_row& a, const pending_row& b) {
        // Columns without a key compare as 0 and so fall through to the tie-break, whatever the
        // direction.
        if (const int c = by_column(a, b, sort)) return asc ? c < 0 : c > 0;
        return tie_break(a, b);
    });
    return out;
}

bool pending_tab_view() { return cfg_bool(k_tab_view, false); }

void set_pending_tab_view(bool on) { cfg_set_bool(k_tab_view, on); }

}  // namespace core::trading
