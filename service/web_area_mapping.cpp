// The mapping area's record and its pages: the sets, the rows of one set, the legs of a basket, the targets a row
// can point at, the baskets and the order defaults, each read from the mapping store at the time of the request.
// Every 64-bit id is written as decimal text; factors, sizes and strikes as numbers (one as 1.0).
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>

#include "service/web_area_mapping.h"
#include "service/web_pages.h"
#include "src/mapping/import_csv.h"

namespace web::views {

namespace ops = core::mapping_ops;

namespace {

// A number; a value that is not finite (which JSON cannot carry) as null, so the page stays readable.
void set_object(json::writer& w, const ops::set_view& s) {
    w.StartObject();
    // Ids travel as text because a browser reads JSON numbers as doubles, which are exact only up
    // to 2^53: 9007199254740993 would arrive as 9007199254740992 and name another record.
    json::id64(w, "id", s.id);
    json::str(w, "name", s.name);
    json::str(w, "display", s.display);
    // The count also decides whether the type can change: set_edit retypes a set only while this
    // is 0.
    json::num(w, "count", s.count);
    json::num(w, "type", s.type);
    // Both sides are derived from the type on each request and sent as 1 or 0, so the browser
    // needs no type table of its own.
    json::num(w, "src_kind", ops::src_kind(s.type) ? 1 : 0);
    json::num(w, "tgt_kind", ops::tgt_kind(s.type) ? 1 : 0);
    json::str(w, "tag", mapping::set_type_name(s.type));
    json::boo(w, "is_template", s.is_template);
    json::boo(w, "modified", s.modified);
    json::boo(w, "hub", s.hub);
    json::boo(w, "is_default", s.is_default);
    json::num(w, "used_by", s.used_by);
    w.EndObject();
}

// Writes one mapping as a complete object. row_save reads back only part of it, such as symbol,
// the two refs, conv_fac and invert; the s_ and t_ members are for display.
void row_object(json::writer& w, const ops::row_view& r) {
    w.StartObject();
    json::id64(w, "id", r.id);
    json::str(w, "symbol", r.symbol);
    json::boo(w, "is_basket", r.is_basket);
    json::dbl(w, "conv_fac", r.conv_fac);
    json::boo(w, "invert", r.invert);
    json::id64(w, "source_ref", r.source_ref);
    json::id64(w, "target_ref", r.target_ref);
    json::str(w, "target_symbol", r.target_symbol);
    json::str(w, "source", r.source);
    json::str(w, "target", r.target);
    json::str(w, "s_symbol", r.s_symbol);
    json::str(w, "s_type", r.s_type);
    json::str(w, "s_curr", r.s_curr);
    json::id64(w, "s_conid", r.s_conid);
    json::str(w, "t_local", r.t_local);
    json::str(w, "t_underlying", r.t_underlying);
    json::str(w, "t_type", r.t_type);
    json::str(w, "t_curr", r.t_curr);
    json::str(w, "t_exchange", r.t_exchange);
    json::str(w, "t_expiry", r.t_expiry);
    json::str(w, "t_right", r.t_right);
    json::dbl(w, "t_strike", r.t_strike);
    json::id64(w, "t_conid", r.t_conid);
    // The names differ on the way back: row_save takes the id from a member called
    // "order_default", while here that name carries the text and the id is "order_default_id".
    json::id64(w, "order_default_id", r.order_default_id);
    json::str(w, "order_default", r.order_default);
    w.EndObject();
}

void sets_page(json::writer& w) {
    w.StartObject();
    w.Key("sets");
    w.StartArray();
    for (const auto& s : ops::sets()) set_object(w, s);
    w.EndArray();
    w.EndObject();
}

// Finds the set by scanning the full list, then adds its rows. An unknown id still gives a
// complete page: {"set":null,"rows":[]}.
void rows_page(int64_t set, json::writer& w) {
    w.StartObject();
    w.Key("set");
    bool found = false;
    for (const auto& s : ops::sets()) {
        if (s.id != set) continue;
        set_object(w, s);
        found = true;
        break;
    }
    // The key is already written and needs a value; without the null, "rows" would follow it
    // directly and the JSON would be broken.
    if (!found) w.Null();
    w.Key("rows");
    w.StartArray();
    if (found)
        for (const auto& r : ops::rows(set)) row_object(w, r);
    w.EndArray();
    w.EndObject();
}

// A bare array, [] when there are no legs. legs_save replaces the whole list, so the browser has
// to send back every leg it wants to keep, including the unchanged ones.
void legs_page(int64_t basket, json::writer& w) {
    w.StartArray();
    for (const auto& leg : ops::basket_legs(basket)) {
        w.StartObject();
        json::id64(w, "id", leg.id);
        json::id64(w, "contract_uid", leg.contract_uid);
        json::str(w, "contract", leg.contract);
        json::boo(w, "action_is_buy", leg.action_is_buy);
        json::dbl(w, "conv_fac", leg.conv_fac);
        json::dbl(w, "default_size", leg.default_size);
        json::id64(w, "order_default_id", leg.order_default_id);
        json::str(w, "order_default", leg.order_default);
        w.EndObject();
    }
    w.EndArray();
}

// The id is sent with is_basket because row_save takes a target as that pair, target_ref and
// is_basket.
void targets_page(json::writer& w) {
    w.StartArray();
    for (const auto& t : ops::targets()) {
        w.StartObject();
        json::id64(w, "id", t.id);
        json::boo(w, "is_basket", t.is_basket);
        json::str(w, "text", t.text);
        w.EndObject();
    }
    w.EndArray();
}

void baskets_page(json::writer& w) {
    w.StartArray();
    for (const auto& b : ops::baskets()) {
        w.StartObject();
        json::id64(w, "id", b.id);
        json::str(w, "name", b.name);
        json::num(w, "kind", b.kind);
        // Only the number of legs; the legs themselves come from "mapping_legs".
        json::num(w, "legs", b.legs);
        json::boo(w, "in_use", b.in_use);
        json::boo(w, "hub", b.hub);
        w.EndObject();
    }
    w.EndArray();
}

// default_save overwrites name, tif, order_type, outside_rth, algo and algo_params from the body,
// so this page must carry all six: one left out here could not be sent back and would be lost on
// the next save.
void defaults_page(json::writer& w) {
    w.StartArray();
    for (const auto& d : ops::order_defaults()) {
        w.StartObject();
        json::id64(w, "id", d.id);
        json::str(w, "name", d.name);
        json::str(w, "sec_type", d.sec_type);
        json::boo(w, "builtin", d.builtin);
        json::str(w, "tif", d.tif);
        json::boo(w, "outside_rth", d.outside_rth);
        json::str(w, "order_type", d.order_type);
        json::str(w, "algo", d.algo);
        json::str(w, "algo_params", d.algo_params);
        // The sending copier's mark: such a default is replaced by the sender's next delivery.
        json::boo(w, "hub", !d.hub_from.empty());
        w.EndObject();
    }
    w.EndArray();
}

}  // namespace

// Picks the page by its exact name. False means the name is not one of this area's pages and
// nothing was written to w; a set or search that is not found still counts as a page and returns
// true.
bool mapping_page(const std::string& name, const query& q, json::writer& w) {
    if (name == "mapping_sets") sets_page(w);
    else if (name == "mapping_rows") rows_page(param_int(q, "set"), w);
    else if (name == "mapping_legs") legs_page(param_int(q, "basket"), w);
    else if (name == "mapping_targets") targets_page(w);
    else if (name == "mapping_baskets") baskets_page(w);
    else if (name == "mapping_defaults") defaults_page(w);
    else if (name == "mapping_search") search_page(static_cast<int32_t>(param_int(q, "id")), w);
    else return false;
    return true;
}

const area& area_mapping() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The entries are matched by position: page, action, an unused slot, then the download.
    static const area record{"mapping", mapping_page, mapping_action, nullptr, mapping_file};
    return record;
}

}  // namespace web::views
