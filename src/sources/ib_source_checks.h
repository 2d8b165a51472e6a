#pragma once
// What happens around a watched login's connection: the checks each time it has synced (a login that also
// manages an account a target trades is refused, a login other than the configured master account's is
// refused), the errors TWS sends on it (an unreachable TWS logged once, then every 15 minutes), its net position
// per contract, and Maintain Source Positions after downtime.
#include <cstdint>
#include <map>

#include "LibIBKR/ib_copier_core/source_records.h"

namespace routing {

void on_source_synced(long long source_id);
void on_source_error(const zorbex::source_error& error);

// The overlap guard again for every synced IBKR source: a target that was not connected when a source synced
// reported no accounts then. The fast tick's poll runs it when a target has synced.
void ib_sources_recheck_overlap();

// Empties `out`; for a synced source, the login's net position per contract over all its accounts. False (no
// net) when not synced or when the positions leave out one of the login's accounts.
bool ib_source_net(long long source_id, std::map<long, double>& out);

// Withdraws every live copy of a source order the login no longer reports working, then closes on the target
// (0 or less: every target) what the copier holds where the source is flat; closes nothing (0) when the positions
// leave out one of the login's accounts. -1 while the source is not synced, else the quantity queued to be squared
// off.
int ibkr_source_reconcile(long long source_id, int target_id);

}  // namespace routing
