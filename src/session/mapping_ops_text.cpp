// The helpers of the mapping page operations: translated texts, outcomes, descriptions of contracts and order
// defaults, the set look-ups and the connector count.
#include <cstring>

#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/session/app.h"
#include "src/session/mapping_ops_text.h"

namespace core::mapping_ops {

std::string tr_text(const char* english) { return i18n::tr(english); }

// Both texts are translated here, so callers pass them in English, marked for translation.
answer failed(const char* title, const char* message) {
    answer a;
    a.code = answer::failed;
    a.title = tr_text(title);
    a.message = tr_text(message);
    return a;
}

// Only the title is translated. The message must arrive translated, because it may have numbers
// filled in by fmt and would no longer match its English source text.
answer refused(const char* title, std::string message) {
    answer a;
    a.code = answer::refused;
    a.title = tr_text(title);
    a.message = std::move(message);
    return a;
}

// The store call is an argument, so it has already run when this is entered; only its result is
// turned into an answer here.
answer outcome(bool ok, int64_t id, const char* title, const char* message) {
    if (!ok) return failed(title, message);
    answer a;
    a.id = id;
    return a;
}

bool find_set(int64_t set, mapping::set_row& out) {
    for (auto& s : mapping::db().sets())
        if (s.id == set) {
            // The row is moved out of the list that sets() returned, which is no longer needed
            // once the match is found.
            out = std::move(s);
            return true;
        }
    // Without a match out is left as the caller passed it, so it must not be read after false.
    return false;
}

// A future could read "ES FUT @CME USD 20250620", a share without expiry "AAPL STK @SMART USD".
std::string short_desc(const mapping::contract_row& c) {
    std::string text = c.symbol + " " + c.sec_type;
    if (!c.exchange.empty()) text += " @" + c.exchange;
    if (!c.currency.empty()) text += " " + c.currency;
    if (!c.expiry.empty()) text += " " + c.expiry;
    return text;
}

int connectors_using(int64_t set) {
    const zorb_globals* g = vlx_app::globals();
    // Without global state a set counts as unused, so set_delete and change_gate let it pass.
    return g ? g->routes_using_mapping_set(set) : 0;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// Type 3 passes both tests, type 1 neither, type 2 only this one and type 0 only the next.
bool src_kind(int type) { return type == 2 || type == 3; }
bool tgt_kind(int type) { return type == 0 || type == 3; }

int set_direction_of(int64_t set) {
    mapping::set_row row;
    // 0 is also a real type, so the result does not tell an unknown set from a set of type 0.
    return find_set(set, row) ? row.set_type : 0;
}

std::string contract_desc(int64_t uid) {
    mapping::contract_row c;
    return mapping::db().contract_load(uid, c) ? short_desc(c) : tr_text("<contract missing>");
}

std::string order_default_name(int64_t id) {
    // Id 0 means no order default and is answered without reading the list; an id that is not in
    // the list gives the same empty text.
    if (id == 0) return std::string();
    for (auto& od : mapping::db().order_default_list())
        if (od.id == id) return std::move(od.name);
    return std::string();
}

}  // namespace core::mapping_ops
