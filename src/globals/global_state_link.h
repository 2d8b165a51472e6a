#pragma once
// Where code above the global state and below the session (the sources, the registry of sources, the bridge)
// finds the session's global state. The session open installs it when it creates the global state; the answer is
// empty before that and after the teardown let it go.
#include <memory>

class zorb_globals;

namespace global_state_link {

// Holds the state weakly: the application owns it. Installing none removes it.
void install(std::weak_ptr<zorb_globals> state);
std::shared_ptr<zorb_globals> get();

}  // namespace global_state_link
