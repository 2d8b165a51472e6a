// Contract search and learning: every contract request goes to the lowest-numbered synced IB target (a simulated
// or MetaTrader target cannot answer one), and a request that could not be sent is answered at once, so nothing
// waits for an answer that never comes.
#include <chrono>
#include <thread>

#include "liball/std/qv_event.h"
#include "liball/std/tag_value_qv.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/core_thread.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/ibutcontract/zorb_contract_map.h"

namespace {

// What a search keeps for its answer: the caller's callback and the filters TWS is not asked about.
struct search_filter {
    // Invoked from the answer, after the call that started the search has returned.
    ib_api::search_callback callback;
    std::string expiry;
    std::string right;
    std::string multiplier;
    double strike = 0;

    // An empty text filter lets every row through. The expiry is matched as part of the row's
    // date, so "202406" passes "20240621" but not "20240920", and a row without a date fails as
    // soon as an expiry is asked for. Right and multiplier must match exactly.
    bool passes(const zorbex::contract_detail& d) const {
        if (!expiry.empty() && (d.last_trade_date.empty() || d.last_trade_date.find(expiry) == std::string::npos))
            return false;
        if (!right.empty() && d.right != right) return false;
        if (!multiplier.empty() && d.multiplier != multiplier) return false;
        // A strike of 0 or below means no strike filter; otherwise the two values must be equal,
        // so 150 passes 150.0 and drops 152.5.
        return !(strike > 0) || d.strike == strike;
    }
};

// Wording for the refusal lines: connecting and syncing read as still connecting, every other
// state, reconnecting included, as not connected.
const char* state_text(zorbex::target_state s) {
    return s == zorbex::target_state::connecting || s == zorbex::target_state::syncing ? "still connecting"
                                                                                       : "not connected";
}

}  // namespace

// Returns 0 when no IB target is synced; the callers treat 0 or less as "cannot ask". Taking the
// first match gives the lowest number only because the ids come in ascending order.
int ib_api::contract_target() const {
    for (int id : tm_.target_ids())  // ascending within each kind; only IB targets have a TWS connection
        if (tm_.is_ib(id) && tm_.state(id) == zorbex::target_state::synced) return id;
    return 0;
}

// Names the target to blame in a log line once contract_target() has found none: the
// lowest-numbered IB target whatever its state, or configured_tid_ when there is no IB target at
// all. With IB targets 3 and 5 both syncing it gives 3 and "still connecting". The text is a
// string literal, so the pointer stays valid.
std::pair<int, const char*> ib_api::contract_target_refusal() const {
    int lowest = 0;
    for (int id : tm_.target_ids())
        if (tm_.is_ib(id) && (lowest == 0 || id < lowest)) lowest = id;
    if (lowest == 0) return {configured_tid_, "not connected"};
    return {lowest, state_text(tm_.state(lowest))};
}

// True means there is nothing to learn: no usable id, no contract map, or a contract the map
// already holds. False means the contract is still unknown, whether a request was just sent, is
// already under way or could not be sent; the answer fills the map later, so the caller has to ask
// again.
bool ib_api::LEARN_CONTRACT(int32_t uid) {
    if (uid <= 0) return true;
    zorb_globals* g = globals();
    std::shared_ptr<zorb_contract_map> map = g ? g->contract_map() : nullptr;
    if (!map || map->uid_to_contract(uid)) return true;
    const int target = contract_target();
    if (target <= 0) return false;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        // The set holds the ids with a request under way: a failed insert means one is already
        // out, so repeated calls for the same conid send only one.
        if (!learn_pending_.insert(uid).second) return false;
    }
    ib_detail::say(log_, 3, "LEARN_CONTRACT", "Contract store: conid %d is new to this copier - asking TWS (target %d)",
                   uid, target);
    const int sent = tm_.request_contract_details(
        target, "", "", "", "", uid,
        [this, uid](int, const std::vector<zorbex::contract_detail>& details, bool ok, const std::string& error) {
            {
                std::lock_guard<std::mutex> lk(contract_mutex_);
                // The mark goes first, on success and on failure, so a conid TWS did not know can
                // be asked for again. The inner scope releases the mutex before the contract is
                // stored and handed to the map.
                learn_pending_.erase(uid);
            }
            if (!ok || details.empty()) {
                ib_detail::say(log_, 1, "operator()",
                               "Contract store: TWS does not know conid %d - it cannot be copied (%s)", uid, error);
                return;
            }
            auto native = build_native_from_detail(details.front());
            UPDATE_CONTRACT(native);
            zorb_globals* g = globals();
            if (auto map = g ? g->contract_map() : nullptr) map->migrate_contract(native, false);
            const auto& d = details.front();
            ib_detail::say(log_, 3, "operator()", "Contract store: conid %d %s %s (%s) learned from TWS", uid, d.symbol,
                           d.sec_type, d.exchange);
        });
    // Nothing was sent, so the mark is taken back here; left in place it would stop every later
    // call for this conid at the insert above.
    if (sent < 0) {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        learn_pending_.erase(uid);
    }
    return false;
}

