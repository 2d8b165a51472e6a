#pragma once
// One row of the copier's order book: one copy of one source order at one target, or one closing order the
// copier placed by itself. A plain value; the table orders of orders.db holds the same columns.
#include <cstdint>
#include <string>

namespace routing {

struct order_row {
    // Positive once a target took the order; negative and provisional while the copy is only planned.
    int64_t uid = 0;
    int32_t target_id = 0;
    // Type code of the source as the routing engine passes it; 0 for planned rows and own closing orders.
    int32_t src_type = 0;
    // The source's raw instance hash read as int64 (negative for about half of the sources); 0 when none.
    int64_t source_id = 0;
    int64_t ticket = 0;
    int64_t prev_ticket = 0;
    int64_t posid = 0;
    // "entry", "stoploss", "takeprofit" or "exit".
    std::string role;
    int64_t parent_uid = 0;
    int64_t perm_id = 0;
    int32_t order_id = 0;
    std::string symbol;
    // The symbol a MetaTrader target trades the copy in (what the mapping named when it was placed; the pseudo conid
    // below is its hash): its close goes out in it whatever the mapping names later. Empty at other targets, and for
    // the rows an earlier version booked.
    std::string traded_symbol;
    // 0 when no contract was resolved; MetaTrader targets use negative ids.
    int64_t conid = 0;
    // "BUY", "SELL" or "SSHORT".
    std::string action;
    // "MKT", "LMT", "STP" or "STP LMT".
    std::string otype;
    double source_size = 0;
    double osize = 0;
    double lmt = 0;
    double aux = 0;
    std::string account;
    std::string algo;
    // The FA group the order was placed for (empty: an account, or none named). The group spreads it over accounts,
    // one execution each: no one account holds it, so a fill names none on the row.
    std::string fa_group;
    // False for a row an earlier version booked (its fa_group is NULL in orders.db): that version did not keep
    // whether the order went to an account or an FA group, and its account is the one a fill named.
    bool allocation_known = true;
    double filled = 0;
    double avg_price = 0;
    std::string status;
    // Milliseconds since the Unix epoch, system clock.
    int64_t created_ms = 0;
    int64_t updated_ms = 0;
};

// Whether the action sells: "SELL" and "SSHORT" (a short sale) both count below 0 in nets and sums.
inline bool is_sell_action(const std::string& action) { return action == "SELL" || action == "SSHORT"; }

// Whether the order was placed for an FA group: its fills then sit in accounts the row does not name.
inline bool placed_for_group(const order_row& r) { return !r.fa_group.empty(); }

// One copy of a source order, as the setup counters and the web overview count them.
struct copy_ref {
    int64_t source_id = 0;
    int32_t target_id = 0;
    int64_t created_ms = 0;
};

}  // namespace routing
