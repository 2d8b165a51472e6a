/*
 * Turns target states and placement results into fixed texts for display, without allocating or
 * keeping any state.
 */
#include "LibIBKR/ib_copier_core/target_records.h"

#include "LibIBKR/ib_copier_core/PlaceError.h"

namespace zorbex {

const char* to_string(target_state state) {
    switch (state) {
        case target_state::disconnected: return "disconnected";
        case target_state::connecting: return "connecting";
        case target_state::syncing: return "syncing";
        case target_state::synced: return "synced";
        case target_state::reconnecting: return "reconnecting";
        case target_state::error: return "error";
    }
    // Reached only by a number outside the enum, such as one cast from an integer.
    return "?";
}

const char* place_error_text(long long code) {
    if (code >= 0) return "OK";
    return rororudu::to_string(static_cast<rororudu::PlaceError>(code));
}

}  // namespace zorbex
