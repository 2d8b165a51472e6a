/*
 * Reads and changes a contract record through its native IB contract, and swaps that contract for
 * another while the record itself lives on. The getters take the native pointer once and fall back
 * to a fixed value when there is none, so callers need no null test. The record's own settings
 * travel as one text: the constructor parses it from the native contract, and update_db and
 * UpdateNativeContract write it back. The facade that stores contracts is looked up at the moment
 * of use and may be absent.
 */
#include "src/ibutcontract/zorb_contract.h"

#include <string>

#include "src/contracts/contract_log.h"
#include "src/contracts/expiry_time.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/text_forms.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"

// The features must be parsed first: autoset_lotsizefactor keeps a usable lot factor found there
// and would otherwise put a default in place before the stored one was known.
zorb_contract::zorb_contract(std::shared_ptr<qv_ib_contract> n, std::shared_ptr<contract_config> c)
    : contract_features(std::move(n), std::move(c)) {
    if (auto native = native_contract()) ParseFeatures(native->custom_field());
    autoset_lotsizefactor();
}

zorb_contract::~zorb_contract() = default;

// Without a native contract the answer is false, so valid() then reports true.
bool zorb_contract::is_expired() const {
    auto n = native_contract();
    return n && n->IsExpired();
}

void zorb_contract::load(bool flag) {
    if (auto n = native_contract()) n->db_deleted = !flag;
}

bool zorb_contract::load() const {
    auto n = native_contract();
    return n && !n->db_deleted;
}

bool zorb_contract::UpdateNativeContract(std::shared_ptr<qv_ib_contract> fresh, bool mark, bool save) {
    auto current = native_contract();
    if (!fresh || !current) return false;
    auto facade = ib_contract_facade::installed();
    // With the same uid, current stays in place and takes only the venue, so mark and save play no
    // part here.
    if (fresh->uidc == current->uidc) {
        exchange(fresh->exchange.empty() ? text("SMART") : fresh->exchange);
        if (facade) facade->UPDATE_CONTRACT(current);
        return true;
    }
    text features;
    {
        // The lock covers only the copying of the features; it is released before the map and the
        // facade are called.
        qv_lock hold(*this);
        features = SaveFeatures();
    }
    fresh->custom_field(features);
    // The features are already on fresh, and the local pointer keeps the old contract alive
    // through retiring and storing.
    if (auto map = contract_session::contract_map()) map->retireContract(current);
    if (mark) {
        current->db_deleted = true;
        fresh->db_deleted = false;
    }
    if (save && facade) {
        facade->UPDATE_CONTRACT(current);
        facade->UPDATE_CONTRACT(fresh);
    }
    // The swap comes last, so until here the getters still answer from the old contract.
    set_native(fresh);
    return true;
}

bool zorb_contract::update_db() {
    auto n = native_contract();
    if (!n) return false;
    text features;
    {
        qv_lock hold(*this);
        features = SaveFeatures();
    }
    // The native contract takes the features even when no facade is installed; the result is then
    // false because nothing was stored.
    n->custom_field(features);
    auto facade = ib_contract_facade::installed();
    return facade && facade->UPDATE_CONTRACT(n);
}

void zorb_contract::exchange(const text& value) {
    if (auto n = native_contract()) n->exchange = value.empty() ? text("SMART") : text(upper_text(value.str()));
}

// Expands to a whole function body. The one local pointer serves both the null test and the read,
// so a roll that swaps the native contract in between cannot pull it away.
#define NATIVE_FIELD(result, fallback, expr) \
    auto n = native_contract();              \
    return n ? result(expr) : fallback;

gtstring<char> zorb_contract::symbol() const {
    NATIVE_FIELD(text, text(), n->local_symbol)} gtstring<char> zorb_contract::underlying() const {
    NATIVE_FIELD(text, text(), n->symbol)} gtstring<char> zorb_contract::sectype() const {
    NATIVE_FIELD(text, text(), n->sec_type())} int32_t zorb_contract::isectype() const {
    NATIVE_FIELD(int32_t, -1, n->sec_type_code)} gtstring<char> zorb_contract::expiry() const {
    NATIVE_FIELD(text, text(), n->expiry)} gtstring<char> zorb_contract::exchange() const {
    NATIVE_FIELD(text, text("SMART"),
                 n->exchange.empty() ? text("SMART") : n->exchange)} gtstring<char> zorb_contract::currency() const {
    NATIVE_FIELD(text, text(), n->currency)
}
double zorb_contract::multiplier() const {
    NATIVE_FIELD(double, 1.0, n->multiplier_value)} gtstring<char> zorb_contract::multiplier_str() const {
    NATIVE_FIELD(text, text(), n->multiplier)} gtstring<char> zorb_contract::right() const {
    NATIVE_FIELD(text, text(), n->right)
}
double zorb_contract::strike() const { NATIVE_FIELD(double, 0.0, n->strike) }
double zorb_contract::mintick() const { NATIVE_FIELD(double, 1.0, n->mintick()) }
zorb_contract::id_and_tick zorb_contract::uidc_and_mintick() const {
    const auto n = native_contract();
    // The field, not mintick(): its 1.0 for an unknown tick would round every price to a whole unit.
    return n ? id_and_tick{n->uidc, n->min_tick > 0 ? n->min_tick : 0} : id_and_tick{};
}
double zorb_contract::bid() const { NATIVE_FIELD(double, 0.0, n->bid()) }
double zorb_contract::ask() const { NATIVE_FIELD(double, 0.0, n->ask()) }
double zorb_contract::last() const {
    NATIVE_FIELD(double, 0.0, n->last())} gtstring<char> zorb_contract::format_price(double price) const {
    NATIVE_FIELD(text, text(), n->format_price(price))
}

#undef NATIVE_FIELD

void zorb_contract::mintick(double value) {
    if (auto n = native_contract()) n->mintick(value);
}

gtstring<char> zorb_contract::mt_symbols() const {
    std::string out;
    for (const auto& s : contract_session::mt_symbols(uidc())) {
        if (!out.empty()) out += ',';
        out += s;
    }
    return out;
}

// A contract without an expiry gets INT32_MAX, which keeps it above the limit in
// check_warn_expiry.
int32_t zorb_contract::hours_to_expiry() const {
    text e = expiry();
    return e.empty() ? INT32_MAX : ::hours_to_expiry(e);
}

// Accepts three ASCII letters, a dot and three more, in either case: "EUR.USD" and "eur.usd" pass,
// "EURUSD" fails on its length of 6.
bool zorb_contract::is_forex_pair_symbol(const text& value) {
    const std::string& s = value.str();
    if (s.size() != 7 || s[3] != '.') return false;
    for (size_t i : {0, 1, 2, 4, 5, 6}) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}
