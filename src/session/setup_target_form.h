#pragma once
// The target form of the setup page: the empty form of a new target, the form of a stored one, the checks and
// store of a form (through core::actions::save_target, which stores the record and its account protection and
// connects, reconnects or disconnects it), and the questions asked before a target is deactivated or deleted.
// Core thread (the page calls them inside core::run_sync).
//
// The page's save: target_form_new, target_form_of when the id is above 0, set id, overwrite the received fields
// (all but ap_baseline, nlv and offer_metatrader), save_target_form(form, true); on ok the id and new_group, else
// title and text - a server fault when store_failed, a refusal otherwise.
#include <string>

namespace core::setup {

struct target_form {
    int id = 0;    // 0 or below: a new target
    int kind = 0;  // 0 TWS / Gateway, 1 MetaTrader terminal, 2 Client Mode group
    std::string token;
    std::string group_name;  // the label; a Client Mode group's name
    std::string master;
    std::string host = "127.0.0.1";
    int port = 7497;
    bool active = false;
    bool ap_enabled = false;
    double ap_pct = 10.0;
    bool ap_trail = false;
    std::string ap_ref;
    double ap_baseline = 0.0;  // display only
    double nlv = 0.0;          // display only
    int flatten_on_flat = -1;  // -1 house, 0 off, else on
    int list_mode = 0;
    std::string symbols;
    // display only: the accounts the login reports (an FA login's without its master accounts), ", " between them
    std::string managed_accounts;
    bool offer_metatrader = false;  // "/Targets/offer_metatrader" when the form was made
};

// The outcome of a save. store_failed: the store itself failed (its reason is in the log), as opposed to a refusal.
struct saved {
    bool ok = false;
    std::string title;
    std::string text;
    int id = 0;
    bool new_group = false;
    bool store_failed = false;
};

target_form target_form_new();
// False (form untouched) when no target has the id.
bool target_form_of(int id, target_form& form);
// check false skips the field checks; the page always checks. An existing target keeps its kind and a MetaTrader
// target its ident token: an empty or equal token is the stored one, another is refused (with or without check).
saved save_target_form(const target_form& form, bool check);
// Empty when no question is needed (no such target, no facade, switched off, nothing open).
std::string target_deactivate_question(int id);
// Empty when no target has the id.
std::string target_delete_question(int id);

}  // namespace core::setup
