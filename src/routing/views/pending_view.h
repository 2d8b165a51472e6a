#pragma once
// The pending orders table: one row per copy (uid) while its last reported status is a working one ("Submitted",
// "ApiPending", "PreSubmitted", "PendingSubmit"), every text built once, when the status arrives, so that a page
// only copies and sorts. Lives in memory only: empty at start, not saved.
//
// The order-status intake feeds it on the core thread; readers may call from any thread. The table's mutex is held
// only to copy, replace, append or erase, never while the contract map, the sources or the targets are asked.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/registry/order_row.h"

namespace core::trading {

struct pending_row {
    long long uid = 0;
    std::string master;     // master account of the copy's target; "-" when unknown
    std::string source;     // label of the source the copy follows; "-" when unknown
    std::string symbol;     // the target contract's symbol, else its underlying, else "conid N" ("-" for conid 0)
    std::string srcsymbol;  // the source's symbol; "-" when empty
    std::string action;
    std::string type;
    std::string size;
    std::string price;  // "-" when price_value is 0
    std::string status;
    std::string ticket;  // source ticket with the role suffix "_c", "_s" or "_t"
    std::string role;    // translated role
    std::string updated;  // local time of the last update, "YYYY-MM-DD hh:mm:ss.mmm"
    std::string account;  // "-" when empty
    int size_value = 0;
    double price_value = 0;  // the auxiliary price when not 0, else the limit price
    bool buy = false;        // exactly "BUY"
    int status_code = 0;     // 1 filled, 2 working, 3 cancelled or inactive, 0 other
};

// 1 "Filled"; 2 the four working statuses; 3 "Inactive", "Cancelled", "ApiCancelled"; 0 any other text.
int pending_status_code(const std::string& status);

// Adds or replaces the row of the registry row's uid when its status is a working one (a replaced row keeps its
// place), removes it otherwise. A uid of 0 is ignored.
void pending_upsert(const routing::order_row& row);
void pending_remove(long long uid);
void pending_clear();
// A sorted copy. Columns: 0 source, 1 srcsymbol, 2 ticket, 3 master, 4 symbol, 5 action, 6 type, 7 size_value,
// 8 price_value, 9 status, 11 role, 12 updated (byte by byte), 13 account; a negative column, 10 or above 13 sorts
// by the tie-break alone. Texts compare with ASCII case folding. Equal keys, whatever the direction: account
// ascending, then the latest update first, then ticket ascending, then table order.
std::vector<pending_row> pending_rows(int sort, bool asc);

// "/PendingOrders/tab_view" (false unless stored as a JSON boolean).
bool pending_tab_view();
void set_pending_tab_view(bool on);

}  // namespace core::trading
