#pragma once
// The global state as the older order model reaches it; installed with mtorder_links::set_globals when the session
// opens and removed before the global state goes.
#include <functional>
#include <memory>

#include "src/routing/older_model/mtorder_links.h"

class zorb_globals;

// The source of an instance hash (unsigned decimal text), as the registry of sources finds it; null for none.
using mtorder_source_lookup = std::function<std::shared_ptr<mtorder_source>(const mtorder_globals::text& hash)>;

// Sends on the global state's bridge server to the source's expert-advisor connection, reads its replace timer
// delay, hands out its order-status table and order statistics, finds sources by instance hash through the
// registry's lookup (none without one) and asks the registry of sources for older orders by uid and ticket. Holds
// the state weakly: once it is gone, nothing is sent and nothing is found.
std::shared_ptr<mtorder_globals> mtorder_globals_of(const std::shared_ptr<zorb_globals>& state,
                                                    mtorder_source_lookup find_source = nullptr);
