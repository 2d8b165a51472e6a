// Account values, exchange rates, positions, single-position P&L and contract-details requests of one login.
#include <chrono>
#include <set>

#include "LibIBKR/ib_copier_core/IbChannel.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"

namespace rororudu {

namespace {

// Joins both parts because one contract can be held in several accounts: "U1" and 42 give "U1|42".
// The position book and the P&L book share this key form.
std::string pnl_key(const std::string& account, long long con_id) { return account + "|" + std::to_string(con_id); }

}  // namespace

void RoRoruduApi::hook_account_summary(const AccountValue& v) {
    RORO_LOG(log(), spdlog::level::debug, "accountSummary account='{}' tag='{}' value='{}' currency='{}'", v.account,
             v.tag, v.value, v.currency);
    {
        std::unique_lock lock(data_mutex_);
        account_values_[v.account + "|" + v.tag + "|" + v.currency] = v;
        // Only positive rates are stored, which lets fx_rate_to_base return 0 for "unknown". The
        // key is the currency alone, so the last report wins, whichever account it came from.
        if (v.tag == "ExchangeRate" && !v.currency.empty() && v.value > 0) fx_rates_[v.currency] = v.value;
    }
    // Sent after data_mutex_ is released, so a listener run from here can read the books without
    // blocking on a lock its own thread holds.
    emit(on_account_value_, "on_account_value", v);
}

void RoRoruduApi::hook_position_multi(int req_id, const PositionInfo& p) {
    {
        // The id is compared under the same lock renew_positions holds while it switches ids, so
        // no row of the old subscription can be written after the switch.
        std::unique_lock lock(data_mutex_);
        // What a cancelled subscription still sends may be older than the answer that replaces it.
        if (req_id != positions_req_.load()) return;
        const std::string key = pnl_key(p.account, p.con_id);
        positions_[key] = p;  // a position of 0 stays, with 0
        if (positions_renewing_) positions_renewed_.insert(key);
    }
    emit(on_position_, "on_position", p);
}

std::vector<AccountValue> RoRoruduApi::account_values() const {
    std::shared_lock lock(data_mutex_);
    std::vector<AccountValue> out;
    for (const auto& [k, v] : account_values_) out.push_back(v);
    return out;
}

// Returns a copy that needs no lock afterwards. Closed positions are included with quantity 0, so
// callers have to expect them.
std::vector<PositionInfo> RoRoruduApi::positions() const {
    std::shared_lock lock(data_mutex_);
    std::vector<PositionInfo> out;
    for (const auto& [k, p] : positions_) out.push_back(p);
    return out;
}

// Prefers a ready-made total: the first row of the tag under "All" or under the summary group is
// returned as it is. Without one, the first row of each account is added up: U1 with 100, U2 with
// 50 and a second U1 row with 30 give 150. No matching row gives 0.
double tag_total(const std::vector<AccountValue>& values, const std::string& tag, const std::string& summary_group) {
    for (const auto& v : values)
        if (v.tag == tag && (v.account == "All" || (!summary_group.empty() && v.account == summary_group)))
            return v.value;
    std::set<std::string> counted;
    double sum = 0;
    for (const auto& v : values)
        if (v.tag == tag && counted.insert(v.account).second) sum += v.value;
    return sum;
}

double net_liquidation_total(const std::vector<AccountValue>& values, const std::string& summary_group) {
    return tag_total(values, "NetLiquidation", summary_group);
}

double RoRoruduApi::total_net_liquidation() const { return net_liquidation_total(account_values(), summary_group()); }

// nullopt tells "no row for this account yet" from a reported 0, a difference
// total_net_liquidation cannot show.
std::optional<double> RoRoruduApi::net_liquidation(const std::string& account) const {
    std::shared_lock lock(data_mutex_);
    for (const auto& [k, v] : account_values_)
        if (v.tag == "NetLiquidation" && v.account == account) return v.value;
    return std::nullopt;
}

double RoRoruduApi::fx_rate_to_base(const std::string& currency) const {
    if (currency.empty()) return 0;
    std::shared_lock lock(data_mutex_);
    auto it = fx_rates_.find(currency);
    return it == fx_rates_.end() ? 0 : it->second;
}

// The key is looked up twice. The first look is the quick way out; the second is needed because
// the channel lookup runs without pnl_mutex_, and another thread may have subscribed the same key
// meanwhile. Without a channel nothing is recorded, so a later call tries again.
void RoRoruduApi::request_pnl(const std::string& account, long con_id) {
    if (con_id <= 0 || account.empty()) return;
    const std::string key = pnl_key(account, con_id);
    {
        // Asked for every position report: once subscribed, nothing more to do.
        std::lock_guard lock(pnl_mutex_);
        if (pnl_ids_.count(key)) return;
    }
    auto ch = connected_channel(ChannelRole::ACCOUNT);
    if (!ch) return;
    int req = 0;
    {
        std::lock_guard lock(pnl_mutex_);
        if (pnl_ids_.count(key)) return;
        do {
            req = next_pnl_id_.fetch_add(1);
        } while (is_booked_order_id(req));  // TWS reports both kinds of id in the same error field
        // Both entries are made before the request goes out, so that even an immediate answer
        // finds its row in hook_pnl_single.
        pnl_ids_[key] = req;
        pnl_[req] = PnLInfo{};
    }
    ch->client().reqPnLSingle(req, account, "", static_cast<int>(con_id));
    RORO_LOG(log(), spdlog::level::info, "reqPnLSingle req={} account={} conId={}", req, account, con_id);
}

void RoRoruduApi::cancel_pnl(const std::string& account, long con_id) {
    int req = 0;
    {
        std::lock_guard lock(pnl_mutex_);
        auto it = pnl_ids_.find(pnl_key(account, con_id));
        if (it == pnl_ids_.end()) return;
        req = it->second;
        // Once the row is gone, hook_pnl_single ignores updates still arriving for this id. The
        // books are cleared even when no channel is left to send the cancel on.
        pnl_.erase(req);
        pnl_ids_.erase(it);
    }
    if (auto ch = connected_channel(ChannelRole::ACCOUNT)) ch->client().cancelPnLSingle(req);
}

// An unknown key gives a default PnLInfo, just like a subscription without an answer;
// hook_pnl_single sets the received flag with the first update.
PnLInfo RoRoruduApi::position_pnl(const std::string& account, long con_id) const {
    std::lock_guard lock(pnl_mutex_);
    auto key = pnl_ids_.find(pnl_key(account, con_id));
    if (key == pnl_ids_.end()) return {};
    auto it = pnl_.find(key->second);
    return it == pnl_.end() ? PnLInfo{} : it->second;
}

void RoRoruduApi::hook_pnl_single(int req_id, double unrealized, double realized, double value) {
    std::lock_guard lock(pnl_mutex_);
    auto it = pnl_.find(req_id);
    if (it == pnl_.end()) return;
    // TWS's unset marker (the largest double) and NaN leave the earlier value.
    if (unrealized < 1e300) it->second.unrealized_pnl = unrealized;
    if (realized < 1e300) it->second.realized_pnl = realized;
    if (value < 1e300) it->second.value = value;
    it->second.received = true;
}

int RoRoruduApi::take_contract_request_id() {
    int id = next_contract_id_.fetch_add(1);
    while (is_booked_order_id(id)) id = next_contract_id_.fetch_add(1);
    return id;
}

int RoRoruduApi::request_contract_details(const tws::Contract& contract, ContractCallback callback) {
    const int id = take_contract_request_id();
    {
        std::lock_guard lock(contract_mutex_);
        contract_reqs_[id] = ContractReq{std::move(callback), {}, nullptr};
    }
    if (auto ch = connected_channel(ChannelRole::ORDER)) {
        ch->client().reqContractDetails(id, contract);
        RORO_LOG(log(), spdlog::level::info, "reqContractDetails id={} sym='{}' type='{}'", id, contract.symbol,
                 contract.secType);
    } else {
        // Uses the same path as a real answer, so the entry is removed and the callback is queued
        // with ok = false instead of being called from here.
        complete_contract_request(id, false, "not connected");
    }
    return id;
}

// Blocks the calling thread until hook_contract_details_end or a failure completes the request, or
// the time is up. When the request fails after some details have come in, the result is false but
// out holds those details.
bool RoRoruduApi::contract_details_now(const tws::Contract& contract, int timeout_ms,
                                       std::vector<ContractDetail>& out) {
    out.clear();
    auto ch = connected_channel(ChannelRole::ORDER);
    if (!ch || timeout_ms <= 0) return false;
    const int id = take_contract_request_id();
    auto wait = std::make_shared<ContractWait>();
    {
        std::lock_guard lock(contract_mutex_);
        contract_reqs_[id] = ContractReq{nullptr, {}, wait};
    }
    ch->client().reqContractDetails(id, contract);
    RORO_LOG(log(), spdlog::level::info, "reqContractDetails id={} conid={} (waited for, at most {} ms)", id,
             contract.conId, timeout_ms);
    std::unique_lock lock(wait->mutex);
    if (!wait->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return wait->done; })) {
        // Released before cancel_contract_details takes contract_mutex_. complete_contract_request
        // does not hold the two mutexes together either, so they cannot deadlock.
        lock.unlock();
        cancel_contract_details(id);
        return false;
    }
    out = std::move(wait->details);
    return wait->ok;
}

