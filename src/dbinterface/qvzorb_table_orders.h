#pragma once
// The older schema's names kept with the orders database: a plain row record of the orders table and the name and
// create text of the account_fixing table, which no schema step creates (the row operations build their SQL from
// the order model's objects and use neither).
#include <cstdint>

#include "liball/std/gtstring.h"

inline constexpr const char* __table_account_fixing_name = "account_fixing";
inline constexpr const char* __table_account_fixing_create =
    "CREATE TABLE IF NOT EXISTS [account_fixing] ([ib_account]  VARCHAR(20),[mt_account]  VARCHAR(20),[ib_balance]  "
    "FLOAT,[ib_equity]  FLOAT,[mt_balance]  FLOAT,[mt_equity]  FLOAT,[date_last_fixing] VARCHAR(25))";

struct qvzorb_table_orders {
    using text = gtstring<char>;

    text ticket;
    int64_t uid;
    int32_t orderstatus;
    text action;
    int32_t ordersize;
    text ordertype, tif, tifdate;
    double limitprice, stopprice, mt_stop, mt_target;
    int32_t orderrole;
    int32_t filled;
    text orderref, mt_symbol;
    bool done;
    text mt_comment, mt_location;

    qvzorb_table_orders() { reset(); }
    void reset() {
        ticket = text();
        uid = 0;
        orderstatus = -1;
        action = text();
        ordersize = 0;
        ordertype = tif = tifdate = text();
        limitprice = stopprice = mt_stop = mt_target = 0;
        orderrole = -1;
        filled = 0;
        orderref = mt_symbol = text();
        done = false;
        mt_comment = mt_location = text();
    }
};
