#pragma once
// Copying the contents of one locked container into another, under the lock of each side.
#include <mutex>

#include "liball/std/qv_mutex.h"

// A copy of the items, taken while their owner is locked (for copy constructors).
template <typename Items>
Items qv_locked_copy(const qv_mutex& owner, const Items& items) {
    qv_lock hold(owner);
    return items;
}

// Assigns the source's items to the target's, both owners locked together (for copy assignment).
template <typename Items>
void qv_locked_assign(const qv_mutex& target_owner, Items& target, const qv_mutex& source_owner, const Items& source) {
    if (&target_owner == &source_owner) return;
    std::scoped_lock hold(target_owner, source_owner);
    target = source;
}
