#pragma once
// What one IB login connection reports to its owner: orders, executions, account values, positions, errors,
// contract details and P&L, as plain values.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LibIBKR/ib_copier_core/connection_types.h"

namespace rororudu {

struct ErrorInfo {
    ChannelRole role = ChannelRole::ORDER;
    std::int32_t id = 0;  // request or order id of the report
    std::int32_t code = 0;
    std::string message;
    std::string advanced_reject;
};

// One order as TWS reports it; open-order and order-status reports both fill it.
struct OrderStatusInfo {
    std::int32_t order_id = 0;
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    std::string status;
    double filled = 0;
    double remaining = 0;
    double avg_fill_price = 0;
    double last_fill_price = 0;
    std::string account;
    std::string order_ref;
    std::string why_held;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string currency;
    std::string action;
    double total_qty = 0;
    double lmt_price = 0;  // 0 when TWS sent its unset marker
    double aux_price = 0;
    std::string order_type;
    std::int32_t parent_id = 0;
    std::string tif;
    std::int32_t outside_rth = -1;  // 1 or 0 from an open-order report; -1: TWS did not say
    std::int32_t display_size = 0;
    std::string algo_strategy;
    std::vector<std::pair<std::string, std::string>> algo_params;
    std::string algo_id;
    bool filled_known = false;  // TWS sent a filled quantity with the order
};

struct ExecutionInfo {
    std::string exec_id;
    std::int64_t perm_id = 0;
    std::int32_t order_id = 0;
    std::string account;
    std::string symbol;
    std::int64_t con_id = 0;
    std::string sec_type;
    std::string currency;
    std::string exchange;
    std::string side;  // BOT or SLD
    double shares = 0;
    double price = 0;
    double avg_price = 0;
    double cum_shares = 0;  // the order's executed shares so far, this execution's included; 0 when not told
    std::string time;
    std::string order_ref;
    std::int32_t client_id = -1;  // the API client whose order it filled; below 0 when not told
    bool from_request = false;    // an answer to an executions request, not a live fill
};

struct AccountValue {
    std::string account;
    std::string tag;
    double value = 0;
    std::string currency;
};

struct PositionInfo {
    std::string account;
    std::string model_code;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string currency;
    double position = 0;
    double avg_cost = 0;
};

struct ContractDetail {
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::string last_trade_date;
    double strike = 0;
    std::string right;
    std::string multiplier;
    std::string contract_month;
    std::string real_expiration_date;
    std::int32_t under_con_id = 0;
    std::string under_symbol;
    std::string under_sec_type;
    std::string long_name;
    std::string market_name;
    std::string time_zone_id;
    std::string liquid_hours;
    std::string trading_hours;
    double min_tick = 0;
    std::int32_t price_magnifier = 0;
};

struct PnLInfo {
    double unrealized_pnl = 0;
    double realized_pnl = 0;
    double value = 0;  // market value of the position
    bool received = false;
};

}  // namespace rororudu
