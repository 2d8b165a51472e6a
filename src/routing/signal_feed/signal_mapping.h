#pragma once
// Symbol tables over the signal feed. The publisher exports the mapping sets that the connectors of a receiver's
// sources use; the receiver imports them into its own mapping store as read-only "HUB: ..." tables, matched by
// their hub mark (the sender's link id and the name the sender gave them), refilled at every delivery and removed
// when no longer sent. Core thread; both keep no state between calls.
#include <string>
#include <vector>

#include "src/routing/signal_feed/vlx_signal_mapping.h"

namespace routing::signal_mapping {

// The sets used by any connector (switched on or not) of these sources, never one received from another copier;
// rows that cannot be sent are counted in skipped_rows. Empty while the mapping store is not open.
vlx_signal::mapping_sets export_for(const std::vector<long long>& source_ids);

// Stores a delivery from `sender`; answers the number of tables received (0 while the store is not open). The
// summary in English, and in the calling thread's interface language when `summary_shown` is given. A contract the
// store knows by its IB key is used as it stands: a delivery never changes this copier's contracts.
int import_from(const std::string& sender, const std::string& display_name, const vlx_signal::mapping_sets& received,
                std::string& summary, std::string* summary_shown);

}  // namespace routing::signal_mapping
