#pragma once
// Names of MetaTrader's order enums. Order types: 0 buy, 1 sell, 2 buy limit, 3 sell limit, 4 buy stop,
// 5 sell stop, 6 buy stop limit, 7 sell stop limit, 8 close by. Order states (MetaTrader 5): 0 started,
// 1 placed, 2 canceled, 3 partial, 4 filled, 5 rejected, 6 expired.
#include "liball/std/qv_mfc_str.h"

namespace metatrader5 {

// 1 "DAY", 2 "GTD", any other value "GTC".
qv_mfc_str itif2string(int time_kind);
// The state's name; empty for any other value.
qv_mfc_str istatus2string(int state);
// Started, placed or partially filled.
bool ostatusactive(int state);
// Every state but canceled, rejected and expired.
bool ostatusvalid(int state);
bool ostatusfilled(int state);
// Every type but the market buy and sell; a negative value counts as pending (the test is unsigned).
bool order_type_pending(int order_type);

}  // namespace metatrader5

namespace metatrader_common {

// "MKT", "LMT", "STP", "STPLMT" for types 0..7, "MKT" for 8 (close by); empty for any other value.
qv_mfc_str iordertype2string(int order_type);
// "BUY" for the even types 0..6, "SELL" for the odd types 1..7, "CLOSE_BY" for 8; empty for any other value.
qv_mfc_str iaction2string(int order_type);

}  // namespace metatrader_common