// The request is a list such as "SBL=ES#SET=FUT#EXP=202406". The callback gets each matching
// contract with 0, then null with 0 as the end, or null with -1 once if the search fails. The
// return value only says whether the request went out, not whether anything matched.
bool ib_api::QUERY_CONTRACT_CUSTOM_CB(search_callback callback, const text& request) {
    if (!callback) return false;
    qv_tag_value_str_str tags(request, "#", "=");
    const int64_t conid = tags.get_i64("CID", 0);
    std::string symbol = tags.get("UDL", text()).str();
    // UDL wins when both tags are given; SBL is read only if UDL is missing or empty.
    if (symbol.empty()) symbol = tags.get("SBL", text()).str();
    const std::string sec_type = tags.get("SET", text()).str();
    const std::string exchange = tags.get("EXC", text()).str();
    const std::string currency = tags.get("CUR", text()).str();
    // Shared, because the answer's lambda still needs the filter and the callback after this
    // function has returned.
    auto filter = std::make_shared<search_filter>();
    filter->expiry = tags.get("EXP", text()).str();
    filter->right = tags.get("RGT", text()).str();
    filter->multiplier = tags.get("MUL", text()).str();
    filter->strike = tags.get_d("SRK", 0);

    if (conid <= 0 && symbol.empty()) {
        ib_detail::say(log_, 2, "QUERY_CONTRACT_CUSTOM_CB", "Contract search: enter at least a symbol or a conId");
        callback(nullptr, -1);
        return false;
    }
    const int target = contract_target();
    if (target <= 0) {
        const auto [lowest, why] = contract_target_refusal();
        ib_detail::say(log_, 2, "QUERY_CONTRACT_CUSTOM_CB", "Contract search needs a connected target; target %d is %s",
                       lowest, why);
        callback(nullptr, -1);
        return false;
    }
    ib_detail::say(log_, 5, "QUERY_CONTRACT_CUSTOM_CB",
                   "Contract search on target %d: symbol=%s type=%s exch=%s cur=%s conid=%ld", target, symbol, sec_type,
                   exchange, currency, static_cast<long>(conid));
    filter->callback = callback;
    const int sent = tm_.request_contract_details(
        target, symbol, sec_type, exchange, currency, static_cast<long>(conid > 0 ? conid : 0),
        [this, filter](int, const std::vector<zorbex::contract_detail>& details, bool ok, const std::string& error) {
            if (!ok) {
                ib_detail::say(log_, 2, "operator()", "Contract search failed: %s", error);
                filter->callback(nullptr, -1);
                return;
            }
            int passed = 0;
            // TWS was asked by symbol, type, exchange, currency and conid only; expiry, right,
            // multiplier and strike are sorted out here.
            for (const auto& d : details) {
                if (!filter->passes(d)) continue;
                ++passed;
                filter->callback(build_native_from_detail(d), 0);
            }
            ib_detail::say(log_, 5, "operator()", "Contract search: %d of %d rows match", passed,
                           static_cast<int>(details.size()));
            // The end of the answer, after its last row: a reader on another thread knows it has them all.
            filter->callback(nullptr, 0);
        });
    if (sent < 0) {
        ib_detail::say(log_, 2, "QUERY_CONTRACT_CUSTOM_CB", "Contract search needs a connected target; target %d is %s",
                       target, "not connected");
        callback(nullptr, -1);
        return false;
    }
    return true;
}

