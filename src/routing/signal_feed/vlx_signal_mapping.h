#pragma once
// The symbol tables a publisher sends over the signal feed, as plain values: mapping sets of rows, each row mapping a
// source symbol to a contract, a basket of contracts or another symbol, with its size factor and order defaults.
// Filled from the mapping store by the publisher and turned into read-only tables by the receiver; the codec
// (vlx_signal.h) writes and reads them.
#include <cstdint>
#include <string>
#include <vector>

namespace vlx_signal {

// One IBKR contract; every member travels unchanged, strings byte for byte and numbers bit for bit.
struct map_contract {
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
};

struct map_order_default {
    std::string name;
    std::string tif;
    bool outside_rth = false;
};

struct map_basket_leg {
    map_contract contract;
    bool action_is_buy = true;
    double conv_fac = 1.0;
    double default_size = 1.0;
    // The leg's own order defaults travel only when set.
    bool has_order_default = false;
    map_order_default order_default;
};

struct map_basket {
    std::string name;
    int32_t kind = 0;  // the mapping store's basket kind, carried unchanged
    std::vector<map_basket_leg> legs;
};

// The has_* flags say which of the optional parts travel; a part whose flag is false is not written, and after
// reading it is empty whatever the sender held.
struct map_row {
    std::string symbol;
    int32_t kind = 0;  // 0 a contract (target), 1 a basket, 2 a symbol (target_symbol)
    bool has_basket = false;
    map_basket basket;
    std::string target_symbol;
    // Travels as a plain number: a row written with 0 reads back as 0, not as this default.
    double conv_fac = 1.0;
    bool invert = false;
    bool has_target = false;
    bool has_source = false;
    map_contract target;
    map_contract source;
    bool has_order_default = false;
    map_order_default order_default;
};

struct map_set {
    std::string name;
    int32_t set_type = 0;  // the mapping store's set type, carried unchanged
    std::vector<map_row> rows;
};

struct mapping_sets {
    std::vector<map_set> sets;
    // Rows the publisher could not express in the feed's schema and left out.
    uint32_t skipped_rows = 0;
    // Tables left out whole because the answer would not fit in one message: the receiver keeps what it has of them.
    std::vector<std::string> cut_tables;
};

}  // namespace vlx_signal
