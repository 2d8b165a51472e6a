#pragma once
// The copier's own stores, which the IB target facade opens in its post_ctor, closed in the teardown in a fixed
// order once the core thread has stopped.

namespace core {

// Closes the order registry, the routing records and the mapping store in the teardown's order.
void close_copier_stores();

}  // namespace core
