/*
 * Answers questions about an order's state by looking its uid up in the shared status table on
 * every call, with nothing cached. The overloads taking an order settle the empty pointer
 * themselves and pass the rest on by uid.
 */
#include "src/routing/intake/order_status.h"

#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/mtorder_links.h"

namespace order_status {

int code_of(long long uid) {
    const auto table = mtorder_links::globals()->order_status_table();
    return table ? table->get(uid, 0) : 0;
}

bool is_pendig(long long uid) {
    if (uid < 1) return false;
    // Read once, so that all comparisons see the same code even if the table changes meanwhile.
    const int c = code_of(uid);
    return c == 2 || c == 5 || c == 7 || c == 8 || c == 11;
}

bool is_dead(long long uid) {
    if (uid < 1) return true;
    const int c = code_of(uid);
    return c == 9 || c == 10 || c == 12;
}

bool is_filled(long long uid) { return uid < 1 || code_of(uid) == 9; }

bool is_cancelled(long long uid) { return uid > 0 && code_of(uid) == 10; }

// Overlaps with is_pendig: code 5 is both pending and definite. An unknown uid gives 0 and fails
// the range.
bool status_in_definite_state(long long uid) {
    const int c = code_of(uid);
    return c >= 5 && c <= 12;
}

bool is_pendig(const std::shared_ptr<mt_ib_order>& o) { return o && is_pendig(o->uid); }
bool is_dead(const std::shared_ptr<mt_ib_order>& o) { return !o || is_dead(o->uid); }
bool is_filled(const std::shared_ptr<mt_ib_order>& o) { return !o || is_filled(o->uid); }
bool is_cancelled(const std::shared_ptr<mt_ib_order>& o) { return !o || is_cancelled(o->uid); }
bool status_in_definite_state(const std::shared_ptr<mt_ib_order>& o) { return o && status_in_definite_state(o->uid); }

}  // namespace order_status
