/*
 * Builds the positions table and keeps two of its view settings. position_rows works in steps: it
 * collects the non-zero positions of each target from the facade's manager, then adds the master
 * account and the printed texts, then sorts with by_column and, for equal keys, tie_break. The
 * settings go through the config store. Between calls only the symbol cache of mt_symbol_of is
 * kept, under its own mutex.
 */
#include "src/session/trading_positions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "src/contracts/ibapi_contract_position.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/views/view_compare.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/target_actions.h"

namespace core::trading {

namespace {

const char* const k_tab_view = "/Positions/tab_view";
const char* const k_confirm_close = "/Positions/confirm_close";

// Printed into 64 bytes: a longer text is cut to its first 63 characters.
std::string fixed(int decimals, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The mapping's MetaTrader symbols of the contract, asked once per contract for the life of the process. The lock
// is not held during the query: two callers may compute one contract at once, the later store wins.
std::string mt_symbol_of(int32_t uidc) {
    static std::mutex s_mtx;
    static std::map<int32_t, std::string> s_cache;
    {
        std::lock_guard<std::mutex> hold(s_mtx);
        if (const auto it = s_cache.find(uidc); it != s_cache.end()) return it->second;
    }
    std::string text;
    // Catching here keeps a failed mapping query from costing the caller the whole table; the row
    // just shows fewer symbols or "-".
    try {
        for (const auto& symbol : mapping::db().mt_symbols_for_conid(uidc)) {
            if (!text.empty()) text += ", ";
            text += symbol;
        }
    } catch (...) {
        // The store failed: what was built stands, and is cached like any answer.
    }
    // Replaced before the store, so a contract without a mapping is cached too and not queried
    // again on each rebuild of the table.
    if (text.empty()) text = "-";
    std::lock_guard<std::mutex> hold(s_mtx);
    s_cache[uidc] = text;
    return text;
}

// Answers below 0, 0 or above 0, always for ascending order; the caller applies the direction. The
// value column compares the unrounded products, so two rows that both print "100.00" can still be
// ordered.
int by_column(const position_row& a, const position_row& b, int sort) {
    switch (sort) {
        case 0: return fold_compare(a.master, b.master);
        case 1: return fold_compare(a.symbol, b.symbol);
        case 2: return fold_compare(a.mtsymbol, b.mtsymbol);
        case 3: return fold_compare(a.account, b.account);
        case 4: return number_compare(a.qty, b.qty);
        case 5: return number_compare(a.avg, b.avg);
        default: return sort < 0 ? 0 : number_compare(a.qty * a.avg, b.qty * b.avg);
    }
}

// False both ways when all three match, which leaves such rows to the stable sort in the order
// they were collected.
bool tie_break(const position_row& a, const position_row& b) {
    if (const int c = fold_compare(a.master, b.master)) return c < 0;
    if (const int c = fold_compare(a.account, b.account)) return c < 0;
    return fold_compare(a.symbol, b.symbol) < 0;
}

}  // namespace

// Missing globals and an unknown id both give the empty string, so callers need no check of their
// own.
std::string master_of_tid(int id) {
    const zorb_globals* g = vlx_app::globals();
    const auto target = g ? g->target(id) : nullptr;
    return target ? target->master_account.str() : std::string();
}

std::vector<position_row> position_rows(int sort, bool asc) {
    std::vector<position_row> rows;
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    if (!ib) return rows;
    const zorb_globals* g = vlx_app::globals();
    const auto contracts = g ? g->contract_map() : nullptr;
    for (const int id : ib->manager().target_ids()) {
        for (const auto& p : ib->manager().positions(id)) {
            if (p.position == 0) continue;
            position_row row;
            row.uidc = static_cast<int32_t>(p.con_id);
            row.account = p.account;
            row.symbol = p.symbol;
            if (row.symbol.empty()) {
                // The contract map is asked only when the position came without a symbol. The
                // fallback shows the shortened id: 265598 gives "conid 265598".
                const auto contract = contracts ? contracts->uid_to_contract(row.uidc) : nullptr;
                row.symbol = contract ? contract->symbol().str() : "conid " + std::to_string(row.uidc);
            }
            row.mtsymbol = mt_symbol_of(row.uidc);
            row.qty = p.position;
            row.avg = p.avg_cost;
            rows.push_back(std::move(row));
        }
    }
    for (auto& row : rows) {
        // Looked up by account, not by the target that reported the position, so the master shown
        // is that of the login managing the account. 0 means none and leaves the master empty.
        const int owner = core::actions::target_of_account(row.account);
        row.master = owner > 0 ? master_of_tid(owner) : std::string();
        if (row.mtsymbol.empty()) row.mtsymbol = "-";
        row.position = ibapi_contract_position::make_position_string(row.qty).str();
        row.avgprice = fixed(5, row.avg);
        // Size times average cost and nothing else: -3 at 10.5 prints "-31.50", with avgprice
        // "10.50000" and sign -1.
        row.value = fixed(2, row.qty * row.avg);
        row.sign = row.qty < 0 ? -1 : (row.qty > 0 ? 1 : 0);
    }
    // Has to follow the loop above, since column 0 and the tie-break both compare the master
    // filled in there.
    std::stable_sort(rows.begin(), rows.end(), [sort, asc](const position_row& a, const position_row& b) {
        // A descending sort tests c > 0 instead of negating the whole comparison. Equal keys so
        // reach tie_break in both directions, and no two rows each claim to come before the other,
        // which stable_sort requires.
        if (const int c = by_column(a, b, sort)) return asc ? c < 0 : c > 0;
        return tie_break(a, b);
    });
    return rows;
}

bool positions_tab_view() { return core::stored_int(k_tab_view, 0) != 0; }

void set_positions_tab_view(bool on) {
    // Without a config handler the call returns with nothing stored.
    if (!vlx_app::get_config_handler()) return;
    core::store_int(k_tab_view, on ? 1 : 0, "set_positions_tab_view");
}

// The default is 1, so closing asks for confirmation until a 0 has been stored.
bool positions_confirm_close() { return core::stored_int(k_confirm_close, 1) != 0; }

}  // namespace core::trading
