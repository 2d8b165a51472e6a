// The facade's contract store: the contract cache, the rows of mappings.db and the session's contract map kept in
// step, with the conversions between a TWS answer, the native contract and the stored row.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "src/config/_config_json.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/core_events.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/contract_rows.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/mapping/mapping_db.h"

namespace ib_detail {

// Only the ends are trimmed, inner spaces stay: " es z4 " becomes "ES Z4". A text of blanks alone
// gives an empty string.
std::string local_symbol_form(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    std::string out = text.substr(first, last - first + 1);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// An empty exchange means SMART routing. Unlike the local symbol, the text is not trimmed.
std::string exchange_form(const std::string& exchange) {
    if (exchange.empty()) return "SMART";
    std::string out = exchange;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The result is always positive, so it can be used as a factor without a check: "50" gives 50,
// while an empty text, "abc", "0" and "-5" all give 1.0. Only the start has to be a number, so
// "100x" gives 100.
double multiplier_value_of(const std::string& text) {
    if (text.empty()) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && v > 0 ? v : 1.0;
}

namespace {

// Which side keeps a field both hold: the native contract (a save) or the stored row (the take-over).
enum class kept { native, stored };

// An empty native text never erases a stored one. Where both sides have a value, the mode decides:
// with "USD" stored and "EUR" in the native contract, a save writes EUR and the take-over keeps
// USD. The conid is not touched here. The contract stays locked for the whole copy, so the row
// cannot mix two states of it.
void merge_native(const qv_ib_contract& native, mapping::contract_row& row, kept keep) {
    qv_lock hold(native);
    auto text = [keep](std::string& field, const qv_ib_contract::text& value) {
        if (!value.empty() && (keep == kept::native || field.empty())) field = value.str();
    };
    text(row.symbol, native.symbol);
    text(row.local_symbol, native.local_symbol);
    text(row.sec_type, native.sec_type());
    text(row.primary_exchange, native.primary_exchange);
    text(row.currency, native.currency);
    text(row.expiry, native.expiry);
    text(row.right, native.right);
    text(row.multiplier, native.multiplier);
    text(row.trading_class, native.trading_class);
    text(row.long_name, native.long_name);
    text(row.trading_hours, native.trading_hours);
    text(row.time_zone, native.time_zone);
    text(row.custom, native.custom_field_to_db());
    // The exchange differs from the other texts: in a save an empty native exchange does overwrite
    // the stored one, with SMART.
    if (keep == kept::native || row.exchange.empty())
        row.exchange = native.exchange.empty() ? std::string("SMART") : native.exchange.str();
    // The getter answers 1.0 for an unknown tick: the field itself says whether the contract knows one.
    if (native.min_tick > 0 && (keep == kept::native || !(row.min_tick > 0))) row.min_tick = native.min_tick;
    // The strike is written only by a save and only when it is not 0. The take-over leaves the
    // stored strike alone, even one of 0.
    if (keep == kept::native && native.strike != 0) row.strike = native.strike;
}

}  // namespace

// The row may come in already filled from the store; whatever the native contract leaves empty
// then keeps its stored value.
void row_from_native(const qv_ib_contract& native, mapping::contract_row& row) {
    row.conid = native.uidc;
    merge_native(native, row, kept::native);
}

// The result compares the row with a copy taken before the merge, so it is true only when a gap
// was really filled and the row needs writing.
bool fill_row_from_native(const qv_ib_contract& native, mapping::contract_row& row) {
    const mapping::contract_row before = row;
    merge_native(native, row, kept::stored);
    return !(row == before);
}

// Returns null for a conid outside the accepted range, so callers must test the row or the result.
// Local symbol and exchange pass through the same forms as in build_native_from_detail, which
// makes a contract read from the store comparable with one from TWS.
std::shared_ptr<qv_ib_contract> native_from_row(const mapping::contract_row& row) {
    // Cut to 32 bits the conid would name another instrument.
    if (!mapping::conid_in_range(row.conid)) return nullptr;
    auto c = std::make_shared<qv_ib_contract>(static_cast<int32_t>(row.conid));
    c->uidc = static_cast<int32_t>(row.conid);
    c->symbol = row.symbol;
    c->local_symbol = local_symbol_form(row.local_symbol);
    c->sec_type(row.sec_type);
    c->exchange = exchange_form(row.exchange);
    c->primary_exchange = row.primary_exchange;
    c->currency = row.currency;
    c->SetExpiry(row.expiry);
    c->strike = row.strike;
    c->right = row.right;
    c->multiplier = row.multiplier;
    // The text and the number are both kept and must come from the same field, or calculations
    // would use another multiplier than the one stored.
    c->multiplier_value = multiplier_value_of(row.multiplier);
    c->mintick(row.min_tick);
    c->trading_class = row.trading_class;
    c->long_name = row.long_name;
    c->trading_hours = row.trading_hours;
    c->time_zone = row.time_zone;
    c->custom_field_from_db(row.custom);
    return c;
}

}  // namespace ib_detail

// The counterpart of native_from_row for a TWS answer. Primary exchange and custom field are not
// set from the answer and stay as the constructor leaves them.
std::shared_ptr<qv_ib_contract> ib_api::build_native_from_detail(const zorbex::contract_detail& d) {
    auto c = std::make_shared<qv_ib_contract>(static_cast<int32_t>(d.con_id));
    c->uidc = static_cast<int32_t>(d.con_id);
    c->symbol = d.symbol;
    c->local_symbol = ib_detail::local_symbol_form(d.local_symbol);
    c->sec_type(d.sec_type);
    c->exchange = ib_detail::exchange_form(d.exchange);
    c->currency = d.currency;
    c->SetExpiry(d.last_trade_date);
    c->strike = d.strike;
    c->right = d.right;
    c->multiplier = d.multiplier;
    c->multiplier_value = ib_detail::multiplier_value_of(d.multiplier);
    c->mintick(d.min_tick);
    c->trading_class = d.trading_class;
    c->long_name = d.long_name;
    c->trading_hours = d.trading_hours;
    c->time_zone = d.time_zone_id;
    return c;
}

// Null when there is no configuration or no local part of it, so the result has to be tested
// before use.
std::shared_ptr<zorbex_config_database> ib_api::contract_db() const {
    zorb_local_config_json* local = config_ ? config_->local() : nullptr;
    return local ? local->dbshd() : nullptr;
}

// This never waits. A contract missing from the cache gives null and starts a request, and a later
// call finds it once the answer has arrived. Callers that need the contract at once use
// load_contract_waiting.
std::shared_ptr<qv_ib_contract> ib_api::LOAD_CONTRACT(int32_t uid) {
    if (uid <= 0) return nullptr;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        if (auto it = contract_cache_.find(uid); it != contract_cache_.end()) return it->second;
    }
    // The lock is released before this call, because request_contract_by_conid takes the same
    // non-recursive mutex.
    request_contract_by_conid(uid);
    return nullptr;
}

void ib_api::request_contract_by_conid(int32_t uid) {
    if (uid <= 0) return;
    const int target = contract_target();
    if (target <= 0) return;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        // Testing and marking happen under one lock, so two threads asking for the same uid cannot
        // both send a request.
        if (contract_cache_.count(uid) || !conid_pending_.insert(uid).second) return;
    }
    // Sent without the mutex, since the answer handler takes it. The handler keeps a plain pointer
    // to this object, which must therefore outlive the request.
    const int sent = tm_.request_contract_details(
        target, "", "", "", "", uid,
        [this, uid](int, const std::vector<zorbex::contract_detail>& details, bool ok, const std::string&) {
            std::lock_guard<std::mutex> lk(contract_mutex_);
            // The mark is removed for a failed or empty answer too, otherwise the uid could never
            // be requested again. Only a good answer enters the cache, and of several details the
            // first is used.
            conid_pending_.erase(uid);
            if (ok && !details.empty()) contract_cache_[uid] = build_native_from_detail(details.front());
        });
    // Nothing went out (the target lost its connection meanwhile): the next load asks again.
    if (sent < 0) {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        conid_pending_.erase(uid);
    }
}

