// The pages that list the copier's state: sources, targets, the routing matrix, the errors, the recent orders and
// the product page. They run on the core thread, inside the dispatcher's one hand-over.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "service/web_pages.h"
#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/records/copylog.h"
#include "src/routing/registry/order_registry.h"
#include "src/session/app.h"
#include "src/session/route_state.h"

namespace web::views::pages {

// Answers the pages that show the copier's live state by writing them straight into the caller's
// JSON writer. core_page picks the page by its name, and is_core_page holds the same names, so a
// new page has to be added to both. The sources and targets pages share their row writers with the
// routing page, which therefore shows the same rows and adds one tile for each pair of source and
// target. Sources and targets come from the globals object, errors from the copy log and orders
// from the order registry. Where there is no globals object, the lists come out empty but remain
// valid JSON.
void overview(json::writer& w);

namespace {

namespace rs = core::route_state;
using source_ptr = zorb_metatrader_map::source_ptr;

// Without globals, or with a registry that is not a zorb_metatrader_map, the cast gives null and
// the list stays empty.
std::vector<source_ptr> all_sources(zorb_globals* g) {
    std::vector<source_ptr> out;
    const auto sources = g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr;
    if (sources) sources->export_elements_const(out);
    // Null entries go here, because source_rows and routing_page dereference each pointer without
    // a check. The order of the others is kept.
    out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
    return out;
}

// Only the client group's name is translated; the other two are fixed text in every language.
std::string target_kind_name(const zorbex_target& t) {
    if (t.kind == zorbex_target::client_group) return i18n::tr("Client Mode");
    return t.kind == zorbex_target::mt_target ? "MetaTrader" : "TWS";
}

// The tests run in order of weight: a target that is switched off reads "Off" whatever the facade
// would report, and without a facade nothing can be connected.
const char* connection_text(const zorbex_target& t, const ib_api* facade) {
    if (!t.enabled.load()) return i18n::tr("Off");
    if (!facade) return i18n::tr("Disconnected");
    switch (facade->TARGET_STATE(t.target_id)) {
        // The port alone decides between the two texts: state 3 on port 7497 reads "Demo", on port
        // 7496 it reads "Connected".
        case 3: return t.port == 4002 || t.port == 7497 ? i18n::tr("Demo") : i18n::tr("Connected");
        case 1:
        case 2: return i18n::tr("Connecting");
        default: return i18n::tr("Disconnected");
    }
}

// Writes a complete array, so the writer must be at the root or just after a key. The pointers
// must not be null, which all_sources sees to.
void source_rows(json::writer& w, const std::vector<source_ptr>& sources) {
    w.StartArray();
    for (const source_ptr& s : sources) {
        // This signed key is also the "source" of the routing tiles, so a client can match a tile
        // to its row.
        const int64_t key = s->mtinstance_hash_signed();
        const std::string label = s->label().str();
        w.StartObject();
        json::id64(w, "id", key);
        // A source without a label of its own is shown under its source_label.
        json::str(w, "label", label.empty() ? s->source_label().str() : label);
        json::str(w, "kind", source_kind_name(*s));
        json::str(w, "name", s->display_name());
        json::boo(w, "active", s->active());
        json::boo(w, "running", s->running());
        json::str(w, "state", rs::end_state_name(rs::source_state(key)));
        json::str(w, "mode", s->copy_mode_str().str());
        w.EndObject();
    }
    w.EndArray();
}

void target_rows(json::writer& w, zorb_globals* g) {
    // Fetched once and held for the whole loop, so the raw pointer given to connection_text stays
    // valid and all rows ask the same facade.
    const std::shared_ptr<ib_api> facade = vlx_app::facade();
    w.StartArray();
    if (g)
        for (const auto& t : g->targets()) {
            if (!t) continue;
            w.StartObject();
            json::num(w, "id", t->target_id);
            json::str(w, "tag", g->target_tag(t->target_id).str());
            json::str(w, "label", t->label.str());
            json::str(w, "kind", target_kind_name(*t));
            json::str(w, "host", t->host.str());
            json::num(w, "port", t->port);
            json::num(w, "client_id", t->client_id);
            json::str(w, "master", t->master_account.str());
            json::boo(w, "enabled", t->enabled.load());
            json::str(w, "connection", connection_text(*t, facade.get()));
            json::str(w, "state", rs::end_state_name(rs::target_state(t->target_id)));
            // A 0 here can also mean that there is no facade to ask.
            json::dbl(w, "nlv", facade ? facade->TARGET_NLV(t->target_id) : 0.0);
            w.EndObject();
        }
    w.EndArray();
}

// The tiles are one flat array, target by target: 3 sources and 2 targets give 6 tiles, the first
// 3 of them for the first target.
void routing_page(json::writer& w) {
    zorb_globals* g = vlx_app::globals();
    // The same list feeds the source rows and the tiles, so each tile's source is also among the
    // rows.
    const std::vector<source_ptr> sources = all_sources(g);
    w.StartObject();
    w.Key("sources");
    source_rows(w, sources);
    w.Key("targets");
    target_rows(w, g);
    w.Key("tiles");
    w.StartArray();
    if (g) {
        // Each source's state is read once, before the loop over the targets. With 10 sources and
        // 4 targets that is 10 reads instead of 40, and a source has the same state in all its
        // tiles.
        std::vector<std::pair<int64_t, int>> source_states;
        source_states.reserve(sources.size());
        for (const source_ptr& s : sources) {
            const int64_t key = s->mtinstance_hash_signed();
            source_states.emplace_back(key, rs::source_state(key));
        }
        for (const auto& t : g->targets()) {
            if (!t) continue;
            const int t_state = rs::target_state(t->target_id);
            for (const auto& [key, s_state] : source_states) {
                // A pair without a route still gets its tile: tile_of is given a null pointer,
                // "exists" is false, and the three fields read from the route are left out.
                const std::shared_ptr<const zorbex_route> route = g->route(key, t->target_id);
                const rs::tile_result tile = rs::tile_of(route.get(), s_state, t_state);
                w.StartObject();
                json::id64(w, "source", key);
                json::num(w, "target", t->target_id);
                json::str(w, "state", rs::tile_name(tile.kind));
                json::str(w, "marker", tile.text);
                json::boo(w, "exists", route != nullptr);
                if (route) {
                    json::boo(w, "enabled", route->enabled);
                    json::dbl(w, "multiplier", route->multiplier);
                    json::num(w, "mapping_set", route->mapping_set_id);
                }
                w.EndObject();
            }
        }
    }
    w.EndArray();
    w.EndObject();
}

// Shows the newest rows first; rows with the same millisecond keep the order in which the log gave
// them.
void errors_page(json::writer& w) {
    std::vector<routing::copylog_row> rows;
    routing::copylog_all(rows);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
    // The cut must come after the sort, so that it drops the oldest rows: of 1200 rows the 200
    // oldest go.
    if (rows.size() > 1000) rows.resize(1000);
    zorb_globals* g = vlx_app::globals();
    w.StartArray();
    for (const routing::copylog_row& r : rows) {
        w.StartObject();
        json::num(w, "ms", r.ms);
        json::str(w, "severity", r.kind == 3 ? "refused" : "not_sent");
        json::str(w, "source", r.source);
        json::num(w, "target", r.target);
        // The tag is looked up only for a target id above 0; other rows carry an empty tag.
        json::str(w, "target_tag", r.target > 0 && g ? g->target_tag(r.target).str() : std::string());
        json::id64(w, "ticket", r.ticket);
        json::str(w, "symbol", r.symbol);
        json::num(w, "code", r.code);
        json::str(w, "what", r.what);
        json::str(w, "reason", r.reason);
        json::str(w, "message", r.message);
        w.EndObject();
    }
    w.EndArray();
}

void orders_page(const query& q, json::writer& w) {
    zorb_globals* g = vlx_app::globals();
    w.StartArray();
    // row_limit returns 1 to 2000, so the cast to size_t never meets a negative number.
    for (const routing::order_row& r : routing::registry().recent(static_cast<size_t>(row_limit(q)))) {
        w.StartObject();
        json::id64(w, "uid", r.uid);
        json::num(w, "target", r.target_id);
        // Without globals the bare id is written as the tag, so the column is still filled.
        json::str(w, "target_tag", g ? g->target_tag(r.target_id).str() : std::to_string(r.target_id));
        // The registry keys its rows by the source's raw hash, not the signed source key of the other pages.
        json::id64(w, "source_id", r.source_id);
        json::id64(w, "ticket", r.ticket);
        json::str(w, "role", r.role);
        json::str(w, "symbol", r.symbol);
        json::str(w, "action", r.action);
        json::str(w, "type", r.otype);
        json::dbl(w, "size", r.osize);
        json::dbl(w, "limit", r.lmt);
        json::dbl(w, "aux", r.aux);
        json::dbl(w, "filled", r.filled);
        json::dbl(w, "avg_price", r.avg_price);
        json::str(w, "status", r.status);
        json::str(w, "account", r.account);
        json::num(w, "created_ms", r.created_ms);
        json::num(w, "updated_ms", r.updated_ms);
        w.EndObject();
    }
    w.EndArray();
}

}  // namespace

// The source's kind is tested first; the MetaTrader version counts only when none of the three
// named kinds applies. The results are string literals, so the caller may keep the pointer.
const char* source_kind_name(const zorb_metatrader& s) {
    switch (s.source_kind()) {
        case zorb_metatrader::kind_ibkr: return "TWS/Gateway";
        case zorb_metatrader::kind_signal: return "Signal API";
        case zorb_metatrader::kind_remote: return "Remote Copier";
        default: break;
    }
    const int v = s.mt_version();
    return v == 4 ? "MT4" : v == 5 || v == 54 ? "MT5" : "generic";
}

int row_limit(const query& q) {
    if (!q.count("max")) return 300;
    const int64_t asked = param_int(q, "max");
    // The limits are applied to the 64-bit value before it is narrowed, so the cast to int sees
    // only 2 to 2000.
    return asked < 2 ? 1 : asked > 2000 ? 2000 : static_cast<int>(asked);
}

bool is_core_page(const std::string& name) {
    for (const char* known : {"about", "errors", "sources", "targets", "routing", "overview", "orders"})
        if (name == known) return true;
    return false;
}

// Only "orders" reads the query; the other pages ignore their parameters.
bool core_page(const std::string& name, const query& q, json::writer& w) {
    if (name == "about") {
        w.StartObject();
        json::str(w, "product", "Vantolux");
        json::num(w, "version", VLX_VERSION);
        json::num(w, "build", VLX_BUILD);
        w.EndObject();
    } else if (name == "errors") {
        errors_page(w);
    } else if (name == "sources") {
        source_rows(w, all_sources(vlx_app::globals()));
    } else if (name == "targets") {
        target_rows(w, vlx_app::globals());
    } else if (name == "routing") {
        routing_page(w);
    } else if (name == "overview") {
        overview(w);
    } else if (name == "orders") {
        orders_page(q, w);
    } else {
        return false;
    }
    return true;
}

}  // namespace web::views::pages
