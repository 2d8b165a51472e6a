#pragma once
// The values of one order of the older order model, as the orders database books them. The order model fills them
// from its own objects.
#include <cstdint>

#include "liball/std/gtstring.h"

struct mt_order_row {
    gtstring<char> ticket;  // the order's ticket text; empty books nothing
    int64_t ticket_from = 0;
    int64_t positionid = 0;
    int64_t uid = 0;
    int orderstatus = 0;    // IB order status code
    gtstring<char> action;  // "BUY" or "SELL"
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
