// The mapping area's actions: sets, rows, baskets with their legs and order defaults. Each reads its members, makes
// the checks that belong to the browser's side, calls one mapping operation and turns its answer into the reply.
// A change that reaches several connectors comes back as a question; the browser repeats the action with
// "confirmed": true once the operator agreed.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <string_view>

#include "service/web_area_mapping.h"
#include "src/config/i18n.h"
#include "src/mapping/import_csv.h"
#include "src/mapping/mapping_db.h"

namespace web::views {

namespace ops = core::mapping_ops;
using ops::answer;

namespace {

// Empty or only blanks and tabs.
bool blank(const std::string& text) { return mapping::csv_trim(text).empty(); }

// The set as the page lists it; false when the store has no set of that id.
bool find_set(int64_t id, ops::set_view& out) {
    for (auto& s : ops::sets())
        if (s.id == id) {
            out = std::move(s);
            return true;
        }
    return false;
}

// "mapping_set_add" and "mapping_set_copy".
int set_add(const rapidjson::Value& body, std::string& out, std::string& note, bool copy) {
    const std::string name = json::jstr(body, "name");
    if (blank(name)) return refuse(out, 400, i18n::mark("Enter a name."));
    const int64_t type = json::jint(body, "type", 0);
    if (!copy && (type < 0 || type > 3))
        return refuse(out, 400, i18n::mark("Choose what the source and the target side are."));
    note = name;
    const int64_t id =
        copy ? ops::set_copy(json::jint(body, "set", 0), name) : ops::set_add(name, static_cast<int>(type));
    if (id == 0)
        return refuse(out, 400,
                      copy ? i18n::mark("The set could not be copied.")
                           : i18n::mark("The set could not be created - the name is probably in use."));
    answer a;
    a.id = id;
    return reply(a, out);
}

int set_edit(const rapidjson::Value& body, bool confirmed, std::string& out, std::string& note) {
    const int64_t set = json::jint(body, "set", 0);
    ops::set_view s;
    if (!find_set(set, s)) return refuse(out, 404, i18n::mark("The mapping set no longer exists."));
    const std::string name = json::jstr(body, "name");
    if (blank(name)) return refuse(out, 400, i18n::mark("Enter a name."));
    // The type of a set with rows stays: its rows were made for the sides it has.
    const int64_t type = json::has(body, "type") ? json::jint(body, "type", s.type) : s.type;
    const bool retype = s.count == 0 && type != s.type && type >= 0 && type <= 3;
    note = std::to_string(set) + " " + name;
    answer gate = ops::hub_gate(set);
    if (gate.code != answer::done) return reply(gate, out);
    if (retype) {
        gate = ops::change_gate(set, confirmed);
        if (gate.code != answer::done) return reply(gate, out);
    }
    answer a = ops::set_rename(set, name);
    if (retype && a.code == answer::done) a = ops::set_retype(set, static_cast<int>(type), true);
    return reply(a, out);
}

int row_save(const rapidjson::Value& body, bool confirmed, std::string& out, std::string& note) {
    const int64_t set = json::jint(body, "set", 0);
    ops::set_view s;
    if (!find_set(set, s)) return refuse(out, 404, i18n::mark("The mapping set no longer exists."));
    // A text the page could not read as a number ("100 000", "1,000.5") would be cut to its leading digits.
    if (json::not_finite(body, "conv_fac"))
        return refuse(out, 400, i18n::mark("Write the size factor as a plain number, such as 100000 or 0.5."));
    ops::row_edit edit;
    edit.symbol = mapping::csv_trim(json::jstr(body, "symbol"));
    edit.target_symbol = mapping::csv_trim(json::jstr(body, "target_symbol"));
    edit.source_ref = json::jint(body, "source_ref", 0);
    edit.target_ref = json::jint(body, "target_ref", 0);
    edit.is_basket = json::jbool(body, "is_basket", false);
    edit.conv_fac = json::jdbl(body, "conv_fac", 1.0);
    edit.invert = json::jbool(body, "invert", false);
    edit.order_default = json::jint(body, "order_default", 0);
    const std::string problem = ops::row_invalid(s.type, edit);
    if (!problem.empty()) {
        out = json::err(problem);
        return 400;
    }
    const int64_t row = json::jint(body, "row", 0);
    note = std::to_string(set) + " row " + std::to_string(row) + " " + edit.symbol;
    return reply(ops::row_save(set, row, edit, confirmed), out);
}

// One question for the whole list, then each row of this set without asking again.
int rows_delete(const rapidjson::Value& body, bool confirmed, std::string& out, std::string& note) {
    const int64_t set = json::jint(body, "set", 0);
    const std::vector<std::string> rows = json::jstrs(body, "rows");
    if (rows.empty()) return refuse(out, 400, i18n::mark("Select the mappings to remove."));
    const answer gate = ops::change_gate(set, confirmed);
    if (gate.code != answer::done) return reply(gate, out);
    answer last;
    last.code = answer::failed;
    int removed = 0;
    for (const std::string& text : rows) {
        const int64_t row = std::strtoll(text.c_str(), nullptr, 10);
        if (row == 0) continue;
        // A row of another set (or of none) is not this request's to remove.
        const int64_t owner = mapping::db().set_of_mapping(row);
        if (owner == 0 || owner != set) continue;
        last = ops::row_delete(row, true);
        if (last.code == answer::done) ++removed;
    }
    note = std::to_string(set) + " " + std::to_string(removed) + " row(s)";
    answer a;
    a.count = removed;
    if (removed == 0) {
        a.code = last.code;
        a.message = last.message;
    }
    return reply(a, out);
}

int basket_save(const rapidjson::Value& body, std::string& out, std::string& note) {
    const std::string name = json::jstr(body, "name");
    if (blank(name)) return refuse(out, 400, i18n::mark("Enter a name."));
    note = name;
    return reply(ops::basket_save(json::jint(body, "basket", 0), name, static_cast<int>(json::jint(body, "kind", 0))),
                 out);
}

// The whole leg list replaces the stored one: a body without "legs" leaves the basket without legs.
int legs_save(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t basket = json::jint(body, "basket", 0);
    std::vector<ops::leg_view> legs;
    const auto it = body.FindMember("legs");
    if (it != body.MemberEnd() && it->value.IsArray())
        for (const auto& member : it->value.GetArray()) {
            if (json::not_finite(member, "conv_fac"))
                return refuse(out, 400, i18n::mark("Write the size factor as a plain number, such as 100000 or 0.5."));
            if (json::not_finite(member, "default_size"))
                return refuse(out, 400, i18n::mark("Write the default size as a plain number, such as 1 or 0.5."));
            ops::leg_view leg;
            leg.contract_uid = json::jint(member, "contract_uid", 0);
            leg.action_is_buy = json::jbool(member, "action_is_buy", true);
            leg.conv_fac = json::jdbl(member, "conv_fac", 1.0);
            leg.default_size = json::jdbl(member, "default_size", 1.0);
            leg.order_default_id = json::jint(member, "order_default_id", 0);
            legs.push_back(std::move(leg));
        }
    const std::string problem = ops::legs_invalid(basket, legs);
    if (!problem.empty()) {
        out = json::err(problem);
        return 400;
    }
    note = std::to_string(basket) + " " + std::to_string(legs.size()) + " leg(s)";
    return reply(ops::basket_legs_save(basket, legs), out);
}

bool one_of(const std::string& word, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (word == w) return true;
    return false;
}

// Edits the default "id", or derives a new one from "from". Every edited member is taken from the body as it
// stands, so the browser sends the whole default: a missing "algo" clears the algorithm.
int default_save(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t from = json::jint(body, "from", 0);
    const int64_t id = json::jint(body, "id", 0);
    mapping::order_defaults d;
    if (!ops::order_default_load(from != 0 ? from : id, d))
        return refuse(out, 404, i18n::mark("The order default no longer exists."));
    if (from != 0) {
        // A copy is the operator's own: no security type it stands for, no built-in or sender's mark.
        d.id = 0;
        d.builtin = false;
        d.sec_type.clear();
        d.hub_from.clear();
        d.hub_name.clear();
    }
    d.name = mapping::csv_trim(json::jstr(body, "name"));
    d.tif = json::jstr(body, "tif");
    d.order_type = json::jstr(body, "order_type");
    d.outside_rth = json::jbool(body, "outside_rth", false);
    d.algo = json::jstr(body, "algo");
    d.algo_params = json::jstr(body, "algo_params");
    if (!one_of(d.tif, {"DAY", "GTC", "IOC", "FOK", "GTD", "OPG"}) ||
        !one_of(d.order_type, {"MKT", "LMT", "STP", "STP LMT", "MOC", "MIDPX"}))
        return refuse(out, 400, i18n::mark("Unknown time in force or order type."));
    note = d.name;
    return reply(ops::order_default_save(d), out);
}

}  // namespace

int reply(const answer& a, std::string& out) {
    if (a.code == answer::done) {
        rapidjson::StringBuffer buffer;
        json::writer w(buffer);
        w.StartObject();
        w.Key("ok");
        w.Bool(true);
        json::id64(w, "id", a.id);
        json::num(w, "count", a.count);
        json::num(w, "skipped", a.skipped);
        json::str(w, "message", a.message);
        w.EndObject();
        out.assign(buffer.GetString(), buffer.GetSize());
        return 200;
    }
    if (a.code == answer::question) {
        rapidjson::StringBuffer buffer;
        json::writer w(buffer);
        w.StartObject();
        json::str(w, "confirm", a.message);
        w.EndObject();
        out.assign(buffer.GetString(), buffer.GetSize());
        return 200;
    }
    out = json::err(a.message.empty() ? std::string(i18n::tr("The change could not be saved.")) : a.message);
    return 400;
}

int mapping_action(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note) {
    if (name.size() < 8 || name.compare(0, 8, "mapping_") != 0) return -1;
    const bool confirmed = json::jbool(body, "confirmed", false);
    const int64_t set = json::jint(body, "set", 0);
    if (name == "mapping_set_add") return set_add(body, out, note, false);
    if (name == "mapping_set_copy") return set_add(body, out, note, true);
    if (name == "mapping_set_edit") return set_edit(body, confirmed, out, note);
    if (name == "mapping_set_delete" || name == "mapping_set_default" || name == "mapping_set_update") {
        note = std::to_string(set);
        if (name == "mapping_set_delete") return reply(ops::set_delete(set), out);
        if (name == "mapping_set_default") return reply(ops::set_use_as_default(set), out);
        return reply(ops::set_update_from_template(set), out);
    }
    if (name == "mapping_row_save") return row_save(body, confirmed, out, note);
    if (name == "mapping_rows_delete") return rows_delete(body, confirmed, out, note);
    if (name == "mapping_basket_save") return basket_save(body, out, note);
    if (name == "mapping_basket_delete") {
        const int64_t basket = json::jint(body, "basket", 0);
        note = std::to_string(basket);
        return reply(ops::basket_delete(basket), out);
    }
    if (name == "mapping_legs_save") return legs_save(body, out, note);
    if (name == "mapping_default_save") return default_save(body, out, note);
    if (name == "mapping_default_delete") {
        const int64_t id = json::jint(body, "id", 0);
        note = std::to_string(id);
        return reply(ops::order_default_delete(id), out);
    }
    if (name == "mapping_search_start") return search_start(body, out, note);
    if (name == "mapping_search_add") return search_add(body, out, note);
    if (name == "mapping_import") return import_action(body, out, note);
    if (name == "mapping_import_legacy") return import_legacy_action(body, out, note);
    return -1;
}

}  // namespace web::views
