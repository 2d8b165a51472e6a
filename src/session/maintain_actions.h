#pragma once
// Maintain Source Positions for every routed source at once (the test hooks' "maintain_all"). Core thread.

namespace core::actions {

// Every live source other than a Signal API source with an enabled connector: an IBKR source reconciles at once,
// any other is armed for its next position report. Answers the number of sources asked.
int maintain_all_sources();

}  // namespace core::actions
