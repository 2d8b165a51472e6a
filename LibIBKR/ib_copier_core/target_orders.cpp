// The order side of the target manager: placing, modifying and cancelling by target kind (simulated, external,
// IB, in that order), contract details, and the copier's uids.
#include "LibIBKR/ib_copier_core/target_manager_impl.h"
#include "LibIBKR/ib_copier_core/target_wire.h"

namespace zorbex {

// Each call offers the target id to one kind after another, and the first kind that knows it gives
// the answer: the simulated side passes with an empty optional, the other two with a null pointer.
// The shared pointer taken from the lookup keeps the backend or connection alive for the whole
// call, even if another thread removes the target meanwhile. Requests are turned into a TWS
// contract and order for IB connections only, and contract details are turned back into the
// copier's own records. External placements draw their uid here, while an IB connection is handed
// the request's uid as it stands.
long long target_manager::place_order(int target_id, const order_request& request) {
    if (auto answer = impl_->sim_place(target_id, request)) return *answer;
    if (auto backend = impl_->ext_of(target_id)) {
        // A request that carries uid 500 keeps 500; one that carries 0 takes the next uid from the
        // allocator. A uid taken here is not given back when the backend then refuses the order.
        const long long uid = request.uid > 0 ? request.uid : impl_->uids->take();
        if (uid <= 0) return -1;
        const int r = backend->place(uid, request);
        // Only a negative answer is a refusal and goes to the caller unchanged; 0 or any positive
        // answer is replaced by the uid.
        return r < 0 ? r : uid;
    }
    if (auto api = impl_->api(target_id)) {
        tws::Contract contract;
        tws::Order order;
        rororudu::OrderRef ref = build_contract_order(request, contract, order);
        return api->place_order(contract, std::move(order), std::move(ref), request.parent_uid, request.uid,
                                request.opens);
    }
    return -1;
}

int target_manager::modify_order(int target_id, long long uid, const order_request& request) {
    // The non-null request marks this as a modify; cancel_order passes null to the same function.
    if (auto answer = impl_->sim_answer(target_id, uid, &request)) return *answer;
    if (auto backend = impl_->ext_of(target_id)) return backend->modify(uid, request);
    if (auto api = impl_->api(target_id)) {
        tws::Contract contract;
        tws::Order order;
        // The order reference the builder returns is dropped, as the connection's modify takes
        // none.
        build_contract_order(request, contract, order);
        return api->modify_order(uid, contract, order, request.parent_uid);
    }
    return -1;
}

int target_manager::cancel_order(int target_id, long long uid) {
    if (auto answer = impl_->sim_answer(target_id, uid, nullptr)) return *answer;
    if (auto backend = impl_->ext_of(target_id)) return backend->cancel(uid);
    if (auto api = impl_->api(target_id)) return api->cancel_order(uid);
    return -1;
}

target_manager::withheld target_manager::withhold_openings(int target_id,
                                                           const std::function<bool(const std::string&)>& admits) {
    withheld out;
    // Simulated, external and unknown ids find no connection, so they get 0 dropped and no uids,
    // the same answer as an IB target with nothing waiting.
    if (auto api = impl_->api(target_id)) {
        auto w = api->withhold_openings(admits);
        out.dropped = static_cast<int>(w.dropped);
        out.unconfirmed = std::move(w.unconfirmed);
    }
    return out;
}

long long target_manager::place_order(int target_id, const std::string& symbol, const std::string& sec_type,
                                      const std::string& exchange, const std::string& currency,
                                      const std::string& action, double quantity, const std::string& order_type,
                                      double lmt_price, const std::string& account) {
    // Only connections are looked up, so a simulated or external id gets -1 here although the
    // other overload serves it.
    auto api = impl_->api(target_id);
    if (!api) return -1;
    tws::Contract contract;
    contract.symbol = symbol;
    contract.secType = sec_type;
    contract.exchange = exchange;
    contract.currency = currency;
    tws::Order order;
    order.action = action;
    order.totalQuantity = tws::Decimal(quantity);
    order.orderType = order_type;
    // The price counts for exactly "LMT"; with any other type, "STP LMT" included, lmt_price is
    // ignored and the order's default stays.
    if (order_type == "LMT") order.lmtPrice = lmt_price;
    order.tif = "DAY";
    if (!account.empty()) order.account = account;
    return api->place_order(contract, order, 0);
}

bool target_manager::is_ib(int target_id) const { return impl_->api(target_id) != nullptr; }

int target_manager::request_contract_details(int target_id, const std::string& symbol, const std::string& sec_type,
                                             const std::string& exchange, const std::string& currency, long con_id,
                                             contract_callback callback) {
    auto api = impl_->api(target_id);
    if (!api) return -1;
    tws::Contract contract;
    // Fields that were not given keep the contract's defaults, so a request may name a con_id
    // alone or a symbol without one.
    if (con_id > 0) contract.conId = con_id;
    if (!symbol.empty()) contract.symbol = symbol;
    if (!sec_type.empty()) contract.secType = sec_type;
    if (!exchange.empty()) contract.exchange = exchange;
    if (!currency.empty()) contract.currency = currency;
    return api->request_contract_details(
        contract, [cb = std::move(callback)](int request_id, const std::vector<rororudu::ContractDetail>& details,
                                             bool ok, const std::string& error) {
            // Calling an empty std::function would throw, so a request made without a callback
            // ends here.
            if (!cb) return;
            std::vector<contract_detail> out;
            out.reserve(details.size());
            for (const auto& d : details) out.push_back(contract_detail_of(d));
            cb(request_id, out, ok, error);
        });
}

bool target_manager::contract_details_now(int target_id, long con_id, int timeout_ms,
                                          std::vector<contract_detail>& out) {
    // Cleared before any check, so every false return leaves an empty list, not the result of an
    // earlier call.
    out.clear();
    auto api = impl_->api(target_id);
    if (!api || con_id <= 0) return false;
    tws::Contract contract;
    contract.conId = con_id;
    std::vector<rororudu::ContractDetail> details;
    if (!api->contract_details_now(contract, timeout_ms, details)) return false;
    out.reserve(details.size());
    for (const auto& d : details) out.push_back(contract_detail_of(d));
    return true;
}

void target_manager::set_uid_block(long long start, long long end, std::function<long long(long long)> reserve_block,
                                   long long range_begin, long long range_end) {
    // The bounds 5 and 5 hold no uid and are refused, while 5 and 6 hold one. A refusal is silent
    // and leaves the earlier block and its reserve function in place.
    if (start <= 0 || start >= end) return;
    impl_->uids->set_block(start, end, std::move(reserve_block), range_begin, range_end);
}

void target_manager::seed_uid_at_least(long long uid) { impl_->uids->seed_at_least(uid); }

// A momentary reading that reserves nothing: another thread may take this uid right after, so a
// placement needs take_uid.
long long target_manager::peek_uid() const { return impl_->uids->next_uid.load(); }

long long target_manager::take_uid() { return impl_->uids->take(); }

long long target_manager::uid_block_end() const { return impl_->uids->block_end.load(); }

void target_manager::set_uid_block_required(bool required) { impl_->uids->block_required.store(required); }

}  // namespace zorbex
