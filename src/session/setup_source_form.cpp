/*
 * Adds, reads and edits sources for the setup page and words its delete, block and stop dialogs.
 * An add goes through trimming, the checks of its kind and the name check before core::actions
 * creates the source. An edit runs the checks that can refuse it before it changes anything, then
 * applies its steps one by one; nothing here rolls back earlier steps when a later one cannot be
 * stored. Results travel in source_done, where the checking helpers use an empty title for no
 * objection, so callers go on only when the title is empty.
 */
#include "src/session/setup_source_form.h"

#include <vector>

#include "src/config/i18n.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/source_names.h"
#include "src/session/setup_matrix.h"
#include "src/session/setup_text.h"
#include "src/session/source_actions.h"
#include "src/session/source_name_actions.h"

namespace core::setup {

namespace {

using detail::tr;
using detail::tr_text;
using source_ptr = std::shared_ptr<zorb_metatrader>;

// Names, hosts and accounts lose blanks and tabs at their ends; pasted tokens are trimmed with the
// wider set below, which also takes line breaks.
constexpr const char* blanks = " \t";
constexpr const char* white = " \t\r\n";

// Cuts the ends only: "  My EA " becomes "My EA" and the inner blank stays. The early return is
// needed for text that is empty or made of the set alone, because substr throws when it is given
// npos as its start.
std::string trimmed(const std::string& s, const char* set) {
    const size_t first = s.find_first_not_of(set);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

// The title comes in untranslated, marked with i18n::mark at the call, and is translated here; the
// text arrives already translated. The title must not be empty, since callers recognise a refusal
// by it.
source_done refused(const char* title, std::string text) {
    source_done d;
    d.title = tr(title);
    d.text = std::move(text);
    return d;
}

// A step of an edit that could not be stored: the store's own log line says why.
source_done store_failure(int64_t key) {
    source_done d = refused(i18n::mark("Edit source"), tr("The source could not be saved - see the log."));
    // Sets a failed store apart from a refusal of what the user entered, as both come back without
    // ok.
    d.store_failed = true;
    d.key = key;
    return d;
}

// A null title leaves the title unset. The MetaTrader add uses this to succeed without a message.
source_done added(const source_ptr& source, bool info, const char* title, std::string text) {
    source_done d;
    d.ok = true;
    d.info = info;
    d.key = source->mtinstance_hash_signed();
    if (title) d.title = tr(title);
    d.text = std::move(text);
    return d;
}

// The Signal API token as a client may present it: 8 to 63 bytes, "SIG-" first, no blank, control byte, quote,
// apostrophe or backslash (it travels inside lines and JSON).
bool usable_signal_token(const std::string& t) {
    // The limits count bytes: "SIG-abcd" has 8 and passes, "SIG-abc" has 7 and fails.
    if (t.size() < 8 || t.size() > 63 || t.compare(0, 4, "SIG-") != 0) return false;
    // The cast matters where char is signed: without it bytes from 128 up would be negative, fall
    // below 33 and be refused like control bytes.
    for (const char c : t)
        if (static_cast<unsigned char>(c) < 33 || c == '"' || c == '\'' || c == '\\') return false;
    return true;
}

// An IBKR source's master account is what proves that the watched login is the one meant: never empty, when adding
// or editing.
source_done account_missing() {
    return refused(i18n::mark("Master account missing"),
                   tr("Enter the master account this login must report.\n\nWithout it nothing checks that the "
                      "copier is watching the TWS you meant - a wrong port or a second login on this machine "
                      "would be copied silently."));
}

// The checks of one kind before anything is added; an empty title when they pass.
source_done kind_problem(source_form& f) {
    // The form is changed in place: the trimmed token, host and account and the default host set
    // here are what add_by_kind uses afterwards. A kind without a branch passes unchecked.
    if (f.kind == zorb_metatrader::kind_metatrader) {
        // Only a missing token is caught here. Whether it is valid or already in use is left to
        // token_problem, which add_by_kind calls.
        if (f.token.empty())
            return refused(i18n::mark("Ident token missing"),
                           tr("Paste the ident token the expert advisor shows.\n\nWithout it no MetaTrader can ever "
                              "attach to this source - an empty token matches nothing, deliberately."));
    } else if (f.kind == zorb_metatrader::kind_signal) {
        // Trimmed before the test, because a line break picked up with the paste would otherwise
        // fail the whole token. The form gets the trimmed token only once it has passed.
        const std::string token = trimmed(f.sig_token, white);
        if (!usable_signal_token(token))
            return refused(i18n::mark("Token missing"),
                           tr("Paste the token the client shows - it starts with SIG-.\n\nA client "
                              "that shows none (a script) uses a token of its own choice that starts "
                              "with SIG-."));
        f.sig_token = token;
    } else if (f.kind == zorb_metatrader::kind_ibkr) {
        f.ib_host = trimmed(f.ib_host, blanks);
        if (f.ib_host.empty()) f.ib_host = "127.0.0.1";
        if (f.ib_port < 1)
            return refused(i18n::mark("Invalid port"),
                           tr("Port must be greater than 0 (TWS 7496/7497, Gateway 4001/4002)."));
        // 0 is a usable client id, so only negative numbers are refused, while the port above has
        // to be at least 1.
        if (f.ib_client_id < 0)
            return refused(i18n::mark("Invalid client id"),
                           tr("The client id cannot be negative. Use 0 to see the orders of that TWS session, or the "
                              "Master Client ID to see everything the account does."));
        // Blanks around it would never match what the login reports, and blanks alone are no account.
        f.ib_account = trimmed(f.ib_account, blanks);
        if (f.ib_account.empty()) return account_missing();
    }
    return {};
}

// Why the ident token cannot be the token of self (null: a source to be added); an empty title when it can.
source_done token_problem(const std::string& token, const source_ptr& self) {
    switch (core::actions::check_mt_token(token, self)) {
        case core::actions::mt_token_use::usable: return {};
        case core::actions::mt_token_use::invalid:
            return refused(i18n::mark("Invalid token"),
                           tr("The ident token is invalid or corrupted. Paste the exact token shown by the EA."));
        case core::actions::mt_token_use::other_source:
            return refused(i18n::mark("Source exists"), tr("A source with this ident token already exists."));
        // Leaves the switch, so the return at the end answers both this case and any value that
        // has no case of its own.
        case core::actions::mt_token_use::target: break;
    }
    return refused(i18n::mark("Account is a target"),
                   tr("This MetaTrader account is already a copy TARGET. It cannot be a source of the same copier."));
}

// Creates the source and words the result; a null pointer from core::actions is reported as a
// duplicate. Any kind other than IBKR and Signal API takes the MetaTrader path at the end.
source_done add_by_kind(const source_form& f) {
    if (f.kind == zorb_metatrader::kind_ibkr) {
        const auto s = core::actions::add_ibkr_source(f.name, f.ib_host, f.ib_port, f.ib_client_id, f.ib_account);
        if (!s)
            return refused(i18n::mark("Source exists"),
                           tr("A source for that address, port, client id and account already exists."));
        return added(s, true, i18n::mark("IBKR source added"),
                     tr("The copier now watches this TWS. It only observes it: a source connection has no order path "
                        "at all, so nothing can ever be placed there.\n\nNothing is copied ANYWHERE yet either - that "
                        "needs a connector to a target, switched on."));
    }
    if (f.kind == zorb_metatrader::kind_signal) {
        const auto s = core::actions::add_signal_source(f.name, f.sig_token);
        if (!s)
            return refused(i18n::mark("Source not created"), tr("A Signal API source with this token already exists."));
        // The token is the client's only credential: the page gets its hint, never the token.
        return added(s, true, i18n::mark("Signal API source added"),
                     tr("The Signal API source is created. The client that presents this token is let in when it "
                        "connects to the API port:") +
                         std::string("\n\n") + token_hint(f.sig_token) + "\n\n" +
                         tr("The local API port is open. Nothing is copied yet: switch on a connector from this "
                            "source to a target in the routing matrix."));
    }
    // This check also runs when add_source was called with check false, because it lies outside
    // the block that the flag skips.
    if (source_done problem = token_problem(f.token, nullptr); !problem.title.empty()) return problem;
    bool valid = false;
    const auto s = core::actions::add_mt_source(f.name, f.token, valid);
    if (!s) return refused(i18n::mark("Source exists"), tr("A source with this ident token already exists."));
    return added(s, false, nullptr, std::string());
}

// Looks the label up by id. An unknown source gives an empty text, so the block dialog and
// toggle_block still work, only without a name.
std::string label_of(long long source_id) {
    const auto sources = detail::registry();
    const auto source = sources ? sources->key2mti(source_id) : nullptr;
    return source ? source->label().str() : std::string();
}

}  // namespace

// Turns the result of the name check into a text for the user. A result without a case of its own
// is treated as a name already taken, and the source that has it is then searched for and
// described. self is null for an add and the edited source for a rename.
std::string source_name_problem(const std::string& name, const source_ptr& self) {
    switch (core::actions::check_source_name(name, self)) {
        case zorb_metatrader_map::label_ok: return {};
        case zorb_metatrader_map::label_empty: return tr("Give the source a name.");
        case zorb_metatrader_map::label_too_long: return tr("The name is too long - at most 64 characters.");
        case zorb_metatrader_map::label_bad_character:
            return tr("The name may not contain quotes ( ' \" ) or a backslash.");
        default: break;
    }
    std::string text =
        tr("Another source already has this name. Each source needs its own name - it is how the "
           "routing matrix, the tables and the logs tell them apart.");
    const auto sources = detail::registry();
    // Without the registry the general text still goes out, only without the source that holds the
    // name.
    if (!sources) return text;
    std::vector<source_ptr> all;
    sources->export_elements_const(all);
    for (const auto& s : all) {
        // Names are compared with source_names::same, not byte by byte here. Skipping self and
        // deleted sources keeps the message from pointing at the source being edited or at one
        // that is gone.
        if (!s || s == self || s->deleted() || !routing::source_names::same(s->label().str(), name)) continue;
        std::string header = source_header(s).text;
        // Puts the header's lines on one line. The search goes on 3 bytes further because the
        // replacement is 3 bytes long: in "a\nb" the break is at 1, the text becomes "a / b" and
        // the search resumes at 4, on the "b".
        for (size_t at = header.find('\n'); at != std::string::npos; at = header.find('\n', at + 3))
            header.replace(at, 1, " / ");
        text += "\n\n" + i18n::fill(tr("It is used by the source #1."), &header, 1);
        // One holder is enough for the message, so the first match in registry order ends the
        // search.
        break;
    }
    return text;
}

// With check false the form goes to add_by_kind as it came: no trimming, no default host, no check
// of the name or of the kind's fields. The caller then has to supply finished values. The form is
// taken by value, so the corrections made here do not reach the caller's copy.
source_done add_source(source_form f, bool check) {
    if (check) {
        if (f.kind == zorb_metatrader::kind_metatrader) {
            const std::string token = trimmed(f.token, white);
            // A token such as " SIG-abcdefgh" in the MetaTrader field turns the form into a Signal
            // API source. This has to come before the name test, because a Signal API source may
            // be added without a name. The token is copied untrimmed, and kind_problem trims it
            // for its new kind.
            if (token.size() >= 4 && token.compare(0, 4, "SIG-") == 0) {
                f.sig_token = f.token;
                f.kind = zorb_metatrader::kind_signal;
            }
        }
        f.name = trimmed(f.name, blanks);
        // IBKR and Signal API sources go on without a name, so an empty one reaches their add
        // call.
        if (f.name.empty() && f.kind != zorb_metatrader::kind_ibkr && f.kind != zorb_metatrader::kind_signal)
            return refused(
                i18n::mark("Name missing"),
                tr("Give the source a name - it is how the routing matrix, the tables and the logs show it."));
        if (source_done problem = kind_problem(f); !problem.title.empty()) return problem;
        // An empty name that was let through above must skip this check, which has a refusal of
        // its own for empty names.
        if (f.kind == zorb_metatrader::kind_metatrader || !f.name.empty())
            if (std::string problem = source_name_problem(f.name, nullptr); !problem.empty())
                return refused(i18n::mark("Name not usable"), problem);
    }
    return add_by_kind(f);
}

// Without a source the result is false and form stays as it was. Otherwise a fresh form is filled
// and assigned at the end, so no field of an earlier source survives in it.
bool source_form_of(const source_ptr& source, source_form& form) {
    if (!source) return false;
    source_form f;
    const int kind = source->source_kind();
    // Kinds 1 to 3 are kept as they are and any other value becomes 0, so the branches below see
    // only 0 to 3.
    f.kind = kind >= 1 && kind <= 3 ? kind : 0;
    f.name = source->label().str();
    f.active = source->active();
    // Only the fields of the source's own kind are filled; those of the other kinds keep their
    // defaults.
    if (f.kind == zorb_metatrader::kind_metatrader) {
        f.token = source->source_token().str();
        f.pos_magic = source->positive_magic().str();
        f.neg_magic = source->negative_magic().str();
        f.status_broadcast = source->allow_order_status_broadcast();
        f.fingerprint = source->fingerprint_short().str();
    } else if (f.kind == zorb_metatrader::kind_signal) {
        f.sig_token = source->source_token().str();
    } else if (f.kind == zorb_metatrader::kind_ibkr) {
        f.ib_host = source->ib_host().str();
        f.ib_port = source->ib_port();
        f.ib_client_id = source->ib_client_id();
        f.ib_account = source->ib_account().str();
    }
    form = f;
    return true;
}

// The kind is taken from the source and not from the form, so an edit cannot change it. Signal API
// and remote sources come first, then IBKR, and whatever is left is handled as MetaTrader.
source_done save_source_form(const source_ptr& source, const source_form& form) {
    if (!source) return refused(i18n::mark("Edit source"), tr("There is no such source."));
    source_form f = form;
    f.name = trimmed(f.name, blanks);
    const int kind = source->source_kind();
    source_done done;
    // Set before any check, so the refusals built on done tell the page which source they belong
    // to.
    done.key = source->mtinstance_hash_signed();
    if (kind == zorb_metatrader::kind_signal || kind == zorb_metatrader::kind_remote) {
        // An empty name means keep the present one. IBKR sources get a newly built default name
        // instead.
        if (f.name.empty()) f.name = source->label().str();
        if (std::string problem = source_name_problem(f.name, source); !problem.empty()) {
            done.title = tr("Name not usable");
            done.text = problem;
            return done;
        }
        bool stored = core::actions::rename_source(source, f.name);
        // A remote source takes only the name from the form; its active flag is left alone. The &=
        // keeps an earlier failure and still carries out this step.
        if (kind == zorb_metatrader::kind_signal && f.active != source->active())
            stored &= core::actions::set_source_active(source, f.active);
        if (!stored) return store_failure(done.key);
        done.ok = true;
        return done;
    }
    if (kind == zorb_metatrader::kind_ibkr) {
        // The account and the name are both settled before the first change, so a refusal leaves
        // the source as it was.
        f.ib_account = trimmed(f.ib_account, blanks);
        if (f.ib_account.empty()) {
            source_done problem = account_missing();
            problem.key = done.key;
            return problem;
        }
        // Built from the account in the form, not the stored one, so the default name fits the
        // account about to be set. That is why the account has to be trimmed and checked first.
        if (f.name.empty()) f.name = core::actions::default_ibkr_source_name(f.ib_account, f.ib_client_id, source);
        if (std::string problem = source_name_problem(f.name, source); !problem.empty()) {
            done.title = tr("Name not usable");
            done.text = problem;
            return done;
        }
        bool stored = core::actions::rename_source(source, f.name);
        // Only noted for the message at the end: host, port and client id are not written anywhere
        // in this function.
        const bool endpoint_differs = source->ib_host().str() != f.ib_host || source->ib_port() != f.ib_port ||
                                      source->ib_client_id() != f.ib_client_id;
        // Compared with the stored account first, so an unchanged one causes no store.
        if (f.ib_account != source->ib_account().str())
            stored &= core::actions::set_ibkr_source_account(source, f.ib_account);
        if (f.active != source->active()) stored &= core::actions::set_source_active(source, f.active);
        if (!stored) return store_failure(done.key);
        done.ok = true;
        // The edit still counts as successful, since name, account and active flag are stored by
        // now. The note tells the user which part was left out.
        if (endpoint_differs) {
            done.info = true;
            done.title = tr("Endpoint not changed");
            done.text =
                tr("The IP, port and client id are what this source IS - its identity is derived from them, "
                   "and every connector and every order already placed is keyed on that identity.\n\nDelete "
                   "this source and create a new one for the other endpoint.");
        }
        return done;
    }
    // A new token is checked as one of a source to be added, before anything of the edit is applied.
    if (const std::string token = trimmed(f.token, white); !token.empty() && token != source->source_token().str())
        if (source_done problem = token_problem(token, source); !problem.title.empty()) {
            problem.key = done.key;
            return problem;
        }
    // From here on nothing is refused any more. This flag, like the magics in apply_mt_setup, is
    // set on the source object itself, so save_source has to come after both.
    source->allow_order_status_broadcast(f.status_broadcast);
    // An unchanged active flag counts as stored; the short circuit skips the call.
    bool stored = f.active == source->active() || core::actions::set_source_active(source, f.active);
    // Two separate outcomes come back: the returned text says that the name was not usable, while
    // stored turns false when a usable name could not be saved.
    const std::string problem = apply_mt_setup(source, f.pos_magic, f.neg_magic, f.token, f.name, &stored);
    // With &= the save runs even when an earlier step failed, so the other changes still get their
    // chance to be stored.
    stored &= core::actions::save_source(source);
    if (!stored) return store_failure(done.key);
    done.ok = true;
    // An unusable name does not undo the edit: ok stays true, the old name stays and the reason
    // goes along as a note.
    if (!problem.empty()) {
        done.info = true;
        done.title = tr("Name not usable");
        done.text = problem;
    }
    return done;
}

// Applies the magics in any case, the token and the name only when they differ and pass their
// checks. The returned text concerns the name alone; a token that does not pass is skipped
// silently, so a caller that wants to report it has to check first, as save_source_form does.
// stored may be null, and it is only ever lowered to false, so the caller must set it beforehand.
std::string apply_mt_setup(const source_ptr& source, const std::string& pos_magic, const std::string& neg_magic,
                           const std::string& token, const std::string& name, bool* stored) {
    if (!source) return {};
    source->positive_magic(qv_mfc_str(pos_magic));
    source->negative_magic(qv_mfc_str(neg_magic));
    // An empty token field leaves the present token in place.
    const std::string new_token = trimmed(token, white);
    const auto log = core::main_log();
    if (!new_token.empty() && new_token != source->source_token().str() &&
        core::actions::check_mt_token(new_token, source) == core::actions::mt_token_use::usable) {
        // Only a hint of the token: logs reach the viewers.
        if (log)
            zorbex_log::printa(log, 3, "apply_mt_setup", false, "Source uid=%lld: ident token changed to [%s]",
                               static_cast<long long>(source->mtinstance_hash_signed()), token_hint(new_token));
        source->set_source_token(qv_mfc_str(new_token));
    }
    std::string problem;
    // An empty name is not replaced by the present one here, as it is for Signal API sources; it
    // goes to the check like any other changed name.
    const std::string new_name = trimmed(name, blanks);
    if (new_name != source->label().str()) {
        problem = source_name_problem(new_name, source);
        // The order counts: the rename runs only for a usable name, and stored is written only
        // when the rename failed and the pointer is not null. A success does not touch it, so a
        // failure from before stays visible.
        if (problem.empty() && !core::actions::rename_source(source, new_name) && stored) *stored = false;
    }
    if (log) zorbex_log::printa(log, 4, "apply_mt_setup", false, "%s", source->fingerprint(qv_mfc_str(" ")).str());
    return problem;
}

// Gives an empty text for a null source, as there is nothing to ask about.
std::string source_delete_question(const source_ptr& source) {
    if (!source) return {};
    std::string text = tr_text(
        "Delete source '%s' (%s)?\r\n\r\nIt is removed from the database, ident token and all. "
        "Its expert advisor can then no longer attach.",
        source->label().str(), source->display_name());
    // Read at the moment of asking, so the warning appears only while the source is connected.
    if (source->running())
        text +=
            tr("\r\n\r\nWARNING: this source is CONNECTED. Its expert advisor is told that it is unknown from now "
               "on and drops the connection.\r\n\r\nOrders already sent to the targets are NOT touched.");
    return text;
}

std::string source_not_deleted_text() {
    return tr(
        "The source was removed from the list, but its row could NOT be deleted from the configuration "
        "database.\n\nIt will come back on the next start and its MetaTrader will be able to connect again. "
        "Close the copier and check the log (\"Source NOT deleted\") before trading.");
}

std::string block_question(long long source_id) {
    // An empty answer means the source is blocked already: toggle_block would then release it, and
    // there is nothing to confirm. The question therefore has to be fetched before the toggle, not
    // after it.
    if (routing::perf_filter_is_manually_blocked(source_id)) return {};
    return tr_text(
        "Block %s?\r\n\r\nNEW ENTRIES of this source will no longer be copied.\r\n\r\nEverything already at "
        "the target keeps being maintained: stop and target changes, partial closes and closes are copied "
        "as before. No open position is closed by this.\r\n\r\nYou can release it again from the same menu.",
        label_of(source_id));
}

std::string stop_entries_question() {
    return tr(
        "Stop the new entries of this source to every Client Mode group?\r\n\r\nIts pending entries at the "
        "receiving copiers are withdrawn now. Closes and stop / target changes still go out, so every receiver "
        "can get out.\r\n\r\nIt stays stopped, also after a restart, until you resume it from this menu.");
}

void toggle_block(long long source_id) {
    // Held in a local variable, because c_str() points into it and the text has to live until the
    // filter call returns.
    const std::string label = label_of(source_id);
    // The direction follows from the filter's state at this moment and is not passed in, so a
    // second call undoes the first.
    if (routing::perf_filter_is_manually_blocked(source_id)) routing::perf_filter_unblock(source_id, label.c_str());
    else routing::perf_filter_block(source_id, label.c_str());
}

}  // namespace core::setup
