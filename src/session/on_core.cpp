/*
 * Keeps the single mutex and the per-thread nesting count that on_core's instantiations share.
 */
#include "src/session/on_core.h"

namespace core::actions::detail {

std::recursive_mutex& inline_bodies() {
    static std::recursive_mutex m;
    return m;
}

int& inline_depth() {
    thread_local int depth = 0;
    return depth;
}

}  // namespace core::actions::detail
