/*
 * Keeps the recent executions in memory as rows of ready-made text and hands out sorted copies.
 * exec_append builds a row, then under the journal's mutex drops the row it replaces, numbers the
 * new one and trims the oldest. exec_rows copies the journal under that mutex and does the slow
 * part, finding the master accounts and sorting, on its own copy. The master lookup has a separate
 * cache with its own mutex, and neither mutex is taken while the other is held.
 */
#include "src/routing/views/exec_view.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/dbinterface/qv_zorb_execution.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/links/target_access.h"
#include "src/routing/views/view_compare.h"
#include "src/routing/views/view_flags.h"

namespace core::trading {

namespace {

constexpr size_t k_max_rows = 1000;
const char* const k_tab_view = "/Executions/tab_view";

// Oldest row at the front, newest at the back. g_emtx guards both this and g_seq.
std::deque<exec_row> g_exec;
long long g_seq = 0;
std::mutex g_emtx;

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }

// Printed into 64 bytes: a longer text is cut to its first 63 characters.
std::string fixed8(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.8f", value);
    return buf;
}

std::string fixed3(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return buf;
}

// Leaves master empty and seq at 0: the first is filled in the copies exec_rows makes, the second
// by exec_append under the mutex.
exec_row build(const qv_zorb_execution& e) {
    exec_row r;
    r.source = or_dash(e.source_label.str());
    r.symbol = or_dash(e.ib_symbol.str());
    r.srcsymbol = or_dash(e.mt_symbol.str());
    r.ticket = e.ticket.str();
    r.position = std::to_string(static_cast<long long>(e.positionid));
    r.account = or_dash(e.account.str());
    r.action = e.buy ? "BOT" : "SLD";
    r.category = e.category.str();
    r.time = e.time.str();
    r.size_value = e.shares;
    r.total_value = e.total;
    r.price_value = e.price;
    r.mtprice_value = e.mt_price;
    r.costs_value = e.ib_mt_costs_diff_signed();
    r.buy = e.buy;
    r.costs_sign = r.costs_value > 0 ? 1 : (r.costs_value < 0 ? -1 : 0);
    r.size = std::to_string(r.size_value);
    r.total = std::to_string(r.total_value);
    r.price = fixed8(r.price_value);
    r.mtprice = fixed8(r.mtprice_value);
    r.costs = fixed3(r.costs_value);
    r.execid = e.execid.str();
    return r;
}

// Empty when there are no run globals, the target is unknown or it names no master account; the
// caller treats all three alike.
std::string master_of_tid(int target_id) {
    const zorb_globals* g = routing::run_globals();
    const auto target = g ? g->target(target_id) : nullptr;
    return target ? target->master_account.str() : std::string();
}

int by_column(const exec_row& a, const exec_row& b, int sort) {
    switch (sort) {
        case 0: return fold_compare(a.source, b.source);
        case 1: return fold_compare(a.srcsymbol, b.srcsymbol);
        case 2: return fold_compare(a.ticket, b.ticket);
        case 3: return number_compare(a.mtprice_value, b.mtprice_value);
        case 4: return fold_compare(a.category, b.category);
        case 5: return fold_compare(a.position, b.position);
        case 6: return fold_compare(a.master, b.master);
        case 7: return fold_compare(a.symbol, b.symbol);
        case 8: return fold_compare(a.account, b.account);
        case 9: return fold_compare(a.action, b.action);
        case 10: return number_compare(a.size_value, b.size_value);
        case 11: return number_compare(a.total_value, b.total_value);
        case 12: return number_compare(a.price_value, b.price_value);
        case 14: return byte_compare(a.time, b.time);
        // A negative column returns 0 for every pair, which leaves the order to tie_break.
        default: return sort < 0 ? 0 : number_compare(a.costs_value, b.costs_value);
    }
}

// Takes no direction, so these rules hold for ascending and descending sorts alike. As no two rows
// share a seq, the last comparison settles every remaining tie.
bool tie_break(const exec_row& a, const exec_row& b) {
    if (const int c = fold_compare(a.account, b.account)) return c < 0;
    if (const int c = byte_compare(a.time, b.time)) return c > 0;
    return a.seq > b.seq;
}

}  // namespace

void exec_append(const std::shared_ptr<qv_zorb_execution>& e, const std::string& replaces) {
    if (!e) return;
    exec_row r = build(*e);
    std::lock_guard<std::mutex> g(g_emtx);
    // Without this test, an append that replaces nothing would erase each row whose execid is
    // empty.
    if (!replaces.empty())
        std::erase_if(g_exec, [&replaces](const exec_row& old) { return old.execid == replaces; });
    // A correction also gets a fresh number and goes to the back, rather than taking the place of
    // the row it replaces. Numbering and appending under one lock keeps the journal in seq order.
    r.seq = ++g_seq;
    g_exec.push_back(std::move(r));
    while (g_exec.size() > k_max_rows) g_exec.pop_front();
}

// g_seq is left alone, so numbers given before the clear do not come back.
void exec_clear() {
    std::lock_guard<std::mutex> g(g_emtx);
    g_exec.clear();
}

std::string exec_master_of_account(const std::string& account) {
    static std::mutex s_mtx;
    static std::map<std::string, std::string> s_cache;
    zorbex::target_manager* tm = routing::target_manager();
    if (account.empty() || account == "-" || !tm) return "-";
    {
        std::lock_guard<std::mutex> g(s_mtx);
        if (const auto it = s_cache.find(account); it != s_cache.end()) return it->second;
    }
    // No lock is held during the search. Two threads may therefore look up the same account at
    // once, and the later one just stores its result over the other's.
    std::string master = "-";
    for (const int id : tm->target_ids()) {
        const auto accounts = tm->target_accounts(id);
        if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) continue;
        if (std::string m = master_of_tid(id); !m.empty()) master = std::move(m);
        // The first login that lists the account decides, even if its master is empty; the result
        // is then "-".
        break;
    }
    // "-" is not stored, so an account asked for before its target is ready can still find its
    // master later.
    if (master != "-") {
        std::lock_guard<std::mutex> g(s_mtx);
        s_cache[account] = master;
    }
    return master;
}

std::vector<exec_row> exec_rows(int sort, bool asc) {
    std::vector<exec_row> out;
    {
        std::lock_guard<std::mutex> g(g_emtx);
        out.assign(g_exec.begin(), g_exec.end());
    }
    // Must come before the sort, as column 6 compares master.
    for (auto& r : out) r.master = exec_master_of_account(r.account);
    std::stable_sort(out.begin(), out.end(), [sort, asc](const exec_row& a, const exec_row& b) {
        // The direction applies to the column alone; swapping the arguments for descending order
        // would turn the tie-break round as well.
        if (const int c = by_column(a, b, sort)) return asc ? c < 0 : c > 0;
        return tie_break(a, b);
    });
    return out;
}

bool exec_tab_view() { return cfg_bool(k_tab_view, false); }

void set_exec_tab_view(bool on) { cfg_set_bool(k_tab_view, on); }

}  // namespace core::trading
