// The setup area: its record, its page entry and the forms the browser's source, target and connector dialogs open
// with. A token never leaves the server: the forms carry its hint.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <memory>

#include "service/web_area_setup_actions.h"
#include "service/web_pages.h"
#include "service/web_setup.h"
#include "src/config/i18n.h"
#include "src/config/i18n_format.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "src/session/on_core.h"
#include "src/session/setup_matrix.h"
#include "src/session/setup_route_form.h"
#include "src/session/setup_source_form.h"
#include "src/session/setup_target_form.h"

namespace web::views {

namespace {

// text: translated.
void page_refusal(json::writer& w, const char* text) {
    // Writes a complete object, so it may be called only while nothing has been written to w.
    w.StartObject();
    json::str(w, "error", text);
    w.EndObject();
}

// The form is read on the core thread; the object may have changed since the first look-up found it.
void source_page(const query& q, json::writer& w) {
    const int64_t key = param_int(q, "key");
    // The shared pointer keeps the source alive between this body and the next, even if it leaves
    // the registry in the meantime.
    const std::shared_ptr<zorb_metatrader> source = core::actions::on_core([&] { return source_of(key); });
    if (!source) return page_refusal(w, i18n::tr("There is no such source."));
    core::actions::on_core([&] {
        core::setup::source_form f;
        core::setup::source_form_of(source, f);
        // Several members below apply to this kind alone. For other kinds they still go out, empty
        // or false, so that the answer has the same members for every source.
        const bool mt = f.kind == zorb_metatrader::kind_metatrader;
        w.StartObject();
        json::id64(w, "key", source->mtinstance_hash_signed());
        json::num(w, "kind", f.kind);
        json::str(w, "kind_name", pages::source_kind_name(*source));
        json::str(w, "name", f.name);
        json::boo(w, "active", f.active);
        json::boo(w, "running", source->running());
        // The token sits in a different field by kind: sig_token for a signal source, token for a
        // MetaTrader one. Any other kind passes an empty text to token_hint.
        json::str(w, "token_hint",
                  core::setup::token_hint(f.kind == zorb_metatrader::kind_signal ? f.sig_token
                                          : mt                                   ? f.token
                                                                                 : std::string()));
        json::str(w, "ib_host", f.ib_host);
        json::num(w, "ib_port", f.ib_port);
        json::num(w, "ib_client_id", f.ib_client_id);
        json::str(w, "ib_account", f.ib_account);
        json::str(w, "pos_magic", mt ? f.pos_magic : std::string());
        json::str(w, "neg_magic", mt ? f.neg_magic : std::string());
        json::boo(w, "status_broadcast", mt && f.status_broadcast);
        json::str(w, "fingerprint", mt ? f.fingerprint : std::string());
        // For a remote source company() holds the sender's name. fetch_mappings reads the same
        // value to know whom to ask for symbol tables.
        json::str(w, "sender", f.kind == zorb_metatrader::kind_remote ? source->company().str() : std::string());
        json::str(w, "display", source->display_name());
        w.EndObject();
    });
}

// Serves both the dialog for a new target and the one for an existing target. An id of 0 or below
// opens the form with its defaults, a positive id opens the stored target.
void target_page(const query& q, json::writer& w) {
    const int id = static_cast<int>(param_int(q, "id"));
    core::actions::on_core([&] {
        core::setup::target_form f = core::setup::target_form_new();
        // The form is looked up only for a positive id. The return leaves just the core body, so
        // setup_form_page still reports the page as served, with the refusal as its content.
        if (id > 0 && !core::setup::target_form_of(id, f)) return page_refusal(w, i18n::tr("There is no such target."));
        w.StartObject();
        json::num(w, "id", f.id);
        json::num(w, "kind", f.kind);
        json::str(w, "token_hint", core::setup::token_hint(f.token));
        json::str(w, "group_name", f.group_name);
        json::str(w, "master", f.master);
        json::str(w, "host", f.host);
        json::num(w, "port", f.port);
        json::boo(w, "active", f.active);
        json::boo(w, "ap_enabled", f.ap_enabled);
        json::dbl(w, "ap_pct", f.ap_pct);
        json::boo(w, "ap_trail", f.ap_trail);
        json::str(w, "ap_ref", f.ap_ref);
        json::dbl(w, "ap_baseline", f.ap_baseline);
        json::dbl(w, "nlv", f.nlv);
        json::num(w, "flatten_on_flat", f.flatten_on_flat);
        json::num(w, "list_mode", f.list_mode);
        json::str(w, "symbols", f.symbols);
        json::str(w, "managed_accounts", f.managed_accounts);
        json::boo(w, "offer_metatrader", f.offer_metatrader);
        w.EndObject();
    });
}

// "<name>  (<n> symbol(s))"; the count's text is cut to fit 96 bytes with its end.
std::string table_title(const core::setup::set_choice& c) {
    // The entry with id 0 shows its name alone. Any other gets the count: "Forex" with 12 rows
    // becomes "Forex  (12 symbol(s))" in English.
    if (c.id == 0) return c.name;
    // This list must match what snprintf is given below, here the one integer c.rows. If the two
    // drift apart, a translation could read an argument that was not passed or read it as the
    // wrong type.
    constexpr vlx_printf::kind kinds[] = {vlx_printf::kind::integer, vlx_printf::kind::none};
    char count[96];
    // tr_format gives a translation only when it takes this one integer, else the English format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(count, sizeof count, i18n::tr_format("(%d symbol(s))", kinds, 1), c.rows);
#pragma GCC diagnostic pop
    return c.name + "  " + count;
}

// Refuses nothing: a pair without a route gets a form as well, and the member "exists" tells the
// browser which case it has.
void route_page(const query& q, json::writer& w) {
    const int64_t source = param_int(q, "source");
    const int target = static_cast<int>(param_int(q, "target"));
    core::actions::on_core([&] {
        // The names are looked up in the same core body as the form, so both describe one moment.
        // pair_names reads the globals and opens no core body of its own.
        const pair_name names = pair_names(source, target);
        const core::setup::route_form f = core::setup::route_form_of(source, target, names.source, names.target);
        w.StartObject();
        json::id64(w, "source", f.source);
        json::num(w, "target", f.target);
        json::boo(w, "exists", f.exists);
        json::boo(w, "enabled", f.enabled);
        json::dbl(w, "multiplier", f.multiplier);
        json::boo(w, "bal_armed", f.bal_armed);
        json::dbl(w, "bal_factor", f.bal_factor);
        json::num(w, "alloc_type", f.alloc_type);
        json::str(w, "alloc_name", f.alloc_name);
        json::str(w, "alloc_method", f.alloc_method);
        json::dbl(w, "alloc_pct", f.alloc_pct);
        json::num(w, "list_mode", f.list_mode);
        json::str(w, "whitelist", f.whitelist);
        json::str(w, "blacklist", f.blacklist);
        // This and positions_only are numbers, while the two house values after them are booleans.
        // Keep them numbers, since a true or false could not carry more than two values.
        json::num(w, "ignore_sltp", f.ignore_sltp);
        json::num(w, "positions_only", f.positions_only);
        json::boo(w, "house_ignore_sltp", f.house_ignore_sltp);
        json::boo(w, "house_positions_only", f.house_positions_only);
        json::num(w, "direction", f.direction);
        json::id64(w, "mapping_set_id", f.mapping_set_id);
        json::str(w, "source_name", f.source_name);
        json::str(w, "target_name", f.target_name);
        json::boo(w, "group", f.group);
        w.Key("tables");
        w.StartArray();
        // The tables are chosen by the form's direction, so this list fits the direction sent
        // above and no other.
        for (const core::setup::set_choice& c : core::setup::mapping_choices(f.direction)) {
            w.StartObject();
            json::id64(w, "id", c.id);
            json::str(w, "title", table_title(c));
            json::num(w, "users", c.users);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    });
}

// Answers the matrix itself and offers any other name to the form pages, then to the question
// pages. The second is asked only if the first returns false, so a page function must leave w
// untouched when it does not know the name.
bool setup_get(const std::string& name, const query& q, json::writer& w) {
    if (name == "setup_matrix") {
        // Only the exact text "desc" turns the order round; any other value gives the ascending
        // one.
        const bool descending = param(q, "sort") == "desc";
        core::actions::on_core([&] { matrix(descending, w); });
        return true;
    }
    return setup_form_page(name, q, w) || setup_question_page(name, q, w);
}

}  // namespace

// Gives null when there are no globals, when the registry is not a zorb_metatrader_map, or when
// key2mti finds nothing, so callers must test the result. It does not switch threads: call it
// inside a core body, as source_page and route_page do.
std::shared_ptr<zorb_metatrader> source_of(int64_t key) {
    zorb_globals* g = vlx_app::globals();
    const auto sources = g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr;
    return sources ? sources->key2mti(key) : nullptr;
}

// An unknown source or target is handed on as null, and source_header and target_header supply the
// title for that case. Like source_of, it must be called on the core thread.
pair_name pair_names(int64_t source, int target) {
    zorb_globals* g = vlx_app::globals();
    return {core::setup::source_header(source_of(source)).title,
            core::setup::target_header(g ? g->target(target) : nullptr).title};
}

// Returns true once the name is known, even if the page then wrote a refusal. False means that w
// is untouched and another page function may try.
bool setup_form_page(const std::string& name, const query& q, json::writer& w) {
    if (name == "setup_source") source_page(q, w);
    else if (name == "setup_target") target_page(q, w);
    else if (name == "setup_route") route_page(q, w);
    else return false;
    return true;
}

// Built once at the first call and kept until the program ends. The actions and the password check
// it points to are in the setup area's action code.
const area& area_setup() {
    static const area record{"setup", setup_get, setup_act, setup_needs_password, nullptr};
    return record;
}

}  // namespace web::views
