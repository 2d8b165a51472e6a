#pragma once
// The plain records that every operation of the mapping store reads and writes: one row of each table of
// mappings.db, and the answer of a symbol resolution. They own only their texts and vectors; a NULL column reads
// as the empty text or 0.
#include <cstdint>
#include <string>
#include <vector>

namespace mapping {

// Set type, also called the direction of a set.
enum set_type_code : int32_t {
    symbol_to_contract = 0,
    symbol_to_symbol = 1,
    contract_to_symbol = 2,
    contract_to_contract = 3,
};

// What a mapping row points to.
enum target_kind_code : int32_t {
    target_contract = 0,
    target_basket = 1,
    target_symbol_text = 2,
};

// One row of the table contract: an IB contract that rows and basket legs name by its uid.
struct contract_row {
    int64_t uid = 0;
    int64_t conid = 0;
    std::string symbol;
    std::string local_symbol;
    std::string sec_type;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string expiry;
    double strike = 0;
    std::string right;
    std::string multiplier;
    double min_tick = 0;
    std::string trading_class;
    std::string long_name;
    std::string trading_hours;
    std::string time_zone;
    std::string custom;

    bool operator==(const contract_row&) const = default;
};

// A conid that IB can name: 1..INT32_MAX. The contract cache and map hold a contract under a 32-bit id, so a larger
// one would be cut down to another instrument's. 0 is "no conid", not a conid.
constexpr bool conid_in_range(int64_t conid) { return conid > 0 && conid <= INT32_MAX; }

// One mapping set as the set list reads it.
struct set_row {
    int64_t id = 0;
    std::string name;
    std::string comment;
    int64_t owner_source_uid = 0;
    int32_t owner_target_id = 0;
    int64_t from_template_id = 0;
    // The direction this set is the default of; -1 when it is no default.
    int32_t default_for = -1;
    int32_t row_count = 0;
    int32_t set_type = 0;
    std::string hub_from;
    std::string hub_name;
};

// One row of a mapping set: a source symbol (or source contract) and what the target trades for it.
struct mapping_row {
    int64_t id = 0;
    int64_t set_id = 0;
    std::string symbol;
    int64_t source_ref = 0;
    // Computed by the store from the target contract on every save; what a caller puts here is not used.
    std::string ib_key;
    int32_t target_kind = 0;
    int64_t target_ref = 0;
    std::string target_symbol;
    double conv_fac = 1.0;
    bool invert = false;
    int64_t order_default_id = 0;
};

// A named list of contract legs.
struct basket_row {
    struct leg {
        int64_t id = 0;
        int64_t basket_id = 0;
        int32_t seq = 0;
        int64_t contract_uid = 0;
        bool action_is_buy = true;
        double conv_fac = 1.0;
        double default_size = 1.0;
        int64_t order_default_id = 0;
    };
    int64_t id = 0;
    std::string name;
    int32_t kind = 0;
    std::string comment;
    std::vector<leg> legs;  // in seq order
    std::string hub_from;
    std::string hub_name;
};

// One named set of order settings. A default-constructed record is a day market order.
struct order_defaults {
    int64_t id = 0;
    std::string name;
    std::string sec_type;
    bool builtin = false;
    std::string tif = "DAY";
    bool outside_rth = false;
    std::string order_type = "MKT";
    std::string algo;
    std::string algo_params;
    std::string account;
    std::string fa_group;
    std::string fa_method;
    std::string fa_percentage;
    std::string hub_from;
    std::string hub_name;
};

// The answer of a resolution; the defaults are the not-found answer.
struct resolved {
    // One contract to trade.
    struct leg {
        int64_t contract_uid = 0;
        bool action_is_buy = true;
        double conv_fac = 1.0;
        double default_size = 1.0;
        int64_t order_default_id = 0;
        // All fields 0 or empty when the contract was not found.
        contract_row contract;
    };
    bool found = false;
    int64_t mapping_id = 0;
    int32_t target_kind = 0;
    double conv_fac = 1.0;
    bool invert = false;
    int64_t order_default_id = 0;
    std::string target_symbol;
    std::vector<leg> legs;
};

}  // namespace mapping
