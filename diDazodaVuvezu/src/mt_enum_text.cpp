/*
 * Turns numeric order codes into names and yes-or-no answers by tables, switches and range tests;
 * no state is kept.
 */
#include "diDazodaVuvezu/src/mt_enum_text.h"

namespace metatrader5 {

qv_mfc_str itif2string(int time_kind) {
    switch (time_kind) {
        case 1: return "DAY";
        case 2: return "GTD";
        default: return "GTC";
    }
}

qv_mfc_str istatus2string(int state) {
    static const char* const names[] = {"started", "placed", "canceled", "partial", "filled", "rejected", "expired"};
    // The range test comes before the index, so a state such as 7 or -1 gives an empty text
    // instead of a read outside the table.
    return state >= 0 && state <= 6 ? qv_mfc_str(names[state]) : qv_mfc_str();
}

bool ostatusactive(int state) { return state == 0 || state == 1 || state == 3; }
// Tests by exclusion, so a number outside the known states, such as 9, counts as valid.
bool ostatusvalid(int state) { return state != 2 && state != 5 && state != 6; }
bool ostatusfilled(int state) { return state == 4; }
// Close by, type 8, also counts as pending here.
bool order_type_pending(int order_type) { return static_cast<unsigned>(order_type) > 1u; }

}  // namespace metatrader5

namespace metatrader_common {

qv_mfc_str iordertype2string(int order_type) {
    static const char* const names[] = {"MKT", "MKT", "LMT", "LMT", "STP", "STP", "STPLMT", "STPLMT", "MKT"};
    return order_type >= 0 && order_type <= 8 ? qv_mfc_str(names[order_type]) : qv_mfc_str();
}

qv_mfc_str iaction2string(int order_type) {
    // Has to come before the range test, which would answer 8 with an empty text.
    if (order_type == 8) return "CLOSE_BY";
    if (order_type < 0 || order_type > 7) return qv_mfc_str();
    // Parity gives the side: 4 is a buy stop, so "BUY"; 5 is a sell stop, so "SELL".
    return order_type % 2 == 0 ? "BUY" : "SELL";
}

}  // namespace metatrader_common
