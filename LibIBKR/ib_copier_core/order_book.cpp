// The order book TWS reports, the uids learned from order references, and executions passed on once each.
#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"

namespace rororudu {

namespace {

bool same_double(double a, double b) { return a == b; }  // a NaN on either side is a difference

// Whether the owner would see nothing new between two records of one order.
bool order_materially_same(const OrderStatusInfo& a, const OrderStatusInfo& b) {
    return a.status == b.status && same_double(a.filled, b.filled) && same_double(a.remaining, b.remaining) &&
           a.filled_known == b.filled_known && same_double(a.lmt_price, b.lmt_price) &&
           same_double(a.aux_price, b.aux_price) && same_double(a.total_qty, b.total_qty) &&
           a.parent_id == b.parent_id && a.order_type == b.order_type && a.tif == b.tif &&
           a.outside_rth == b.outside_rth && a.display_size == b.display_size && a.algo_strategy == b.algo_strategy &&
           a.algo_params == b.algo_params && a.algo_id == b.algo_id && a.account == b.account &&
           a.order_ref == b.order_ref && a.con_id == b.con_id;
}

long long uid_of(const std::string& order_ref) {
    if (order_ref.empty()) return 0;
    auto ref = OrderRef::from_json(order_ref);
    return ref ? ref->uid : 0;
}

void take_text(std::string& into, const std::string& from) {
    if (!from.empty()) into = from;
}

// What an open-order report changes in a booked order.
void merge_open_order(OrderStatusInfo& e, const OrderStatusInfo& r) {
    e.order_id = r.order_id;
    e.perm_id = r.perm_id;
    e.client_id = r.client_id;
    e.filled = r.filled;
    e.remaining = r.remaining;
    e.lmt_price = r.lmt_price;
    e.aux_price = r.aux_price;
    e.display_size = r.display_size;
    e.algo_strategy = r.algo_strategy;
    e.algo_params = r.algo_params;
    e.algo_id = r.algo_id;
    take_text(e.status, r.status);
    take_text(e.account, r.account);
    take_text(e.order_ref, r.order_ref);
    take_text(e.symbol, r.symbol);
    take_text(e.sec_type, r.sec_type);
    take_text(e.currency, r.currency);
    take_text(e.action, r.action);
    take_text(e.order_type, r.order_type);
    take_text(e.tif, r.tif);
    if (r.con_id != 0) e.con_id = r.con_id;
    if (r.parent_id != 0) e.parent_id = r.parent_id;
    if (r.total_qty != 0) e.total_qty = r.total_qty;  // a NaN counts as not 0
    if (r.outside_rth >= 0) e.outside_rth = r.outside_rth;
}

// What an order-status report changes in a booked order.
void merge_order_status(OrderStatusInfo& e, const OrderStatusInfo& r) {
    e.order_id = r.order_id;
    e.perm_id = r.perm_id;
    e.client_id = r.client_id;
    e.status = r.status;
    e.filled = r.filled;
    e.remaining = r.remaining;
    e.avg_fill_price = r.avg_fill_price;
    e.last_fill_price = r.last_fill_price;
    e.why_held = r.why_held;
    if (r.parent_id != 0) e.parent_id = r.parent_id;
}

}  // namespace

void RoRoruduApi::note_known_order_id(int id) {
    int next = next_order_id_.load();
    while (next <= id && !next_order_id_.compare_exchange_weak(next, id + 1)) {
    }
}

void RoRoruduApi::learn_uid(long long uid, int order_id, bool log_it) {
    bool changed = false;
    {
        std::lock_guard lock(uid_map_mutex_);
        auto [it, inserted] = uid_map_.try_emplace(uid, order_id);
        changed = inserted || it->second != order_id;
        it->second = order_id;
    }
    if (changed && log_it)
        RORO_LOG(log(), spdlog::level::info, "uid {} -> orderId {} learned from openOrder", uid, order_id);
}

void RoRoruduApi::hook_open_order(const OrderStatusInfo& r) {
    note_known_order_id(r.order_id);
    if (const long long uid = uid_of(r.order_ref); uid > 0) learn_uid(uid, r.order_id, true);
    const OrderStatusInfo merged = book_report(r, merge_open_order);
    if (const long long uid = uid_of(merged.order_ref); uid != 0) learn_uid(uid, merged.order_id, false);
    report_merged(merged);
}

void RoRoruduApi::hook_order_status(const OrderStatusInfo& r) {
    note_known_order_id(r.order_id);
    const OrderStatusInfo merged = book_report(r, merge_order_status);
    // An order booked with its filled quantity reports its progress through open-order reports.
    if (merged.filled_known) return;
    report_merged(merged);
}

OrderStatusInfo RoRoruduApi::book_report(const OrderStatusInfo& r,
                                         void (*merge)(OrderStatusInfo&, const OrderStatusInfo&)) {
    std::unique_lock lock(data_mutex_);
    auto [it, fresh] = book_.try_emplace(r.order_id, r);
    if (!fresh) merge(it->second, r);
    return it->second;
}

void RoRoruduApi::report_merged(const OrderStatusInfo& merged) {
    {
        std::unique_lock lock(data_mutex_);
        auto it = last_reported_.find(merged.order_id);
        if (it != last_reported_.end() && order_materially_same(it->second, merged)) return;
        last_reported_[merged.order_id] = merged;
    }
    emit(on_order_status_, "on_order_status", merged);
}

void RoRoruduApi::hook_exec_details(const ExecutionInfo& r) {
    bool fresh = false;
    {
        std::lock_guard lock(exec_mutex_);
        fresh = exec_ids_.insert(r.exec_id).second;
    }
    if (!fresh) return;
    RORO_LOG(log(), spdlog::level::info, "fill: execId={} {} {} {}@{} account={}", r.exec_id, r.side, r.shares,
             r.symbol, r.price, r.account);
    emit(on_execution_, "on_execution", r);
}

std::vector<OrderStatusInfo> RoRoruduApi::open_orders() const {
    std::shared_lock lock(data_mutex_);
    std::vector<OrderStatusInfo> out;
    out.reserve(book_.size());
    for (const auto& [id, e] : book_) out.push_back(e);
    return out;
}

bool RoRoruduApi::uid_at_broker(long long uid) const {
    if (uid == 0) return false;
    std::shared_lock lock(data_mutex_);
    for (const auto& [id, e] : book_)
        if (uid_of(e.order_ref) == uid) return true;
    return false;
}

bool RoRoruduApi::order_confirmed(int order_id) const {
    std::shared_lock lock(data_mutex_);
    return book_.count(order_id) > 0;
}

}  // namespace rororudu
