#pragma once
// The position check after a target syncs (the core thread's "position comparison" step): for every source with an
// enabled connector to a synced target, once per source book epoch, the source's reported positions are compared
// with this copier's own fills and the broker account (routing::posrec), and the findings are logged. It sends and
// corrects nothing.
#include <functional>
#include <memory>
#include <vector>

namespace routing {

class routed_source;

// The sources to check; the registry of sources installs the list when it comes up, none removes it (no check).
using position_check_sources = std::function<std::vector<std::shared_ptr<routed_source>>()>;
void set_position_check_sources(position_check_sources list);

// One pass; core thread only.
void reconcile_positions_on_synced();
// Forgets every pair already compared, so that the next pass compares them all again.
void reconcile_positions_rearm();

}  // namespace routing
