#pragma once
// The older operations on the account protection (equity stop) of the master account. No frontend calls them; the
// protection of a target is set through the target operations. Operations (on_core.h). Each does nothing and
// answers failure (false, 0) with a warning in the main log when the session has no master account protection.
#include <string>

namespace core::actions {

// Refuses (false) a percentage that is not above 0 and below 99; otherwise sets active, percentage and trailing,
// stores the protection and, when active, evaluates it against the money at once.
bool legacy_protection_update(bool active, double pct, bool trail);
// Sets the active flag, disarms (baseline and stop level cleared), stores, and evaluates when active.
void legacy_protection_set_active(bool active);
// The trailing flag, in memory only.
void legacy_protection_set_trail(bool trail);
// 0 or a magnitude above 100 means 3; a negative percentage above -100 re-arms at the last money reading and counts
// as positive. Evaluates at once; answers the percentage used.
double legacy_protection_set_pct(double pct);
// The reference account (blanks trimmed; empty means "All"); stored with the protection and as
// "/AccountProtection/RefAccount" in config.json, saved at once; evaluates at once.
void legacy_protection_set_ref(const std::string& account);

}  // namespace core::actions
