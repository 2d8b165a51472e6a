#pragma once
// The account tables of the targets, per target or for all targets, as the broker last reported them (the target
// snapshots): the targets and their accounts, one account's or the whole login's summary, the open positions, the
// working orders and the executions; and closing the positions of one account, one contract or everything, on one
// target or on every target that holds a matching position, through the operations layer (and so through the
// facade's gate: an unverified login closes nothing).
//
// "All targets" means the targets with a master account; one without never shows here. Callers run these on the
// core thread (the web frontend inside core::run_sync).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace core::trading {

struct acct_summary {
    std::string master;  // the first account of the snapshot's list
    bool is_fa = false;
    double nlv = 0;           // "NetLiquidation"
    double cash = 0;          // "TotalCashValue"
    double maint_margin = 0;  // "MaintMarginReq"
    double nlv_delta = 0;     // nlv minus the previous-close reference (the whole target only)
    bool delta_known = false;
    bool delta_since_start = false;  // the reference is the first value of today, not yesterday's close
};

struct acct_position {
    int32_t target = 0;
    std::string master;
    std::string account;
    std::string symbol;
    std::string sec_type;
    std::string currency;
    double position = 0;
    double avg_cost = 0;
    int64_t conid = 0;
};

struct acct_order {
    int32_t target = 0;
    std::string master;
    std::string account;
    std::string symbol;
    std::string action;
    std::string type;  // "LMT" when the limit price is above 0, else "MKT"
    std::string status;
    int64_t order_id = 0;
    double qty = 0;
    double filled = 0;
    double limit_price = 0;
};

struct acct_exec {
    int32_t target = 0;
    std::string master;
    std::string account;
    std::string symbol;
    std::string side;
    std::string time;
    double qty = 0;
    double price = 0;
};

// (target id, master account) of every target of the manager with a master account, in the manager's order.
std::vector<std::pair<int, std::string>> account_targets();
std::vector<std::string> account_list(int target);
// One account's figures, or (account empty) the whole target's, with the change since the reference.
acct_summary account_summary(int target, const std::string& account);
// One target (id above 0) or all targets in scope; executions newest first within each target.
std::vector<acct_position> account_positions(int target);
std::vector<acct_order> account_orders(int target);
std::vector<acct_exec> account_executions(int target);
// Closes the positions of the account (empty: all) in the contract (0: all). One target: the operations layer's
// answer unchanged. All targets: every target holding a matching position; the sum of orders sent, else -1 when a
// target refused, else 0.
int account_close(int target, const std::string& account, long long conid);

}  // namespace core::trading
