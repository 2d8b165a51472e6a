/*
 * Gives an event its identifying number and turns its numeric codes into fixed texts for printing,
 * with a fallback text for values outside the tables.
 */
#include "src/routing/events/mt_event.h"

namespace routing {

uint64_t position_key(const mt_event& e) {
    if (e.mode == account_mode::mt4) return e.ticket != 0 ? e.ticket : e.position_id;
    return e.position_id != 0 ? e.position_id : e.ticket;
}

const char* event_kind_name(event_kind k) {
    static const char* const names[] = {
        "open", "modify-pending", "cancel-pending", "modify-bracket", "modify-position", "switch", "close", "close-by"};
    const int v = static_cast<int>(k);
    // The table starts at kind 1, hence v - 1: close is 7 and reads names[6]. New kinds need both
    // an entry in enum order and a higher bound.
    return v >= 1 && v <= 8 ? names[v - 1] : "unknown";
}

const char* mt_type_name(int32_t mt_type) {
    switch (mt_type) {
        case otype::lmt: return "LMT";
        case otype::stp: return "STP";
        case otype::stplmt: return "STPLMT";
        default: return "MKT";
    }
}

const char* pkind_name(int32_t pkind) {
    static const char* const names[] = {"ask", "bid", "fill", "limit", "stop"};
    return pkind >= 1 && pkind <= 5 ? names[pkind - 1] : "none";
}

}  // namespace routing
