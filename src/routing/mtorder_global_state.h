#pragma once
// The global state as the older order model reaches it; installed with mtorder_links::set_globals when the session
// opens and removed before the global state goes.
#include <memory>

#include "src/routing/mtorder_links.h"

class zorb_globals;

// Sends on the global state's bridge server to the source's expert-advisor connection, reads its replace timer
// delay and hands out its order-status table and order statistics. The registry of sources has no lookup by instance hash yet: that answers none. Holds the state weakly:
// once it is gone, nothing is sent.
std::shared_ptr<mtorder_globals> mtorder_globals_of(const std::shared_ptr<zorb_globals>& state);
