/*
 * Carries out the operator's changes to sources: adding, switching, renaming, editing, deleting
 * and reconciling. The public operations run their bodies through on_core, so checks, registry
 * changes and saving happen together there. A new source is checked, described in a record,
 * created in the registry and then saved, and it is taken out again if saving fails. Name and
 * account edits set the new value, save, and restore the old value on failure. Adding an IBKR
 * source, switching it or changing its account is followed by ib_sources_sync.
 */
#include "src/session/source_actions.h"

#include <chrono>
#include <thread>
#include <vector>

#include "diDazodaVuvezu/src/ident_token.h"
#include "src/config/i18n.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/routing/source_names.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/on_core.h"
#include "src/session/port_actions.h"
#include "src/session/source_name_actions.h"
#include "src/sources/ib_sources.h"

namespace core::actions {

namespace {

using text = zorb_metatrader_map::text;

// Null while there is no global state, or when its registry is of another type; the operations
// then refuse or do nothing.
std::shared_ptr<zorb_metatrader_map> registry() {
    zorb_globals* globals = vlx_app::globals();
    return globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
}

// Stores a source the registry has just created; one that cannot be stored leaves the registry again, so that no
// source (and no connector the operator gives it) is shown that the next start would not know.
source_ptr stored_or_removed(zorb_metatrader_map& sources, source_ptr created) {
    // A null from the registry means it refused to create the source. It passes through, so
    // callers can hand over the create call's result directly.
    if (!created) return nullptr;
    if (sources.save_db(created)) return created;
    zorbex_log::printa(core::main_log(), 1, "add_source", true,
                       "Source <%s> was not added: its row could not be stored", created->display_name());
    sources.delete_mti(created);
    return nullptr;
}

// Fills what all kinds of source share: the normalized label and the visible and active marks. The
// caller adds the fields of its kind before the registry creates the source.
mt_instance_record new_record(const std::string& name) {
    mt_instance_record r;
    r.label = text(routing::source_names::normalize(name));
    r.visible = true;
    r.active = true;
    return r;
}

// Answers whether the switch was stored, which is not always whether it took effect. A failed
// activation is undone and ends early. A failed deactivation stays in force in memory and still
// disconnects the source, so false can come back for a source that is now off.
bool set_active_now(const source_ptr& source, bool active) {
    if (!source) return false;
    // A source already in the wanted state is a success without saving, logging or syncing.
    if (source->active() == active) return true;
    const auto sources = registry();
    source->set_active(active);
    const bool stored = sources && sources->save_db(source);
    if (!stored) {
        zorbex_log::printa(source->log_or_main(), 1, "set_source_active", true,
                           "Source <%s> could not be %s: the switch was not stored%s", source->display_name(),
                           active ? "activated" : "deactivated", active ? "" : " - it is off until the copier stops");
        if (active) {
            source->set_active(false);
            return false;
        }
    }
    if (!active && source->running()) {
        // The connection id is read first because the notice, the unregistering and the drop all
        // need the same one. The notice is sent while the connection still exists, and the drop
        // comes last. An id of 0 means there is no socket, so the source is only unregistered.
        const long connection = source->socket_id();
        zorb_globals* globals = vlx_app::globals();
        if (globals && connection != 0) globals->messages().client_conn_status_to_socket(-3, connection);
        if (sources) sources->unregisterInstance(source, connection, false);
        // Its EA is gone until it registers again, which a switched-off source refuses.
        if (globals && connection != 0) globals->messages().drop_socket(connection);
    }
    // Silent for a deactivation that could not be stored, which has already been logged above.
    if (stored)
        zorbex_log::printa(source->log_or_main(), 3, "set_source_active", true, "Source <%s> %s",
                           source->display_name(), active ? "activated" : "deactivated");
    // Also runs after a deactivation that was not stored, since the source is off in memory all
    // the same.
    if (source->source_kind() == zorb_metatrader::kind_ibkr) routing::ib_sources_sync();
    return stored;
}

// Asks every running source with at least one enabled connector for its positions and returns how
// many were asked. Signal sources are passed over, and without a registry or global state the
// answer is 0.
int maintain_now() {
    zorb_globals* globals = vlx_app::globals();
    const auto sources = registry();
    int asked = 0;
    if (sources && globals) {
        std::vector<source_ptr> all;
        sources->export_elements_const(all);
        const auto connectors = globals->routes();
        for (const auto& s : all) {
            if (!s || s->deleted() || !s->running() || s->source_kind() == zorb_metatrader::kind_signal) continue;
            const int64_t id = s->mtinstance_hash_signed();
            bool routed = false;
            // One enabled connector is enough: a source with one disabled and two enabled
            // connectors is asked once and adds 1 to the count.
            for (const auto& c : connectors) routed |= c.source_uid == id && c.enabled;
            if (!routed) continue;
            // IBKR sources are reconciled by their own method, the others get a sync request. Both
            // count as asked, whatever the outcome.
            if (s->source_kind() == zorb_metatrader::kind_ibkr) s->ibkr_source_reconcile(0);
            else s->request_position_sync(0);
            ++asked;
        }
    }
    zorbex_log::printa(core::main_log(), 2, "maintain_all_sources", true,
                       "Maintain Source Positions for every route (test hook) - %d source(s)", asked);
    return asked;
}

}  // namespace

// The checks run in order and the first that applies decides: malformed token, token held by
// another source, token held by a MetaTrader target, usable. A source being edited passes itself
// as self so that its own token is no conflict; with null, any holder is one.
mt_token_use check_mt_token(const std::string& token, const source_ptr& self) {
    return on_core([&] {
        if (!ident_token::parse(qv_mfc_str(token)).valid) return mt_token_use::invalid;
        const auto sources = registry();
        const auto holder = sources ? sources->find_by_token(text(token)) : nullptr;
        if (holder && holder != self) return mt_token_use::other_source;
        zorb_globals* globals = vlx_app::globals();
        if (globals)
            for (const auto& t : globals->targets())
                if (t && t->kind == zorbex_target::mt_target && t->token().str() == token) return mt_token_use::target;
        return mt_token_use::usable;
    });
}

// token_valid is only ever set to true here, so the caller has to start it at false. With a null
// result it then tells a malformed token from a well-formed one that was refused for another
// reason, such as a name or token already in use.
source_ptr add_mt_source(const std::string& name, const std::string& token, bool& token_valid) {
    return on_core([&]() -> source_ptr {
        const auto sources = registry();
        if (!sources) return nullptr;
        const ident_token::parsed parsed = ident_token::parse(qv_mfc_str(token));
        if (!parsed.valid) return nullptr;
        token_valid = true;
        // check_mt_token enters on_core again from inside this body, so on_core has to run a
        // nested call in place and not wait for the outer one.
        if (check_mt_token(token, nullptr) != mt_token_use::usable) return nullptr;
        if (!name_passes(name, nullptr)) return nullptr;
        mt_instance_record r = new_record(name);
        // Company, account and version come from the parsed token, so they agree with the token
        // that is stored beside them.
        r.company = text(parsed.company.str());
        r.account = text(parsed.account.str());
        r.version = parsed.version;
        r.source_token = text(token);
        return stored_or_removed(*sources, sources->create_source_from_token(r));
    });
}

source_ptr add_ibkr_source(const std::string& name, const std::string& host, int port, int client_id,
                           const std::string& account) {
    return on_core([&]() -> source_ptr {
        const auto sources = registry();
        if (!sources) return nullptr;
        std::string chosen = routing::source_names::normalize(name);
        // The default name is checked by name_passes like a typed one, so it can be refused too.
        if (chosen.empty()) chosen = default_ibkr_source_name(account, client_id, nullptr);
        if (!name_passes(chosen, nullptr)) return nullptr;
        mt_instance_record r = new_record(chosen);
        r.company = "IBKR";
        r.account = text(account);
        r.version = routing::routed_source::ibkr_version;
        r.ib_host = text(host);
        r.ib_port = port;
        r.ib_client_id = client_id;
        r.ib_account = text(account);
        source_ptr source = stored_or_removed(*sources, sources->create_ibkr_source(r));
        // Only after the row is stored; a source that was taken out again is not synced.
        if (source) routing::ib_sources_sync();
        return source;
    });
}

source_ptr add_signal_source(const std::string& name, const std::string& token) {
    return on_core([&]() -> source_ptr {
        const auto sources = registry();
        if (!sources) return nullptr;
        std::string chosen = routing::source_names::normalize(name);
        if (chosen.empty()) chosen = default_signal_source_name(token);
        if (!name_passes(chosen, nullptr)) return nullptr;
        mt_instance_record r = new_record(chosen);
        r.company = "SignalAPI";
        // The account takes the name as it was typed, while the label holds the normalized form.
        // With no name typed, both come from the default name.
        r.account = text(name.empty() ? chosen : name);
        r.source_token = text(token);
        source_ptr source = stored_or_removed(*sources, sources->create_signal_source(r));
        // Signal sources send through the API port, so adding one switches the port on if it is
        // off. A failed add leaves the setting alone.
        if (source && core::stored_int("/MTConnection/ApiPortEnabled", 0) == 0) set_api_port_enabled(true);
        return source;
    });
}

namespace {

// The English text for the log and the caller's, translated, for the operator.
void refuse(const char* english, const std::string* arg, std::string& error, std::string* shown) {
    // The argument replaces #1 in the text: a pick named Gold gives "the signal 'Gold' is already
    // a source here". The translation is made only if the caller asked for it.
    error = arg ? i18n::fill(english, arg, 1) : english;
    if (shown) *shown = arg ? i18n::fill(i18n::tr(english), arg, 1) : i18n::tr(english);
}

// Deleted sources are left out, so their names can be given to new ones.
std::vector<std::string> labels_of(const zorb_metatrader_map& sources) {
    std::vector<source_ptr> all;
    sources.export_elements_const(all);
    std::vector<std::string> out;
    for (const auto& s : all)
        if (s && !s->deleted()) out.push_back(s->label().str());
    return out;
}

}  // namespace

// Returns how many picks were added. A pick that is already a source is skipped and the rest go
// on, so a count above zero and an error text can come together: three picks with one already
// present give 2 and the error for that one. With several such picks the last one's text remains.
unsigned add_remote_sources(const std::string& key_text, const std::string& sender,
                            const std::vector<remote_pick>& picks, std::string& error,
                            const std::vector<uint64_t>* offered, std::string* shown_error) {
    return on_core([&]() -> unsigned {
        // Noted before the key is parsed, so the receiver is told of the offer even when the key
        // is refused below.
        if (offered) routing::signal_input::note_offered(key_text, *offered);
        error.clear();
        if (shown_error) shown_error->clear();
        const auto sources = registry();
        if (!sources) return 0;
        routing::access_key::key key;
        if (routing::access_key::parse(key_text, key) != routing::access_key::result::ok) {
            refuse(i18n::mark("not an access key"), nullptr, error, shown_error);
            return 0;
        }
        unsigned added = 0;
        for (const remote_pick& pick : picks) {
            // The labels are collected again for each pick because the previous one may just have
            // been added. Two picks of the same name in one call therefore get different labels.
            mt_instance_record r = new_record(routing::source_names::unique_from(pick.name, labels_of(*sources)));
            r.company = text(routing::source_names::normalize(sender));
            r.account = text(std::to_string(pick.channel_id));
            // A remote source keeps its key in the IB fields: host and port are those of the key,
            // and ib_account holds the key id. The channel id serves as the account. remote_key is
            // formatted from the parsed key, so it does not depend on how the text was typed.
            r.ib_host = text(key.host);
            r.ib_port = key.port;
            r.ib_account = text(std::to_string(key.key_id));
            r.remote_key = text(routing::access_key::format(key));
            source_ptr created = sources->create_remote_source(r);
            if (!created) {
                refuse(i18n::mark("the signal '#1' is already a source here"), &pick.name, error, shown_error);
                continue;
            }
            // A pick whose row cannot be stored is logged and removed by stored_or_removed and is
            // not counted.
            if (stored_or_removed(*sources, created)) ++added;
        }
        return added;
    });
}

// Tries at once and then every 200 ms until the receiver accepts. The time is checked after a try,
// so with wait_ms 500 there are four tries, at 0, 200, 400 and 600 ms, and with 0 there is exactly
// one. The sleep is outside on_core, which leaves the core thread free between tries; a call from
// the core thread itself would hold it up.
bool request_remote_mappings(int64_t source_id, int wait_ms) {
    for (int slept = 0;; slept += 200) {
        if (on_core([&] { return routing::signal_input::request_mappings(source_id); })) return true;
        if (slept >= wait_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

bool set_source_active(const source_ptr& source, bool active) {
    return on_core([&] { return set_active_now(source, active); });
}

// The result is the number of sources gone through, not of those changed: sources already in the
// wanted state and those whose switch was not stored count as well.
int set_all_sources_active(bool active) {
    return on_core([&] {
        const auto sources = registry();
        if (!sources) return 0;
        std::vector<source_ptr> all;
        sources->export_elements_const(all);
        int handled = 0;
        for (const auto& s : all) {
            set_active_now(s, active);
            ++handled;
        }
        zorbex_log::printa(core::main_log(), 3, "set_all_sources_active", true, "All sources %s",
                           active ? "activated" : "DEACTIVATED");
        return handled;
    });
}

bool delete_source(const source_ptr& source) {
    return on_core([&] {
        const auto sources = registry();
        zorb_globals* globals = vlx_app::globals();
        if (!source || !sources || !globals) return false;
        // The connectors go first, while the source is still registered, so that none is left
        // pointing to a source that is gone.
        globals->delete_routes_of_source(source->mtinstance_hash_signed());
        return sources->delete_mti(source);
    });
}

bool rename_source(const source_ptr& source, const std::string& name) {
    return on_core([&] {
        const std::string label = routing::source_names::normalize(name);
        if (!source) return false;
        const text old = source->label();
        // The name check is skipped when the label stays the same, so saving a source under its
        // present name cannot be refused by it.
        if (label != old.str() && !name_passes(label, source)) return false;
        const auto sources = registry();
        source->set_label(text(label));
        if (!sources || !sources->save_db(source)) {
            // Puts the old label back, so that memory does not show a name the stored row does not
            // have.
            source->set_label(old);
            return false;
        }
        zorbex_log::printa(source->log_or_main(), 3, "rename_source", true, "Source %s renamed: '%s' -> '%s'",
                           source->display_name(), old, label);
        return true;
    });
}

// False covers an unchanged account as well as a failed save, so it does not by itself mean an
// error. On a failed save the old account is put back.
bool set_ibkr_source_account(const source_ptr& source, const std::string& account) {
    return on_core([&] {
        if (!source) return false;
        const text old = source->ib_account();
        if (old.str() == account) return false;
        const auto sources = registry();
        source->set_ib_account(text(account));
        if (!sources || !sources->save_db(source)) {
            source->set_ib_account(old);
            return false;
        }
        zorbex_log::printa(source->log_or_main(), 3, "set_ibkr_source_account", true,
                           "[IBSRC] %s: master account set to '%s' - it is verified on the next connect",
                           source->display_name(), account);
        // Runs after the new account is stored, so the sync sees the value that will also be there
        // at the next start.
        routing::ib_sources_sync();
        return true;
    });
}

// Stores the source as it stands. Unlike the rename, it restores nothing on failure, so a caller
// that changed fields beforehand has to put them back itself.
bool save_source(const source_ptr& source) {
    return on_core([&] {
        const auto sources = registry();
        return source && sources && sources->save_db(source);
    });
}

int maintain_all_sources() { return on_core(maintain_now); }

int reconcile_ibkr_source(const source_ptr& source, int target_id) {
    return on_core([&] {
        // -1 means there is no source or it is not an IBKR one; any other case returns the
        // reconcile call's own result.
        if (!source || source->source_kind() != zorb_metatrader::kind_ibkr) return -1;
        return source->ibkr_source_reconcile(target_id);
    });
}

}  // namespace core::actions
