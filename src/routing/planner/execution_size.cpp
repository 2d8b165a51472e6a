/*
 * Computes an order's size from what its key lacks.
 */
#include "src/routing/planner/execution_size.h"

#include <algorithm>

namespace routing {

int64_t execution_key::committed() const { return held + (working ? std::max<int64_t>(0, osize - filled) : 0); }

int64_t execution_order_size(int64_t total, const execution_key& key) {
    const int64_t missing = total - key.committed();
    if (missing <= 0) return 0;
    // Total 10, held 4, working 6 with 4 filled: 4 are missing, so 10 is sent.
    return key.working ? std::max(key.osize, key.filled) + missing : missing;
}

}  // namespace routing
