#pragma once
// The values of one order and one execution of the older order model, as the orders database books them. The
// order model fills them from its own objects.
#include <cstdint>

#include "liball/std/gtstring.h"

struct mt_order_row {
    gtstring<char> ticket;          // the order's ticket text; empty books nothing
    int64_t ticket_from = 0;
    int64_t positionid = 0;
    int64_t uid = 0;
    int orderstatus = 0;            // IB order status code
    gtstring<char> action;          // "BUY" or "SELL"
    int ordersize = 0;
    int filled = 0;
    gtstring<char> ordertype, tif, tifdate, mt_symbol;
    double limitprice = 0, stopprice = 0, mt_stop = 0, mt_target = 0;
    int orderrole = 0;
    gtstring<char> orderref;
    int mt_version = 0;
    int64_t mt_magic = 0;
    gtstring<char> mt_comment, mt_location;
    int target_id = 0;
};

struct mt_execution_row {
    gtstring<char> ticket;          // source ticket of the order the fill belongs to
    int64_t uid = 0;
    int64_t positionid = 0;
    gtstring<char> mt_symbol, account, mt_account, execid;
    double positions = 0;           // IB position after the fill
    double price = 0, mt_price = 0;
    bool buy = true;
    int shares = 0;
    double multiplier = 0;          // the contract's; 0 or less counts as 1
    double factor = 0;              // applied when above 0
    int target_id = 0;

    // The signed cost of the IB fill against the source's price: positive when IB filled better.
    double costs_diff_signed() const {
        if (!(mt_price > 0 && price > 0)) return 0;
        double d = buy ? mt_price - price : price - mt_price;
        d *= shares;
        d *= multiplier > 0 ? multiplier : 1;
        if (factor > 0) d *= factor;
        return d;
    }
};
