/*
 * Turns a command's enums and type numbers into fixed texts. Values outside the known ones get a
 * fallback text, so callers always receive a valid string.
 */
#include "src/routing/planner/command.h"

namespace routing {

// The suffix keeps the orders of one ticket apart: ticket 42 gives 42 as entry, 42_s as stop loss
// and 42_c as exit.
std::string ticket_id::str() const {
    std::string s = std::to_string(ticket);
    switch (role) {
        case order_role::stop_loss: return s + "_s";
        case order_role::take_profit: return s + "_t";
        case order_role::exit: return s + "_c";
        default: return s;
    }
}

const char* command_kind_name(command_kind k) {
    switch (k) {
        case command_kind::place: return "PLACE";
        case command_kind::modify: return "MODIFY";
        case command_kind::cancel: return "CANCEL";
    }
    return "?";
}

const char* order_type_name(int32_t order_type) {
    static const char* const names[] = {"MKT", "LMT", "STP", "STPLMT"};
    // The bounds are tested before the array is indexed, so a negative number is caught too; a
    // longer list needs a higher bound.
    return order_type >= 0 && order_type <= 3 ? names[order_type] : "?";
}

const char* order_type_word(int32_t order_type) {
    switch (order_type) {
        case otype::lmt: return "LMT";
        case otype::stp: return "STP";
        case otype::stplmt: return "STP LMT";
        default: return "MKT";
    }
}

const char* role_word(order_role r) {
    switch (r) {
        case order_role::stop_loss: return "stoploss";
        case order_role::take_profit: return "takeprofit";
        case order_role::exit: return "exit";
        default: return "entry";
    }
}

}  // namespace routing
