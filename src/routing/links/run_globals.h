#pragma once
// The session's global state as the routing engine reads it (targets, connectors, target tags). The session
// installs it when the global state exists and removes it before the state goes; without it there are no targets
// and no connectors.
class zorb_globals;

namespace routing {

zorb_globals* run_globals();
void set_run_globals(zorb_globals* globals);

}  // namespace routing
