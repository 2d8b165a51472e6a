/*
 * Answers account-model queries with a constant, keeping no state.
 */
#include "src/routing/mt_target_mode.h"

namespace routing {

// The id is not checked: unknown or negative ones give 0 too.
int mt_target_mode(int) { return 0; }

}  // namespace routing
