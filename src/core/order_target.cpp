/*
 * Keeps one integer per thread; each scope saves the value it finds and restores it when
 * destroyed, so nested scopes unwind in reverse order.
 */
#include "src/core/order_target.h"

namespace core {

namespace {
thread_local int t_order_target = 0;
}

int order_target() { return t_order_target; }

order_target_scope::order_target_scope(int target_id) : saved_(t_order_target) { t_order_target = target_id; }

order_target_scope::~order_target_scope() { t_order_target = saved_; }

}  // namespace core
