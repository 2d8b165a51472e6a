#pragma once
// One connector of the routing matrix, keyed by (source id, target id). A plain value: a stored connector is
// replaced whole, and readers copy it out of their snapshot of the connector list.
#include <cstdint>

#include "liball/std/qv_mfc_str.h"
#include "src/dbinterface/three_state.h"

struct zorbex_route {
    using text = qv_mfc_str;

    // The source's signed id (its instance hash as a non-negative signed value).
    int64_t source_uid = 0;
    int target_id = 0;
    // A connector that is off carries nothing.
    bool enabled = false;
    // Size multiplier of every copy; a value not above 0 counts as 1.0 (size_multiplier).
    double multiplier = 1.0;
    // Also scale by the net liquidation value of what the connector trades at the target (the account or FA group
    // alloc_name names, else the whole login) over the source's balance, when both are known.
    bool bal_armed = false;
    // 1: alloc_name names an FA group; any other value: an account.
    int alloc_type = 0;
    // Empty: the target's default allocation.
    text alloc_name;
    // FA allocation method; empty stands for "NetLiq".
    text alloc_method;
    double alloc_pct = 0.0;
    // 0 no symbol filter, 1 only symbol_list, any other value all but symbol_blacklist.
    int list_mode = 0;
    text symbol_list;
    text symbol_blacklist;
    // 0: none.
    int64_t mapping_set_id = 0;
    // Overrides of the house settings (three_state_on).
    int ignore_sltp = -1;
    int positions_only = -1;

    // A connector can be stored only with a source and a target.
    bool storable() const { return source_uid != 0 && target_id >= 1; }
    double size_multiplier() const { return multiplier > 0 ? multiplier : 1.0; }
};
