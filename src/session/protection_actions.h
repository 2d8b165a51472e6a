#pragma once
// The account protection (equity stop) of every target at once, and the arming of each protected target's baseline
// at its first known net liquidation value. Operations (on_core.h).

namespace core::actions {

// Sets active, percentage and trailing on every target's protection and stores each; the reference accounts stay.
// Answers the number changed (0 without an IB target facade).
int set_protection_all(bool active, double risk_pct, bool trail);

// The slow chain's last step: a protected target (not a Client Mode group) that is not armed yet takes its net
// liquidation value as baseline once the value is known. Only a target whose login is verified as its master
// account is armed: another account's value would put the stop at the wrong level.
void arm_protection_baselines();

}  // namespace core::actions
