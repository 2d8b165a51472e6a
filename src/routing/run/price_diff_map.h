#pragma once
// The MetaTrader price recorded per position id, against which a fill's price difference is measured. Each source's
// order stack keeps one; the older placement records the price of a market order, the execution intake reads it.
#include <cstdint>

#include "liball/std/qv_type_to_ptr.h"

struct ib_mt_exec_price_diff {
    double mt_price = 0.0;
    uint64_t key = 0;  // the position id
};

class ib_mt_exec_price_diff_map : public qv_type_to_ptr<unsigned long long, ib_mt_exec_price_diff> {
public:
    ib_mt_exec_price_diff_map() : qv_type_to_ptr(gtstring<char>("qv_type_to_ptr"), true) {}

    using qv_type_to_ptr::get;
    // The record of the key, created with price 0.0 when the key is new.
    ib_mt_exec_price_diff* get(unsigned long long key);
    // The recorded price; asking for a new key leaves a record with 0.0.
    double mt_price(unsigned long long key);
    // Records a price above 0 and answers it; any other price records nothing and answers 0.0.
    double mt_price(unsigned long long key, double price);
};