// Blocks the calling thread for the answer, limited by timeout_ms, and does not hold the mutex
// meanwhile, so other contracts stay reachable. It ignores conid_pending_; if a background request
// for the same uid is also running, the later answer replaces the earlier one in the cache. A
// failure gives null and caches nothing.
std::shared_ptr<qv_ib_contract> ib_api::load_contract_waiting(int32_t uid, int target_id, int timeout_ms) {
    if (uid <= 0) return nullptr;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        if (auto it = contract_cache_.find(uid); it != contract_cache_.end()) return it->second;
    }
    std::vector<zorbex::contract_detail> details;
    if (!tm_.contract_details_now(target_id, uid, timeout_ms, details) || details.empty()) return nullptr;
    auto contract = build_native_from_detail(details.front());
    std::lock_guard<std::mutex> lk(contract_mutex_);
    contract_cache_[uid] = contract;
    return contract;
}

bool ib_api::UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract> contract) {
    if (!contract || contract->uidc <= 0) return false;
    const int32_t uid = contract->uidc;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        // The cache is updated before the store is tried. A result of false can therefore mean
        // that the new contract is in use for this session but was not saved.
        contract_cache_[uid] = contract;
    }
    mapping::mapping_db& store = mapping::db();
    if (!store.is_open()) return false;
    mapping::contract_row row;
    // The stored row is read first so that fields the native contract leaves empty survive the
    // save; a new row is started only when the conid is not stored yet.
    if (!store.contract_by_conid(uid, row)) row = mapping::contract_row{};
    ib_detail::row_from_native(*contract, row);
    if (store.contract_save(row) == 0) {
        ib_detail::say(log_, 1, "UPDATE_CONTRACT", "Contract store: saving contract %d failed", uid);
        return false;
    }
    return true;
}

