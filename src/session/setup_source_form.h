#pragma once
// The source form of the setup page: the check of a source name, adding a source of kind 0 (MetaTrader terminal by
// its ident token), 1 (watched TWS / Gateway login) or 2 (Signal API client), the form of an existing source and the
// save of an edited one, and the texts and questions of the source menu with the hand block of new entries. Core
// thread (the page calls them inside core::run_sync); the changes are made by the core::actions source operations.
//
// The page adds with add_source(form read from the request over the defaults, true), and edits with
// source_form_of, the received fields over it, then save_source_form. A Signal API token never reaches a page: the
// texts carry its hint.
#include <cstdint>
#include <memory>
#include <string>

#include "src/core/token_hint.h"

class zorb_metatrader;

namespace core::setup {

struct source_form {
    int kind = 0;  // 0 MetaTrader terminal, 1 IBKR login, 2 Signal API client, 3 remote signal
    std::string name;
    std::string token;  // a MetaTrader source's ident token
    std::string ib_host = "127.0.0.1";
    int ib_port = 7496;
    int ib_client_id = 0;
    std::string ib_account;
    std::string sig_token;  // a Signal API source's token
    bool active = true;
    std::string pos_magic;
    std::string neg_magic;
    bool status_broadcast = false;
    std::string fingerprint;  // display only
};

// The outcome of adding or saving a source; info: title and text are a notice to show also when ok; store_failed:
// a step of the save could not be stored (a server fault, not a refusal of the form).
struct source_done {
    bool ok = false;
    bool info = false;
    std::string title;
    std::string text;
    int64_t key = 0;  // the signed source id; 0 when none
    bool store_failed = false;
};

using core::token_hint;

// What is wrong with the name for self (none: a new source); empty when usable. A name in use names the other
// source's header, its line breaks as " / ".
std::string source_name_problem(const std::string& name, const std::shared_ptr<zorb_metatrader>& self);
// check false skips the checks; the page always checks. Every refusal comes before anything is created.
source_done add_source(source_form form, bool check);
// False (form untouched) for no source.
bool source_form_of(const std::shared_ptr<zorb_metatrader>& source, source_form& form);
// A MetaTrader source's new ident token passes the checks of adding one (core::actions::check_mt_token) or the
// edit is refused before anything of it is applied. A step that could not be stored answers store_failed (the steps
// before it stay applied).
source_done save_source_form(const std::shared_ptr<zorb_metatrader>& source, const source_form& form);
// The magic-number lists, the ident token (an empty one, or one check_mt_token refuses, keeps the stored token) and
// the name, last; answers the name's problem (empty when none). stored, when given, is set false when the new name
// could not be stored.
std::string apply_mt_setup(const std::shared_ptr<zorb_metatrader>& source, const std::string& pos_magic,
                           const std::string& neg_magic, const std::string& token, const std::string& name,
                           bool* stored = nullptr);

std::string source_delete_question(const std::shared_ptr<zorb_metatrader>& source);
std::string source_not_deleted_text();
// Empty while the source's new entries are blocked by hand (releasing asks nothing).
std::string block_question(long long source_id);
std::string stop_entries_question();
// Blocks the source's new entries by hand, or releases that block.
void toggle_block(long long source_id);

}  // namespace core::setup
