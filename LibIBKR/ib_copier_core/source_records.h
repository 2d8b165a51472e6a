#pragma once
// The records of the source manager: how an IBKR login watched as a copy source is set up, its state, and what
// it reports (orders of every client of the login, fills, errors).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
}

namespace zorbex {

// Not in the order of target_state.
enum class source_state : std::int32_t {
    disconnected = 0,
    connecting = 1,
    reconnecting = 2,
    syncing = 3,
    synced = 4,
    error = 5,
};

// "disconnected" … "error"; "?" for any other value.
const char* to_string(source_state state);

struct source_cfg {
    std::int64_t id = 0;  // 0 is no id
    std::string name;     // kept, not used by the manager
    std::string host = "127.0.0.1";
    std::int32_t port = 7497;
    std::int32_t client_id = 0;  // 0 sees orders typed into TWS as they come
    std::string account;         // kept, not used by the manager
    bool use_fa = false;
    std::string fa_group;
    std::shared_ptr<spdlog::logger> logger;  // set: the connection writes its log there
};

// One order report of a source, of any client of the login.
struct source_order {
    std::int64_t source_id = 0;
    std::int64_t perm_id = 0;
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
    std::int32_t parent_id = 0;
    std::string account;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string action;
    std::string order_type;
    double total_qty = 0;
    double lmt_price = 0;
    double aux_price = 0;
    std::string status;
    double filled = 0;
    double remaining = 0;
    std::string order_ref;
    std::string tif;
    std::int32_t outside_rth = -1;  // -1: TWS did not say
    std::int32_t display_size = 0;
    std::string algo_strategy;
    std::vector<std::pair<std::string, std::string>> algo_params;
    std::string algo_id;
};

struct source_fill {
    std::int64_t source_id = 0;
    std::string exec_id;
    std::int64_t perm_id = 0;
    std::string account;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string currency;
    std::string exchange;
    std::string side;
    double shares = 0;
    double price = 0;
    double cum_shares = 0;  // the order's executed shares so far, this execution's included; 0 when not told
    std::string time;
    std::string order_ref;
    bool from_request = false;
};

struct source_error {
    std::int64_t source_id = 0;
    std::int32_t id = 0;  // request or order id
    std::int32_t code = 0;
    std::string message;
};

}  // namespace zorbex