// A positive uid goes straight to LOAD_CONTRACT and the other arguments are ignored. Otherwise the
// symbol is looked up in the cache, asked of TWS if needed, and waited for. On the core thread the
// call returns null at once, and a later call finds the answer in the cache.
std::shared_ptr<qv_ib_contract> ib_api::QUERY_SINGLE_CONTRACT(const text& symbol_text, const text& sec_type,
                                                              const text& exchange, int32_t uid) {
    if (uid > 0) return LOAD_CONTRACT(uid);
    const std::string symbol = symbol_text.str();
    const int target = contract_target();
    if (symbol.empty() || target <= 0) return nullptr;
    // The return value says whether an answer is on file, not whether a contract exists: a symbol
    // TWS had nothing for gives true with a null pointer.
    auto cached = [&](std::shared_ptr<qv_ib_contract>& out) {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        auto it = symbol_cache_.find(symbol);
        if (it == symbol_cache_.end()) return false;
        out = it->second;
        return true;
    };
    std::shared_ptr<qv_ib_contract> found;
    if (cached(found)) return found;
    bool ask = false;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        // Only the caller whose insert succeeds sends the request; others asking for the same
        // symbol meanwhile just wait for its answer.
        ask = symbol_pending_.insert(symbol).second;
    }
    if (ask) {
        const int sent = tm_.request_contract_details(
            target, symbol, sec_type.str(), exchange.str(), "", 0,
            [this, symbol](int, const std::vector<zorbex::contract_detail>& details, bool ok, const std::string&) {
                std::lock_guard<std::mutex> lk(contract_mutex_);
                symbol_pending_.erase(symbol);
                if (ok && !details.empty()) {
                    auto native = build_native_from_detail(details.front());
                    symbol_cache_[symbol] = native;
                    // Filed under its id as well as its symbol.
                    contract_cache_[native->uidc] = native;
                } else {
                    // The failure is stored as null so that waiting callers stop at once instead
                    // of running out their time, and later calls get null without another request.
                    symbol_cache_[symbol] = nullptr;
                }
            });
        if (sent < 0) {
            std::lock_guard<std::mutex> lk(contract_mutex_);
            symbol_pending_.erase(symbol);
            return nullptr;
        }
    }
    // The answer is delivered on the core thread: waiting there would only block it.
    if (core::on_core_thread()) return nullptr;
    // Polls for at most 160 x 25 ms, about 4 seconds. After that the caller gets null, but the
    // request stays pending and its answer still reaches the cache for the next call.
    for (int i = 0; i < 160; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (cached(found)) return found;
    }
    return nullptr;
}

// The caller waits on the event and then reads the list. The event is set on every path, also when
// nothing could be sent, so the wait ends even without a contract. True means only that the
// request went out.
bool ib_api::QUERY_CONTRACT_VECTOR(std::shared_ptr<std::vector<std::shared_ptr<qv_ib_contract>>> list,
                                   std::shared_ptr<qv_event> done, const text& symbol) {
    const int target = contract_target();
    if (target > 0) {
        const int sent = tm_.request_contract_details(
            target, symbol.str(), "", "", "", 0,
            [list, done](int, const std::vector<zorbex::contract_detail>& details, bool ok, const std::string&) {
                // A failed answer leaves the list as it was. The lambda's own shared pointers keep
                // list and event alive until then, and the rows are in before the event is set.
                if (ok && list)
                    for (const auto& d : details) list->push_back(build_native_from_detail(d));
                if (done) done->set_event();
            });
        if (sent >= 0) return true;
    }
    const auto [lowest, why] =
        target > 0 ? std::pair<int, const char*>{target, "not connected"} : contract_target_refusal();
    ib_detail::say(log_, 2, "QUERY_CONTRACT_VECTOR",
                   "Contract search needs a connected target; none is connected (target %d is %s)", lowest, why);
    if (done) done->set_event();
    return false;
}
