// Symbol resolution: a connector's set turns a source symbol (or a source contract's conid) into the contract,
// basket legs or symbol the target trades, answered from the resolution cache; order defaults by id.
#include "liball/std/qv_mutex.h"
#include "src/mapping/mapping_db_impl.h"

namespace mapping {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Fills the answer of one set and symbol key from the store. True when the answer is definite: the row query and
// the loads of its contract or basket all ran to their end (a busy or locked file is not "no row").
bool lookup(mapping_db::impl& s, int64_t set, const std::string& key, resolved& answer) {
    // One state of the file for the row and what it names.
    std::lock_guard<qv_mutex> g(s.conn);
    bool row = false;
    int64_t target_ref = 0;
    // Rows that differ only in case or blanks match alike; the oldest answers.
    if (!s.query("SELECT id,target_kind,target_ref,conv_fac,invert,IFNULL(order_default_id,0),"
                 "IFNULL(target_symbol,'') FROM mapping WHERE set_id=?1 AND "
                 "UPPER(TRIM(symbol,' '||char(9)||char(10)||char(13)))=?2 ORDER BY id LIMIT 1",
                 {set, key}, [&](qv_sqlite::sql_statement& st) {
                     row = true;
                     answer.found = true;
                     answer.mapping_id = st.int64(0);
                     answer.target_kind = st.int32(1);
                     target_ref = st.int64(2);
                     answer.conv_fac = st.dbl(3);
                     answer.invert = st.int64(4) != 0;
                     answer.order_default_id = st.int64(5);
                     answer.target_symbol = st.text(6).str();
                 }))
        return false;
    if (!row) return true;
    bool definite = true;
    switch (answer.target_kind) {
        case target_contract: {
            resolved::leg leg;
            leg.contract_uid = target_ref;
            // A contract that has gone leaves the leg's contract empty; the callers refuse such an answer.
            definite = load_contract(s, target_ref, leg.contract) != load_state::failed;
            answer.legs.push_back(std::move(leg));
            answer.target_symbol.clear();
            break;
        }
        case target_basket: {
            answer.target_symbol.clear();
            basket_row basket;
            const load_state state = load_basket(s, target_ref, basket);
            definite = state != load_state::failed;
            if (state != load_state::found) break;
            for (const auto& l : basket.legs) {
                resolved::leg leg;
                leg.contract_uid = l.contract_uid;
                leg.action_is_buy = l.action_is_buy;
                leg.conv_fac = l.conv_fac;
                leg.default_size = l.default_size;
                leg.order_default_id = l.order_default_id;
                if (load_contract(s, l.contract_uid, leg.contract) == load_state::failed) definite = false;
                answer.legs.push_back(std::move(leg));
            }
            break;
        }
        case target_symbol_text:
            if (answer.target_symbol.empty()) answer.found = false;
            break;
        default: answer.target_symbol.clear(); break;
    }
    return definite;
}

}  // namespace

std::string symbol_key(const std::string& symbol) {
    size_t begin = 0, end = symbol.size();
    while (begin < end && is_blank(symbol[begin])) ++begin;
    while (end > begin && is_blank(symbol[end - 1])) --end;
    std::string key = symbol.substr(begin, end - begin);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return key;
}

std::shared_ptr<const resolved> mapping_db::resolve_held(int64_t set, const std::string& symbol, bool& definite) {
    definite = true;
    const std::pair<int64_t, std::string> key{set, symbol_key(symbol)};
    uint64_t since = 0;
    if (auto hit = d->cached_resolution(key, since)) return hit;
    auto answer = std::make_shared<resolved>();
    definite = set > 0 && is_open() && !key.second.empty() && lookup(*d, set, key.second, *answer);
    if (definite) d->store_resolution(key, answer, since);
    return answer;
}

std::shared_ptr<const resolved> mapping_db::resolve_shared(int64_t set, const std::string& symbol) {
    bool definite = false;
    return resolve_held(set, symbol, definite);
}

resolved mapping_db::resolve(int64_t set, const std::string& symbol) { return *resolve_shared(set, symbol); }

resolved mapping_db::resolve_conid(int64_t set, int64_t conid) {
    if (conid <= 0 || set <= 0 || !is_open()) return {};
    const std::pair<int64_t, std::string> key{set,
                                              "\x01"
                                              "conid:" +
                                                  std::to_string(conid)};
    uint64_t since = 0;
    if (auto hit = d->cached_resolution(key, since)) return *hit;
    std::string symbol;
    bool row = false;
    if (!d->query("SELECT m.symbol FROM mapping m JOIN contract c ON c.uid=m.source_ref WHERE m.set_id=?1 AND "
                  "c.conid=?2 ORDER BY m.id LIMIT 1",
                  {set, conid}, [&](qv_sqlite::sql_statement& st) {
                      row = true;
                      symbol = st.text(0).str();
                  }))
        return {};
    bool definite = true;
    const auto answer = row && !symbol.empty() ? resolve_held(set, symbol, definite) : std::make_shared<resolved>();
    if (definite) d->store_resolution(key, answer, since);
    return *answer;
}

bool mapping_db::assigned_defaults(int64_t first, int64_t second, order_defaults& record) {
    const int64_t id = first != 0 ? first : second;
    if (id == 0) return false;
    order_defaults found;
    uint64_t since = 0;
    if (!d->cached_defaults(id, found, since)) {
        if (!load_order_default(*d, id, found)) return false;
        d->store_defaults(found, since);
    }
    record = found;
    return true;
}

order_defaults mapping_db::defaults_for(int64_t first, int64_t second, const std::string& sec_type) {
    const int64_t id = first != 0 ? first : second;
    order_defaults found;
    if (id != 0 && load_order_default(*d, id, found)) return found;
    const auto it = d->builtin_defaults.find(sec_type);
    return it != d->builtin_defaults.end() ? it->second : d->fallback_default;
}

}  // namespace mapping
