/*
 * Reads and changes one settings item by its id. read fetches the value from where it lives:
 * config.json, the house rules, the port status, the AI settings or the password store. apply
 * refuses unknown and read-only rows, limits or refuses the input, hands it to the setting's owner
 * and then calls read, so that its answer shows what is in force and not what was asked for. Both
 * take paths from path_of, which keeps them on the same place in config.json. A failed save is
 * kept apart from a refusal: the change stays in force and the message says that it will not last.
 */
#include "src/session/settings_values.h"

#include <algorithm>
#include <memory>

#include "src/clients/mail_settings.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/tls_identity.h"
#include "src/core/evlog.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/ai/ai_key_store.h"
#include "src/routing/ai/ai_settings.h"
#include "src/routing/log_ignore.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/house_actions.h"
#include "src/session/port_actions.h"
#include "src/session/settings_ports.h"
#include "src/session/settings_table.h"

namespace core::settings_ops {

namespace {

// Fills n as well as b, so a flag can be read through either.
value of_flag(bool b) { return value{b, b ? 1 : 0, {}}; }
value of_int(int64_t n) { return value{false, n, {}}; }
value of_str(std::string s) { return value{false, 0, std::move(s)}; }

// Needs lo <= hi. Input is 64 bits wide; limiting it first keeps the later casts to int from
// changing the number.
int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// The paths of the items that live in config.json as they are.
const char* path_of(int id) {
    switch (id) {
        case 3: return "/APIConnection/channels";
        case 5: return "/Routing/send_threads";
        case 6: return "/Routing/matrix_tooltip";
        case 7: return "/Logging/budget_mb";
        case 8: return "/Logging/trail_max_mb";
        case 9: return "/Logging/trail_backups";
        case 10: return "/Logging/order_history";
        case 11: return "/Logging/async";
        case 12: return "/Data/budget_mb";
        case 13: return "/Data/keep_days";
        case 14: return "/Logging/ignored_messages";
        case 19: return "/SignalOutput/cb_enabled";
        case 20: return "/SignalOutput/cb_max_openings";
        case 21: return "/SignalOutput/cb_window_s";
        case 22: return "/SignalOutput/sender_name";
        case 23: return "/SignalOutput/public_host";
        case 24: return "/Mail/subscription_folder";
        case 25: return "/Mail/server";
        case 26: return "/Mail/port";
        case 27: return "/Mail/security";
        case 28: return "/Mail/user";
        case 30: return "/Mail/from";
        case 31: return "/Mail/bcc";
        case 32: return "/MTConnection/CommPort";
        case 33: return "/MTConnection/CommPortEnabled";
        case 35: return "/MTConnection/ApiPort";
        case 36: return "/MTConnection/ApiPortEnabled";
        case 38: return "/MTConnection/RemotePort";
        case 39: return "/MTConnection/RemotePortEnabled";
        // Items without a path are kept by other modules or only computed, so read and apply must
        // handle them in cases of their own.
        default: return "";
    }
}

// What read falls back on without a stored value. The flags kept as numbers are here too: 10 and
// 33 start on, 36 and 39 off. The flags kept as true or false (6, 11, 19) have their defaults in
// read.
int int_default(int id) {
    switch (id) {
        case 3: return 1;
        case 5: return 0;
        case 7: return 500;
        case 8: return 25;
        case 9: return 2;
        case 10: return 1;
        case 12: return 1000;
        case 13: return 30;
        case 20: return 100;
        case 21: return 60;
        case 26: return 587;
        case 27: return 0;
        case 32: return 29496;
        case 33: return 1;
        case 35: return 7788;
        case 36: return 0;
        case 38: return 29497;
        case 39: return 0;
        default: return 0;
    }
}

value read_ai(int id) {
    const routing::ai::settings s = routing::ai::load_settings();
    switch (id) {
        case 43: return of_flag(s.enabled);
        case 48: return of_flag(s.redact);
        case 44: return value{false, static_cast<int64_t>(s.provider), routing::ai::display_name(s.provider)};
        case 45: return of_str(s.endpoint);
        case 47: return of_str(s.model);
        case 46: {
            // The hint belongs to the provider selected now, so changing item 44 also changes what
            // this row shows. b and n tell whether a key is stored; apply_ai recognises both the
            // hint and the placeholder when they come back.
            const std::string hint = routing::ai::key_hint(s.provider);
            return hint.empty() ? of_str("(none stored)") : value{true, 1, hint};
        }
        default: return {};
    }
}

// Translates here, so callers pass the marked English text. A second call replaces the first
// message.
void refuse(applied& r, const char* text) {
    r.ok = false;
    r.message = i18n::tr(text);
}

// A change config.json could not take stays set in the document for this session: the operator hears it will not
// hold past the next start.
void check_stored(applied& r, bool stored) {
    // With stored true the result is left alone, so an earlier refusal keeps its own message.
    if (!stored)
        refuse(r, i18n::mark("the setting could not be stored - see the log; it holds only until the copier stops"));
}

// Separates the two halves of the answer: the state goes to the caller, the stored flag to
// check_stored at the end of apply. A port that did not open leaves r.ok true.
void take_port(const core::actions::port_answer& a, applied& r, bool& saved) {
    r.port_result = a.state;
    saved = a.stored;
}

// Loads all AI settings, changes one field and saves the whole set, so the other fields keep their
// values. The key takes a separate way: it goes to the key store under the selected provider and
// returns before the settings are saved.
void apply_ai(int id, const value& v, applied& r) {
    routing::ai::settings s = routing::ai::load_settings();
    if (id == 46) {
        // The hint sent back unchanged, or nothing typed, keeps the stored key.
        if (v.s.empty() || v.s == "(none stored)" || v.s.rfind("****", 0) == 0) return;
        // Only these two spellings remove the key; other text is saved as a new one.
        const bool clear = v.s == "clear" || v.s == "CLEAR";
        if (!(clear ? routing::ai::clear_key(s.provider) : routing::ai::save_key(s.provider, v.s)))
            refuse(r, i18n::mark("the setting could not be stored"));
        return;
    }
    switch (id) {
        case 43: s.enabled = v.b; break;
        case 45: s.endpoint = v.s; break;
        case 47: s.model = v.s; break;
        case 48: s.redact = v.b; break;
        case 44: {
            std::string name = v.s;
            const std::vector<std::string> names = routing::ai::provider_names();
            // A name takes precedence. The number is used only without a name and within the list,
            // so it cannot index past the end.
            if (name.empty() && v.n >= 0 && v.n < static_cast<int64_t>(names.size())) name = names[v.n];
            s.provider = routing::ai::provider_from_name(name, s.provider);
            break;
        }
        default: return;
    }
    // Tested before anything is saved, so a refused address leaves the stored one in place.
    if (id == 45 && !routing::ai::local_endpoint_allowed(s.endpoint)) {
        refuse(r, i18n::mark("the local endpoint must be on this machine (localhost, 127.0.0.1 or ::1)"));
        return;
    }
    if (!routing::ai::save_settings(s)) {
        refuse(r, i18n::mark("the AI settings could not be stored"));
        return;
    }
    std::shared_ptr<config_handler> holder;
    zorb_local_config_json* local = local_config(holder);
    if (local) check_stored(r, core::save_after(*local, "/AI", "apply_ai"));
    // Loaded again so that the log line states what was kept and not what was asked for.
    const routing::ai::settings saved = routing::ai::load_settings();
    zorbex_log::printa(vlx_app::main(), 3, "apply_ai", true, "[AI] reading %s - provider %s, model %s, redaction %s",
                       saved.enabled ? "ENABLED" : "off", routing::ai::display_name(saved.provider),
                       saved.model.empty() ? std::string("(none)") : saved.model, saved.redact ? "on" : "OFF");
}

bool port_number(int64_t n) { return n >= 1 && n <= 65535; }

}  // namespace

value read(int id) {
    switch (id) {
        case 0: return of_flag(core::actions::house_ignore_sltp());
        case 1: return of_flag(core::actions::house_copy_new_entries());
        case 2: return of_flag(core::actions::house_copy_reversal());
        case 16: return of_flag(core::actions::house_positions_only());
        case 17: return of_flag(core::actions::house_fill_to_market());
        case 15: return of_flag(stored_bool("/Routing/flatten_on_flat", false));
        case 18: return of_flag(routing::perf_filter_house_enabled());
        case 6: return of_flag(stored_bool(path_of(id), false));
        case 11: return of_flag(stored_bool(path_of(id), true));
        case 19: return of_flag(stored_bool(path_of(id), true));
        // These flags are stored as numbers; anything but 0 counts as on.
        case 10:
        case 33:
        case 36:
        case 39: return of_flag(stored_int(path_of(id), int_default(id)) != 0);
        case 3:
        case 5:
        case 7:
        case 8:
        case 9:
        case 12:
        case 13:
        case 20:
        case 21:
        case 26:
        case 32:
        case 35:
        case 38: return of_int(stored_int(path_of(id), int_default(id)));
        case 4: {
            zorb_globals* g = vlx_app::globals();
            // Taken from the running copier and not from config.json; 45 stands in while there are
            // no globals.
            return of_int(g ? g->stacked_entry_ttl.load() : 45);
        }
        case 27: {
            const int64_t s = stored_int(path_of(id), 0);
            // A number outside 0 to 2 in config.json reads as 0, so n is a valid index into
            // choices(27).
            return of_int(s >= 0 && s <= 2 ? s : 0);
        }
        case 14: return of_str(stored_text(path_of(id), routing::log_ignore::default_text));
        case 22:
        case 23:
        case 24:
        case 25:
        case 28:
        case 30:
        case 31: return of_str(stored_text(path_of(id), ""));
        // Hands out a mask and never the password; apply takes the same mask as "unchanged".
        case 29: return core::mail::has_password() ? value{true, 1, password_mask} : value{};
        case 34: return of_str(state_words(0));
        case 37: return of_str(state_words(1));
        case 40: return of_str(state_words(2));
        case 41: return of_str(tls_identity::fingerprint());
        case 42: return of_str("1");
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 48: return read_ai(id);
        // Also reached by item 49, an action without a value.
        default: return {};
    }
}

// The order matters: checks, the change, its effects, the storage result, and last the value read
// back. An item that is refused in the switch leaves saved true, so its own message survives to
// the end.
applied apply(int id, const value& v) {
    applied r;
    const item* row = find(id);
    if (!row) {
        refuse(r, i18n::mark("there is no such setting"));
        return r;
    }
    if (row->kind == 7 || row->kind == 8) {
        refuse(r, i18n::mark("this value cannot be changed here"));
        // Filled even on refusal, so the caller can show the real value again.
        r.now = read(id);
        return r;
    }
    const int64_t n = v.n;
    // A change config.json could not take is in force all the same: its effects below follow it.
    bool saved = true;
    switch (id) {
        case 0: saved = core::actions::set_house_ignore_sltp(v.b); break;
        case 1: saved = core::actions::set_house_copy_new_entries(v.b); break;
        case 2: saved = core::actions::set_house_copy_reversal(v.b); break;
        case 15: saved = core::actions::set_flatten_on_flat_house(v.b); break;
        case 16: saved = core::actions::set_house_positions_only(v.b); break;
        case 17: saved = core::actions::set_house_fill_to_market(v.b); break;
        case 18:
            // The filter logs the switch; the store puts it on disk at once, as every house rule.
            routing::perf_filter_set_house_enabled(v.b);
            saved = store_bool("/Routing/perf_filter", v.b, "apply");
            break;
        case 3:
            // Refused and not limited: 4 leaves the stored number as it was.
            if (n >= 1 && n <= 3) saved = store_int(path_of(id), static_cast<int>(n), "apply");
            else refuse(r, i18n::mark("allowed: 1 to 3"));
            break;
        case 4:
            // A negative number changes nothing and gives no message; the value read back then
            // differs from n, which marks it as adjusted.
            if (n >= 0) core::actions::set_stacked_entry_ttl(static_cast<int>(std::min<int64_t>(n, 1000000000)));
            break;
        case 5: saved = store_int(path_of(id), static_cast<int>(clamp(n, 0, 32)), "apply"); break;
        case 6:
        case 11:
        case 19: saved = store_bool(path_of(id), v.b, "apply"); break;
        case 7: {
            int64_t mb = clamp(n, 0, 100000);
            // 0 means no limit and must stay 0; 1 to 49 are raised to 50.
            if (mb >= 1 && mb < 50) mb = 50;
            saved = store_int(path_of(id), static_cast<int>(mb), "apply");
            break;
        }
        case 8: saved = store_int(path_of(id), static_cast<int>(clamp(n, 1, 1024)), "apply"); break;
        case 9: saved = store_int(path_of(id), static_cast<int>(clamp(n, 0, 20)), "apply"); break;
        case 10: saved = store_int(path_of(id), v.b ? 1 : 0, "apply"); break;
        case 12: {
            int64_t mb = clamp(n, 0, 1000000000);
            // Rounds to the nearest hundred by integer division: 149 gives 199 / 100 * 100 = 100,
            // 150 gives 200. Anything below 100 becomes 100.
            mb = mb < 100 ? 100 : (mb + 50) / 100 * 100;
            saved = store_int(path_of(id), static_cast<int>(mb), "apply");
            break;
        }
        case 13:
            saved = store_int(path_of(id), static_cast<int>(std::max<int64_t>(clamp(n, 0, 1000000000), 8)), "apply");
            break;
        case 14:
            saved = store_text(path_of(id), v.s, "apply");
            // Puts the new list into force at once; storing alone only changes the configuration.
            routing::log_ignore::set(v.s);
            break;
        case 20:
            saved = store_int(path_of(id), static_cast<int>(n <= 0 ? 1 : std::min<int64_t>(n, 1000000000)), "apply");
            break;
        case 21: saved = store_int(path_of(id), static_cast<int>(clamp(n, 1, 3600)), "apply"); break;
        case 23:
            // The host goes into every access key issued: one no receiver could use is refused here.
            if (!v.s.empty() && !routing::access_key::host_ok(v.s)) {
                refuse(r, i18n::mark(
                              "the hub address must be a host name or address without blanks, \"/\", \"\\\" or \"@\""));
                break;
            }
            saved = store_text(path_of(id), v.s, "apply");
            break;
        case 22:
        case 24:
        case 25:
        case 28:
        case 30:
        case 31: saved = store_text(path_of(id), v.s, "apply"); break;
        // Unlike the server ports below, a bad mail port is not refused but replaced by 587, the
        // same number as in int_default.
        case 26: saved = store_int(path_of(id), port_number(n) ? static_cast<int>(n) : 587, "apply"); break;
        case 27: saved = store_int(path_of(id), n >= 0 && n <= 2 ? static_cast<int>(n) : 0, "apply"); break;
        case 29:
            // Without this test a form sent back untouched would save the mask as the password.
            if (v.s != password_mask && !core::mail::save_password(v.s))
                refuse(r, i18n::mark("the SMTP password could not be stored - see the log"));
            break;
        case 32:
        case 35:
        case 38:
            if (!port_number(n)) {
                refuse(r, i18n::mark("a port is a number from 1 to 65535"));
                break;
            }
            // Setting the copy or API port number answers only whether it was stored; the remote
            // port's call also returns a state, which take_port passes on.
            if (id == 32) saved = core::actions::set_copy_port(static_cast<int>(n));
            else if (id == 35) saved = core::actions::set_api_port(static_cast<int>(n));
            else take_port(core::actions::set_remote_port(static_cast<int>(n)), r, saved);
            break;
        case 33: take_port(set_port_enabled(0, v.b), r, saved); break;
        case 36: take_port(core::actions::set_api_port_enabled(v.b), r, saved); break;
        case 39: take_port(core::actions::set_remote_port_enabled(v.b), r, saved); break;
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 48: apply_ai(id, v, r); break;
        default: break;
    }
    // Stands before check_stored, which clears r.ok when the save failed; recording has to follow
    // the switch even then.
    if (r.ok && id == 10) {
        evlog::set_enabled(v.b);
        zorbex_log::printa(vlx_app::main(), 2, "apply", true, "[LOGGING] order history switched %s by the user",
                           v.b ? "ON" : "OFF - no order steps are recorded until it is switched on again");
    }
    if (r.ok && id == 11)
        zorbex_log::printa(vlx_app::main(), 2, "apply", true,
                           "[LOGGING] asynchronous logging switched %s by the user - takes effect at the next start",
                           v.b ? "ON" : "OFF");
    check_stored(r, saved);
    r.now = read(id);
    // Tells the caller that a number was changed on the way in: 130 for item 12 is stored as 100,
    // so n and now.n differ. Flags and texts are not compared.
    if (r.ok && (row->kind == 1 || row->kind == 3) && n != r.now.n) r.adjusted = true;
    return r;
}

}  // namespace core::settings_ops
