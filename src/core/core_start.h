#pragma once
// Bringing the copying engine up and down around the core thread.

namespace core {

// Asks the IB target facade to connect every target; the number that started connecting (0 without a facade).
int connect_targets();
void start();
void stop();

}  // namespace core
