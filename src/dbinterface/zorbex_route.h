#pragma once
// One connector of the routing matrix, keyed by (source id, target id).
#include <cstdint>

#include "liball/std/gtstring.h"

struct zorbex_route {
    using text = gtstring<char>;

    // The source's 64-bit instance hash as a non-negative signed value.
    int64_t source_uid = 0;
    int target_id = 0;
    bool enabled = false;
    double multiplier = 1.0;
    bool bal_armed = false;
    int alloc_type = 0;
    text alloc_name;
    text alloc_method;
    double alloc_pct = 0.0;
    // 0 no symbol filter, 1 only symbol_list, any other value all but symbol_blacklist.
    int list_mode = 0;
    text symbol_list;
    text symbol_blacklist;
    // 0: none.
    int64_t mapping_set_id = 0;
    // -1 follows the house setting.
    int ignore_sltp = -1;
    int positions_only = -1;

    // A connector can be stored only with a source and a target.
    bool storable() const { return source_uid != 0 && target_id >= 1; }
};