// Works only on a cached contract. On a miss it returns false, but LOAD_CONTRACT has then
// requested the contract, so a later call can succeed.
bool ib_api::UPDATE_CONTRACT_CUSTOM_FIELD(int32_t uid, const ib_contract_facade::text& custom_field) {
    auto contract = LOAD_CONTRACT(uid);
    if (!contract) return false;
    {
        // The block ends the lock before UPDATE_CONTRACT, which locks the same contract again
        // while copying it into the row.
        qv_lock hold(*contract);
        contract->custom_field(custom_field);
    }
    return UPDATE_CONTRACT(contract);
}

int ib_api::REFLECT_CONTRACTS_VEC(const ib_contract_facade::text&) {
    mapping::mapping_db& store = mapping::db();
    if (!store.is_open()) return 0;
    // This comes before the rows are read so that contracts moved over from the configuration are
    // part of the same load.
    migrate_contracts_from_config();
    zorb_globals* g = globals();
    std::shared_ptr<zorb_contract_map> map = g ? g->contract_map() : nullptr;
    int count = 0;
    for (const mapping::contract_row& row : store.contracts()) {
        // Without a contract map every row is skipped here, so the result is 0 and no notification
        // goes out.
        if (row.conid <= 0 || !map) continue;
        if (!mapping::conid_in_range(row.conid)) {
            ib_detail::say(log_, 2, "REFLECT_CONTRACTS_VEC",
                           "Contract store: contract %s (conid %lld) skipped - no IB contract has so large a conid",
                           row.symbol, static_cast<long long>(row.conid));
            continue;
        }
        // Rows are counted before the map is asked. With 10 valid rows of which 4 are already in
        // the map, the result is 10 although only 6 contracts are built.
        ++count;
        const auto uid = static_cast<int32_t>(row.conid);
        // A contract the session already holds wins over its stored row; neither the map nor the
        // cache is overwritten.
        if (map->uid_to_contract(uid)) continue;
        auto native = ib_detail::native_from_row(row);
        {
            std::lock_guard<std::mutex> lk(contract_mutex_);
            contract_cache_[uid] = native;
        }
        map->migrate_contract(native, false);
    }
    ib_detail::say(log_, 3, "REFLECT_CONTRACTS_VEC", "Contract store: %d contract(s) loaded", count);
    // Listeners get one notification with the full content of the map after the loop, not one for
    // each row.
    if (count > 0 && map) {
        std::vector<std::shared_ptr<zorb_contract>> all;
        map->export_elements_const(all);
        core::notify_with(14, std::move(all), 0);
    }
    return count;
}

// Each contract leaves the session's map in any case, but its row is deleted only when nothing
// refers to it. One that stays makes the result false without stopping the rest; a conid with no
// stored row does not count as a failure.
bool ib_api::REMOVE_CONTRACTS(const std::vector<int32_t>& uids) {
    bool all_removed = true;
    zorb_globals* g = globals();
    std::shared_ptr<zorb_contract_map> map = g ? g->contract_map() : nullptr;
    mapping::mapping_db& store = mapping::db();
    for (int32_t uid : uids) {
        if (map) map->rem_contract(uid);
        mapping::contract_row row;
        // The lookup goes by conid, the deletion by the row's own uid, which is a different
        // number.
        if (store.contract_by_conid(uid, row) && !store.contract_delete_if_unused(row.uid)) {
            ib_detail::say(log_, 2, "REMOVE_CONTRACTS",
                           "Contract store: contract %d stays - a mapping row or basket names it", uid);
            all_removed = false;
        }
    }
    return all_removed;
}
