#pragma once
// The target of an id in one snapshot of the target list, as zorb_globals::target answers it from the list's
// current version: for the routing run, which asks for every connector of an event and takes the list once.
#include "src/globals/zorb_globals.h"

namespace routing {

// The first target of the list with the id; null when there is none.
inline const zorb_globals::target_ptr* target_in(const zorb_globals::target_list::snapshot_type& targets,
                                                 int target_id) {
    for (const auto& t : targets)
        if (t && t->target_id == target_id) return &t;
    return nullptr;
}

}  // namespace routing
