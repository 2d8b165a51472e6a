#pragma once
// The executions journal: the last 1000 fills the targets reported for the copier's own copies, one row per fill,
// every text built once, when the fill arrives. Each row gets a sequence number that grows for the life of the
// process (also across exec_clear). Lives in memory only: empty at start, not saved.
//
// The execution intake feeds it on the core thread; readers may call from any thread. The journal's mutex is held
// only to number, append, trim, clear or copy, never while a master account is looked up or a copy is sorted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qv_zorb_execution;

namespace core::trading {

struct exec_row {
    std::string master;  // empty in the journal; filled in the copies exec_rows returns ("-" when unknown)
    std::string source;  // "-" when empty
    std::string symbol;  // "-" when empty
    std::string srcsymbol;  // "-" when empty
    std::string ticket;
    std::string position;
    std::string account;  // "-" when empty
    std::string action;   // "BOT" or "SLD"
    std::string category;
    std::string time;  // as the target reported it
    std::string size;
    std::string total;
    std::string price;    // "%.8f"
    std::string mtprice;  // "%.8f"
    std::string costs;    // "%.3f"
    int size_value = 0;
    int total_value = 0;
    double price_value = 0;
    double mtprice_value = 0;
    double costs_value = 0;  // positive when the copy filled better than the MetaTrader price
    bool buy = false;
    int costs_sign = 0;  // 1, -1, or 0 (also for a value that is no number)
    long long seq = 0;
    std::string execid;  // the broker's execution id
};

// An empty pointer is ignored. `replaces`: the execution id of an older version of the execution (a broker's
// correction), whose row gives way to this one.
void exec_append(const std::shared_ptr<qv_zorb_execution>& e, const std::string& replaces = {});
void exec_clear();
// A sorted copy with master filled. Columns: 0 source, 1 srcsymbol, 2 ticket, 3 mtprice_value, 4 category,
// 5 position (as text), 6 master, 7 symbol, 8 account, 9 action, 10 size_value, 11 total_value, 12 price_value,
// 13 and every column above 14 costs_value, 14 time (byte by byte); a negative column sorts by the tie-break alone.
// Equal keys, whatever the direction: account ascending, then the later time first, then the newer row first.
std::vector<exec_row> exec_rows(int sort, bool asc);
// The master account of the login that manages the account: "-" when none is found. A master once found is kept
// for the life of the process; an account without one is looked up again at the next call.
std::string exec_master_of_account(const std::string& account);

// "/Executions/tab_view" (false unless stored as a JSON boolean).
bool exec_tab_view();
void set_exec_tab_view(bool on);

}  // namespace core::trading
