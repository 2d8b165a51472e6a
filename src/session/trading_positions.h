#pragma once
// The positions table of both frontends: every open position the targets report (IB logins, then MetaTrader
// targets), one row per account and contract, with the master account of the login that manages the account and the
// MetaTrader symbols the mapping ties to the contract. Built afresh on every call; only the MetaTrader symbol text
// per contract is cached, for the life of the process (a mapping added later shows after a restart).
//
// position_rows runs on the core thread (the frontends call it inside core::run_sync).
#include <cstdint>
#include <string>
#include <vector>

namespace core::trading {

struct position_row {
    int32_t uidc = 0;  // the contract id (low 32 bits of the reported one)
    std::string master;    // empty when no verified target manages the account
    std::string symbol;    // as reported, else the contract map's, else "conid N"
    std::string mtsymbol;  // joined by ", "; "-" when none
    std::string account;
    std::string position;  // make_position_string of qty
    std::string avgprice;  // "%.5f"
    std::string value;     // "%.2f" of qty times avg
    double qty = 0;
    double avg = 0;
    int sign = 0;  // -1, 1, else 0 (also for a size that is no number)
};

// Every position with a size other than 0 (a size that is no number is kept). Sort columns: 0 master, 1 symbol,
// 2 mtsymbol, 3 account (ASCII case folding), 4 qty, 5 avg, 6 and above the value; a negative column gives the
// tie-break order alone. Equal keys, whatever `asc` says: master, account, symbol ascending, then collection order.
// Empty without an IB target facade.
std::vector<position_row> position_rows(int sort, bool asc);

// "/Positions/tab_view": true when it holds a non-zero integer.
bool positions_tab_view();
// Stores the flag as 1 or 0 and saves config.json at once.
void set_positions_tab_view(bool on);
// "/Positions/confirm_close": false only for a stored 0.
bool positions_confirm_close();

// The master account of the target with that id; empty when there is none. Shared with the account tables.
std::string master_of_tid(int id);

}  // namespace core::trading
