#pragma once
// One account's position in one contract as IB reports it. Every read and write of the fields goes under the
// object's own lock; readers that need the numbers consistent take it (or use values()).
#include <cstdint>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"

class ibapi_contract_position : public qv_mutex {
public:
    using text = gtstring<char>;

    struct numbers {
        double position = 0;
        double average_cost = 0;
        double daily_pnl = 0;
        double unrealized_pnl = 0;
    };

    ibapi_contract_position(const text& account, int32_t contract_id);
    ~ibapi_contract_position() override = default;

    // Stores each non-empty argument; an empty one leaves its field unchanged.
    void describe(const text& symbol, const text& security_type);
    void set(const numbers& values);
    numbers values() const;
    text account_code() const;
    text symbol_text() const;
    text security_type_text() const;

    // The display text of a size: "0" up to 0.9, fractions as the quantity text, whole numbers with a point
    // before every group of three digits ("-1.234").
    static text make_position_string(double size);

    double position = 0;  // signed: positive long, negative short
    double average_cost = 0;
    double daily_pnl = 0;       // 0 while IB has not reported it
    double unrealized_pnl = 0;  // 0 while IB has not reported it
    text account;
    text symbol;
    text security_type;
    int32_t contract_id = 0;
};
