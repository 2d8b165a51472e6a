// The contract search of the mapping area: a search is started at the IB target facade, which answers on its own
// delivery thread into the search's record; the browser polls the record's page and adds the contracts it ticks to a
// set. The registry keeps the eight newest searches; an older one is dropped and reads as ended.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "service/web_area_mapping.h"
#include "src/config/i18n.h"
#include "src/config/i18n_format.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/zorbex_log.h"
#include "src/ib/ib_api.h"
#include "src/session/app.h"
#include "src/session/mapping_ops_contracts.h"
#include "src/session/wall_clock.h"

namespace web::views {

namespace ops = core::mapping_ops;

std::map<int32_t, std::shared_ptr<search_session>> g_searches;
std::mutex g_search_mx;
int32_t g_next_search = 1;

namespace {

constexpr size_t k_searches_kept = 8;

// The translated "Error in security request.  code=%d", at most 127 characters.
std::string request_error(int code) {
    static constexpr vlx_printf::kind kinds[] = {vlx_printf::kind::integer, vlx_printf::kind::none};
    const char* format = i18n::tr_format("Error in security request.  code=%d", kinds, 1);
    char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(text, sizeof text, format, code);
#pragma GCC diagnostic pop
    return n < 0 ? std::string() : std::string(text);
}

// What the facade answers for one search, on whatever thread delivers it: a found contract (each contract id
// listed once, at its first place), the end of the answer, or an error.
void deliver(search_session& s, i18n::lang language, const std::shared_ptr<qv_ib_contract>& contract, int code) {
    std::lock_guard<std::mutex> lk(s.mx);
    if (code < 0) {
        i18n::lang_scope in(language);
        s.error = request_error(code);
        return;
    }
    // The answer's end comes after its last row: a search read as answered before it would show only the rows
    // delivered so far.
    if (!contract) {
        s.answered = true;
        return;
    }
    const int32_t conid = contract->uidc;
    if (!s.seen.insert(conid).second) return;
    s.results.emplace_back(conid, ops::contract_of(contract));
}

std::shared_ptr<search_session> enter(std::shared_ptr<search_session> s, int32_t& id) {
    std::lock_guard<std::mutex> lk(g_search_mx);
    id = g_next_search++;
    g_searches[id] = s;
    while (g_searches.size() > k_searches_kept) g_searches.erase(g_searches.begin());
    return s;
}

ops::search_fields fields_of(const rapidjson::Value& body) {
    ops::search_fields f;
    f.symbol = json::jstr(body, "symbol");
    f.underlying = json::jstr(body, "underlying");
    f.sec_type = json::jstr(body, "sec_type");
    f.currency = json::jstr(body, "currency");
    f.exchange = json::jstr(body, "exchange");
    f.expiry = json::jstr(body, "expiry");
    f.strike = json::jstr(body, "strike");
    f.right = json::jstr(body, "right");
    f.conid = json::jstr(body, "conid");
    f.multiplier = json::jstr(body, "multiplier");
    return f;
}

// The members of "uids" that are integers within 32 bits; a text or a fraction names nothing.
std::set<int32_t> chosen_of(const rapidjson::Value& body) {
    std::set<int32_t> chosen;
    const auto it = body.FindMember("uids");
    if (it == body.MemberEnd() || !it->value.IsArray()) return chosen;
    for (const auto& v : it->value.GetArray())
        if (v.IsInt()) chosen.insert(v.GetInt());
    return chosen;
}

void ended_page(json::writer& w) {
    w.StartObject();
    json::str(w, "error", i18n::tr("The search has ended - search again."));
    json::boo(w, "answered", false);
    w.Key("rows");
    w.StartArray();
    w.EndArray();
    w.EndObject();
}

}  // namespace

std::shared_ptr<search_session> find_search(int32_t id) {
    std::lock_guard<std::mutex> lk(g_search_mx);
    const auto it = g_searches.find(id);
    return it == g_searches.end() ? nullptr : it->second;
}

void search_page(int32_t id, json::writer& w) {
    const std::shared_ptr<search_session> s = find_search(id);
    if (!s) return ended_page(w);
    std::lock_guard<std::mutex> lk(s->mx);
    w.StartObject();
    json::str(w, "error", s->error);
    json::boo(w, "answered", s->answered);
    // Counted on the steady clock: the browser gives up by it, and a wall-clock step must not end a search.
    json::num(
        w, "age_ms",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s->since).count());
    w.Key("rows");
    w.StartArray();
    for (const auto& [conid, c] : s->results) {
        w.StartObject();
        json::num(w, "uid", conid);
        json::str(w, "symbol", c.local_symbol);
        json::str(w, "underlying", c.symbol);
        json::str(w, "exchange", c.exchange);
        json::str(w, "type", c.sec_type);
        json::str(w, "currency", c.currency);
        json::str(w, "expiry", c.expiry);
        json::str(w, "right", c.right);
        w.Key("strike");
        w.Double(std::isfinite(c.strike) ? c.strike : 0.0);
        json::str(w, "multiplier", c.multiplier);
        json::id64(w, "conid", conid);
        json::str(w, "long_name", c.long_name);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

int search_start(const rapidjson::Value& body, std::string& out, std::string& note) {
    bool connecting = false;
    const std::string unavailable = ops::search_unavailable(connecting);
    if (!unavailable.empty()) {
        out = json::err(unavailable);
        return 409;
    }
    const std::string definition = ops::search_definition(fields_of(body));
    auto fresh = std::make_shared<search_session>();
    fresh->started = core::wall_now_ms();
    int32_t id = 0;
    const std::shared_ptr<search_session> s = enter(std::move(fresh), id);
    const i18n::lang language = i18n::current();
    // The callback holds its share of the search until the facade lets go of it; a search dropped from the
    // registry meanwhile is still filled, and nobody reads it.
    ib_api::search_callback callback = [s, language, id](std::shared_ptr<qv_ib_contract> contract, int code) {
        // Runs on the facade's delivery thread: nothing may leave it.
        try {
            deliver(*s, language, contract, code);
        } catch (const std::exception& e) {
            zorbex_log::printa(vlx_app::main(), 2, gtstring<char>("search_callback"), false,
                               "[MAPPING] contract search %d: an answer could not be kept: %s", id, e.what());
        }
    };
    if (const std::shared_ptr<ib_api> facade = vlx_app::facade())
        facade->QUERY_CONTRACT_CUSTOM_CB(callback, ib_api::text(definition));
    else callback(nullptr, -1);  // the facade went away since the check: the search ends with its error
    note = definition;
    out = "{\"id\":" + std::to_string(id) + "}";
    return 200;
}

int search_add(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t set = json::jint(body, "set", 0);
    int type = -1;
    bool found = false;
    for (const auto& v : ops::sets())
        if (v.id == set) {
            type = v.type;
            found = true;
            break;
        }
    if (!found) return refuse(out, 404, i18n::mark("The mapping set no longer exists."));
    const int side = ops::bulk_side(type);
    if (side < 0) return refuse(out, 400, i18n::mark("This set has no IBKR side - there is no contract to add."));
    const std::shared_ptr<search_session> s = find_search(static_cast<int32_t>(json::jint(body, "search", 0)));
    if (!s) return refuse(out, 404, i18n::mark("The search has ended - search again."));
    const std::set<int32_t> chosen = chosen_of(body);
    std::vector<mapping::contract_row> rows;
    {
        std::lock_guard<std::mutex> lk(s->mx);
        for (const auto& [conid, c] : s->results)
            if (chosen.count(conid)) rows.push_back(c);
    }
    if (rows.empty()) return refuse(out, 400, i18n::mark("Select the contracts to add."));
    note = std::to_string(set) + " " + std::to_string(rows.size()) + " contract(s)";
    return reply(ops::bulk_add(set, side, rows), out);
}

}  // namespace web::views