void RoRoruduApi::cancel_contract_details(int req_id) {
    std::lock_guard lock(contract_mutex_);
    contract_reqs_.erase(req_id);
}

void RoRoruduApi::hook_contract_details(int req_id, const ContractDetail& detail) {
    std::lock_guard lock(contract_mutex_);
    auto it = contract_reqs_.find(req_id);
    if (it != contract_reqs_.end()) it->second.details.push_back(detail);
}

void RoRoruduApi::hook_contract_details_end(int req_id) { complete_contract_request(req_id, true, ""); }

void RoRoruduApi::fail_pending_contract_requests(const std::string& why) {
    // The ids are collected first because complete_contract_request locks contract_mutex_ itself
    // and erases from the map being walked. A request answered in between is simply not found.
    std::vector<int> ids;
    {
        std::lock_guard lock(contract_mutex_);
        for (const auto& [id, req] : contract_reqs_) ids.push_back(id);
    }
    for (int id : ids) complete_contract_request(id, false, why);
}

// Moving the entry out under the lock makes each completion happen once: when an answer, a failure
// and a cancel race for one id, the first to erase it wins and a later completion returns false.
// The result says whether the id was a pending contract request, not whether that request
// succeeded.
bool RoRoruduApi::complete_contract_request(int req_id, bool ok, const std::string& error) {
    ContractReq req;
    {
        std::lock_guard lock(contract_mutex_);
        auto it = contract_reqs_.find(req_id);
        if (it == contract_reqs_.end()) return false;
        req = std::move(it->second);
        contract_reqs_.erase(it);
    }
    if (req.wait) {
        {
            std::lock_guard lock(req.wait->mutex);
            req.wait->done = true;
            req.wait->ok = ok;
            req.wait->details = std::move(req.details);
        }
        req.wait->ended.notify_all();
        return true;
    }
    if (!req.callback) return true;
    enqueue_event([req_id, ok, error, cb = std::move(req.callback), details = std::move(req.details)] {
        cb(req_id, details, ok, error);
    });
    return true;
}

}  // namespace rororudu
