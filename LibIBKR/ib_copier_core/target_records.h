#pragma once
// The value records that cross the target manager's interface: what a target is asked to place or change into,
// what every target (IB login, simulated, external) reports back, how a target is set up and what state it is in.
// Every kind of target reports in these same records, so their users never see which kind they talk to.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorbex {

// What one target is asked to place, or to change an order into (the complete new state of the order).
struct order_request {
    std::int64_t con_id = 0;  // above 0: the contract is this id alone (plus exchange)
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string currency;
    std::string action;  // "BUY" or "SELL"
    double quantity = 0;
    std::string order_type;  // "MKT", "LMT", "STP", "STP LMT"
    double lmt_price = 0;
    double aux_price = 0;
    std::string tif = "GTC";
    bool transmit = true;
    bool outside_rth = false;
    bool hidden = false;
    bool all_or_none = false;
    std::string oca_group;
    std::int32_t oca_type = 0;      // used only with a group
    std::int32_t display_size = 0;  // used only above 0
    std::string algo_strategy;      // empty: no algo
    std::vector<std::pair<std::string, std::string>> algo_params;
    std::string algo_id;
    std::int64_t parent_uid = 0;  // uid of the parent copy of a bracket leg; 0 for none
    std::string account;          // empty: the login's default
    std::string fa_group;         // empty: no FA allocation
    std::string fa_method;
    std::string fa_percentage;
    std::int64_t source_id = 0;
    std::int64_t ticket = 0;
    std::int64_t position_id = 0;
    std::string role;    // "entry", "exit", "increase", "reduce", "reverse", "stoploss", "takeprofit" or empty
    std::string custom;  // one JSON object carried in the order reference under "c"
    // A placement only: the uid taken beforehand with target_manager::take_uid (so that the caller could record
    // the order under it before it leaves); 0 takes a new one.
    std::int64_t uid = 0;
    // It opens or adds exposure (an entry, an add to a position, a reversal): a stop drops such a placement while
    // it still waits unsent for the order channel (target_manager::withhold_openings). Not sent to TWS.
    bool opens = false;
};

// Where an order of a target came from, read back from its order reference; all 0 or empty when the reference
// is not the copier's.
struct order_origin {
    std::int64_t source_id = 0;
    std::int64_t ticket = 0;
    std::int64_t position_id = 0;
    std::string role;
    std::string custom;  // the raw JSON object of "c"
};

// One order as a target reports it.
struct order_event {
    std::int32_t target_id = 0;
    std::int64_t uid = 0;  // 0 when the order carries none
    order_origin origin;
    std::int32_t order_id = 0;  // broker order id (a simulated target's running order number)
    std::int64_t perm_id = 0;
    std::string status;
    double filled = 0;
    double remaining = 0;
    double avg_fill_price = 0;
    std::string account;
    std::string order_ref;
    std::string why_held;
    std::int64_t con_id = 0;
    std::string symbol;  // local symbol when the broker gives one
    std::string sec_type;
    std::string currency;
    std::string action;
    double total_qty = 0;
    double lmt_price = 0;  // 0 when unset
    double aux_price = 0;
};

// One fill.
struct execution_event {
    std::int32_t target_id = 0;
    std::int64_t uid = 0;
    order_origin origin;
    std::string exec_id;  // a simulated target's: "SIM-<uid>"
    // A TWS execution id: a correction comes under the id with a higher number after its final period.
    bool versioned_id = false;
    std::int64_t perm_id = 0;
    std::int32_t order_id = 0;
    std::string account;
    std::string symbol;
    std::string side;  // "BOT" or "SLD"
    double shares = 0;
    double price = 0;
    double avg_price = 0;
    std::string time;
    std::string order_ref;
    bool from_request = false;  // an answer to an executions request (a snapshot), not a live report
};

struct acct_value {
    std::string account;
    std::string tag;
    double value = 0;  // 0 when the broker's text is not a number
    std::string currency;
};

struct position_row {
    std::string account;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string currency;
    double position = 0;  // signed
    double avg_cost = 0;
};

// One error or notice; `id` is -1 for a message about the connection.
struct error_event {
    std::int32_t target_id = 0;
    std::int32_t id = 0;
    std::int32_t code = 0;
    std::string message;
    bool request = false;  // id names one of the login's own requests (subscriptions), never an order
};

struct contract_detail {
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::string last_trade_date;  // last trade date or contract month
    double strike = 0;
    std::string right;
    std::string multiplier;
    std::string long_name;
    std::string trading_hours;
    std::string time_zone_id;
    double min_tick = 0;
};

// How one target is to be set up.
struct target_cfg {
    std::int32_t id = 0;
    std::string name;      // a simulated target without one is "SIM<id>"
    std::string log_name;  // empty: "target_<id>"
    std::string host = "127.0.0.1";
    std::int32_t port = 7497;
    std::int32_t client_id = 100;
    std::int32_t channels = 1;
    bool use_fa = true;
    std::string fa_group;
    bool simulated = false;  // the IB fields are then ignored
    std::int32_t sim_reply_delay_ms = 0;
};

enum class target_state : std::int32_t {
    disconnected = 0,  // also: stopped, or no such target
    connecting = 1,
    syncing = 2,  // connected, initial answers outstanding
    synced = 3,   // only a synced target places orders
    reconnecting = 4,
    error = 5,
};

// "disconnected" … "error"; "?" for any other value.
const char* to_string(target_state state);

// "OK" for 0 or above (a uid); the name of a placement refusal code ("MISSING_ACTION" … "NOT_MODIFIABLE"); "?"
// for a negative code without a name.
const char* place_error_text(long long code);

}  // namespace zorbex
