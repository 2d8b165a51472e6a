#pragma once
// The operations on targets: storing one from the target form, switching one or all on and off, deleting one, and
// finding the target whose login manages an account. Operations (on_core.h): each body runs on the core thread.
// The connection of the IB target facade follows a target's active flag; lines about one target go to its own log.
#include <functional>
#include <memory>
#include <string>

class zorbex_target;

namespace core::actions {

// The account protection (equity stop) the operator asks for one target.
struct protection_settings {
    bool active = false;
    double risk_pct = 10.0;  // percent of the reference value
    bool trail = false;
    std::string ref_account;  // empty: every account of the login, stored as "All"
};

// Stores the edited record (a TWS client id of 0 becomes this installation's id for the master account), applies
// the protection when the target has one, and connects, reconnects or disconnects it as its active flag and the
// form's was_active and endpoint_changed say. A new target starts with no queued command of its id (one queued for a
// deleted target of that id is dropped unsent). False for no record or a failed store.
bool save_target(std::shared_ptr<zorbex_target> target, bool is_new, bool was_active, bool endpoint_changed,
                 const protection_settings& protection);

// 0 switched (connect_rc, when given: the facade's connect or disconnect answer, 1 done); 1 no such target or no
// facade; 2 refused: an IB login or MetaTrader target without a master account cannot be activated; 3 the new state
// could not be stored and the flag is back as it was.
int set_target_active(int target_id, bool active, int* connect_rc);

// Every target whose flag differs (Client Mode groups included); one whose new state cannot be stored is set back
// and not counted. Answers the number switched.
int set_all_targets_active(bool active);

// Deletes a Client Mode group's access keys first, then disconnects the target, deletes its connectors and the
// target; once it is deleted, drops the commands queued for it, moves its order rows off the id (orders.db holds the
// move before the call returns) and forgets its connection: nothing of it is left to a target given its id later.
// 0 deleted; 1 an id below 1, or a Client Mode group whose access keys could not all be deleted (the key store is not
// open, or a delete failed: the group and its connectors stay, the keys deleted are gone), or the target itself
// could not be deleted (its connectors and keys are gone by then; its queued commands and order rows are kept, and
// its connection is not forgotten); 2 refused, nothing changed: the order registry is not open, so the rows could
// not leave the id (a Client Mode group, which books no orders, is deleted all the same).
int delete_target(int target_id);

// The first target of the facade's target manager whose login manages exactly this account and whose master
// account is verified (a login not checked yet may be another customer's); 0 when none does.
int target_of_account(const std::string& account);

}  // namespace core::actions
