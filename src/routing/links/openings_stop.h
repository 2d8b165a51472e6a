#pragma once
// Whether a target takes no new openings now because its account protection (equity stop) has triggered, as the IB
// target facade answers: the stop flattened the account, and a copy of the next entry must not open it again. Only
// openings are held back (entries, adds, new pending orders and the legs that would stand alone with them); closes,
// cancels and changes of working orders still go out. The answer stands until the protection is armed again. The
// facade installs its answer when it is created and removes it at teardown; without one no target is stopped.
#include <functional>

namespace routing {

bool target_openings_stopped(int target_id);

// Installing none means no facade. Safe while other threads read.
void set_openings_stop(std::function<bool(int target_id)> stopped);

}  // namespace routing
