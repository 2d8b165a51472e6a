#pragma once
// The IBKR sources as a set: the one source manager of the process, kept in step with the registry's switched-on
// IBKR sources (a source on a target's TWS endpoint is refused and switched off), driven on every fast tick of the
// core thread together with the releases of held orders, its connection states logged once per outage, and
// stopped at teardown. Everything runs on the core thread, except the first sync, which runs at start before the
// core thread exists.
#include "LibIBKR/ib_copier_core/source_manager.h"

namespace routing {

zorbex::source_manager& sources();

void ib_sources_sync();
void ib_sources_poll();
void ib_sources_stop();
// A spdlog level name; null changes nothing.
void ib_sources_set_log_level(const char* level);
// Whether the source's connection is synced.
bool ib_source_connected(long long source_id);

// The state handler (the manager calls it from its poll). Disconnected and reconnecting forget the source's book
// and working-order report; connecting does not, since its poll may already have handed over the new snapshot.
void on_source_state(long long source_id, zorbex::source_state state);

}  // namespace routing
