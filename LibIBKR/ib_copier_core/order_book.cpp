// The order book TWS reports, the uids learned from order references, executions passed on once each, orders that
// finished while the connection was down, and the hourly pruning of what is long finished.
#include <optional>
#include <set>

#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/ib_copier_core/exec_version.h"

namespace rororudu {

namespace {

constexpr std::int64_t kPruneEveryMs = 3600LL * 1000;
constexpr std::int64_t kKeepFinishedMs = 24LL * 3600 * 1000;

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

bool finished(const std::string& status) {
    return status == "ApiCancelled" || status == "Cancelled" || status == "Filled" || status == "Inactive";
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

std::int64_t RoRoruduApi::book_now_ms() const {
    std::lock_guard lock(clock_mutex_);
    return book_clock_ ? book_clock_() : now_ms_steady();
}

void RoRoruduApi::set_book_clock(std::function<std::int64_t()> clock) {
    std::lock_guard lock(clock_mutex_);
    book_clock_ = std::move(clock);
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

namespace {

// An observer's key for an order without a perm id: negative, so it never meets a perm id.
std::int64_t client_order_key(int client_id, int order_id) {
    return -((static_cast<std::int64_t>(static_cast<std::uint32_t>(client_id)) << 32) |
             static_cast<std::uint32_t>(order_id)) -
           1;
}

template <class Map>
void move_entry(Map& map, std::int64_t from, std::int64_t to) {
    auto it = map.find(from);
    if (it == map.end()) return;
    if (!map.count(to)) map.emplace(to, std::move(it->second));
    map.erase(it);
}

}  // namespace

std::int64_t RoRoruduApi::book_key_locked(const OrderStatusInfo& r) {
    if (!config_.observer) return r.order_id;
    const auto co = std::make_pair(r.client_id, r.order_id);
    if (r.perm_id > 0) {
        const std::int64_t key = r.perm_id;
        if (r.order_id != 0) {
            auto [alias, fresh] = observed_keys_.try_emplace(co, key);
            if (!fresh && alias->second != key) {
                // Booked before TWS named its perm id: the entry moves to it.
                const std::int64_t old = alias->second;
                move_entry(book_, old, key);
                move_entry(last_reported_, old, key);
                move_entry(book_touched_ms_, old, key);
                if (snapshot_seen_.erase(old)) snapshot_seen_.insert(key);
                alias->second = key;
            }
        }
        return key;
    }
    if (r.order_id == 0) return client_order_key(r.client_id, 0);
    return observed_keys_.try_emplace(co, client_order_key(r.client_id, r.order_id)).first->second;
}

std::int64_t RoRoruduApi::exec_key(const ExecutionInfo& r) const {
    if (!config_.observer) return r.order_id;
    return r.perm_id > 0 ? r.perm_id : client_order_key(-1, r.order_id);
}

RoRoruduApi::Booked RoRoruduApi::book_report(const OrderStatusInfo& r,
                                             void (*merge)(OrderStatusInfo&, const OrderStatusInfo&)) {
    // The first report of an order placed here starts from what was placed, so that a status-only report (a
    // refusal, say) still carries the order reference by which the owner knows the copy.
    std::optional<OrderStatusInfo> placed;
    if (!config_.observer) {
        std::lock_guard lock(unconfirmed_mutex_);
        if (auto it = unconfirmed_.find(r.order_id); it != unconfirmed_.end()) {
            placed = std::move(it->second.info);
            unconfirmed_.erase(it);
        }
    }
    const std::int64_t now = book_now_ms();
    std::unique_lock lock(data_mutex_);
    const std::int64_t key = book_key_locked(r);
    auto it = book_.find(key);
    if (it != book_.end()) {
        merge(it->second, r);
    } else if (placed) {
        it = book_.emplace(key, std::move(*placed)).first;
        merge(it->second, r);
    } else {
        it = book_.emplace(key, r).first;
    }
    book_touched_ms_[key] = now;
    if (snapshot_armed_) snapshot_seen_.insert(key);
    return {key, it->second};
}

bool RoRoruduApi::foreign_report(int client_id, const char* what) {
    if (config_.observer || client_id < 0 || client_id == config_.client_id) return false;
    {
        std::lock_guard lock(foreign_mutex_);
        if (!foreign_noted_.insert(client_id).second) return true;
    }
    RORO_LOG(log(), spdlog::level::info,
             "{} of API client {} passed over - this connection books the orders of client {} only (TWS sends "
             "every client's orders to its master API client)",
             what, client_id, config_.client_id);
    return true;
}

void RoRoruduApi::hook_open_order(const OrderStatusInfo& r) {
    if (foreign_report(r.client_id, "openOrder")) return;
    note_known_order_id(r.order_id);
    if (const long long uid = uid_of(r.order_ref); uid > 0) learn_uid(uid, r.order_id, true);
    const auto [key, merged] = book_report(r, merge_open_order);
    if (const long long uid = uid_of(merged.order_ref); uid != 0) learn_uid(uid, merged.order_id, false);
    persist_order_if_enabled(merged);
    release_held_modify(merged.order_id, merged.status);
    report_merged(key, merged);
}

void RoRoruduApi::hook_order_status(const OrderStatusInfo& r) {
    if (foreign_report(r.client_id, "orderStatus")) return;
    note_known_order_id(r.order_id);
    const auto [key, merged] = book_report(r, merge_order_status);
    persist_order_if_enabled(merged);
    release_held_modify(merged.order_id, merged.status);
    // An order booked with its filled quantity reports its progress through open-order reports; a new status
    // text is passed on all the same, so that an order TWS finished never stays working for the owner.
    if (merged.filled_known) {
        std::shared_lock lock(data_mutex_);
        auto last = last_reported_.find(key);
        if (last != last_reported_.end() && last->second.status == merged.status) return;
    }
    report_merged(key, merged);
}

void RoRoruduApi::report_merged(std::int64_t key, const OrderStatusInfo& merged) {
    {
        std::unique_lock lock(data_mutex_);
        auto it = last_reported_.find(key);
        if (it != last_reported_.end() && order_materially_same(it->second, merged)) return;
        last_reported_[key] = merged;
    }
    emit(on_order_status_, "on_order_status", merged);
}

void RoRoruduApi::persist_order_if_enabled(const OrderStatusInfo& info) {
    ICopierStore* store = store_.load();
    if (!store || !persist_.load()) return;
    StoredOrder s;
    s.uid = uid_of(info.order_ref);
    s.perm_id = info.perm_id;
    s.order_id = info.order_id;
    s.client_id = info.client_id;
    s.account = info.account;
    s.order_ref = info.order_ref;
    s.status = info.status;
    s.filled = info.filled;
    s.remaining = info.remaining;
    s.avg_fill_price = info.avg_fill_price;
    s.con_id = info.con_id;
    s.symbol = info.symbol;
    s.sec_type = info.sec_type;
    s.currency = info.currency;
    s.action = info.action;
    s.total_qty = info.total_qty;
    store->save_order(s);
}

void RoRoruduApi::hook_exec_details(const ExecutionInfo& r) {
    if (foreign_report(r.client_id, "execDetails")) return;
    const std::int64_t now = book_now_ms();
    bool fresh = false;
    double delta = 0;
    double executed = 0;
    const std::int64_t key = exec_key(r);
    {
        std::lock_guard lock(exec_mutex_);
        fresh = exec_ids_.try_emplace(r.exec_id, now).second;
        if (fresh) {
            delta = executed_delta_locked(r, now);
            executed = exec_shares_[key] += delta;
        }
    }
    // A correction that lowers the shares lowers the booked filled figure too: its last status may be from before
    // an outage, and an order settled on the reconnect would take back what the correction removed. Never below
    // what the executions still count; a status sent after the correction overwrites the figure anyway.
    if (delta < 0) {
        std::unique_lock lock(data_mutex_);
        if (auto it = book_.find(key); it != book_.end())
            it->second.filled = std::max(executed, std::max(0.0, it->second.filled + delta));
    }
    if (ICopierStore* store = store_.load()) {
        StoredExecution s;
        s.exec_id = r.exec_id;
        s.perm_id = r.perm_id;
        s.order_id = r.order_id;
        s.account = r.account;
        s.symbol = r.symbol;
        s.side = r.side;
        s.shares = r.shares;
        s.price = r.price;
        s.avg_price = r.avg_price;
        s.time = r.time;
        s.order_ref = r.order_ref;
        store->save_execution(s);
    }
    if (!fresh) return;
    RORO_LOG(log(), spdlog::level::info, "fill: execId={} {} {} {}@{} account={}", r.exec_id, r.side, r.shares,
             r.symbol, r.price, r.account);
    emit(on_execution_, "on_execution", r);
}

double RoRoruduApi::executed_delta_locked(const ExecutionInfo& r, std::int64_t now) {
    const auto version = split_exec_version(r.exec_id);
    if (!version) return r.shares;
    const auto [it, first] =
        exec_versions_.try_emplace(std::string(version->base), exec_version_seen{version->number, r.shares, now});
    if (first) return r.shares;
    exec_version_seen& seen = it->second;
    if (seen.number >= version->number) return 0;
    const double delta = r.shares - seen.shares;
    seen = {version->number, r.shares, now};
    return delta;
}

void RoRoruduApi::arm_snapshot() {
    std::unique_lock lock(data_mutex_);
    const std::uint64_t generation = order_channel_gen_.load();
    // Asked again while the answer of before still comes on the same channel (TWS reconnected to IBKR meanwhile):
    // the snapshot ends with the last answer, and what the earlier one listed stays seen. Started afresh, the end of
    // the earlier answer would end it before the new one listed anything, and every working order would pass as
    // finished.
    if (!snapshot_armed_ || snapshot_gen_ != generation) {
        snapshot_seen_.clear();
        snapshot_orders_pending_ = 0;
        snapshot_execs_pending_ = 0;
    }
    snapshot_armed_ = true;
    snapshot_gen_ = generation;
    ++snapshot_orders_pending_;
    ++snapshot_execs_pending_;
}

// TWS lists working orders only, so an order that finished while the connection was down is never reported
// again. Once both halves of a snapshot are in, each working order of ours it did not list is passed on as
// finished: "Filled" when its executions cover it, else "Inactive". A placement written to an earlier socket that
// TWS never confirmed is settled the same way: it died with that socket, or finished unseen.
void RoRoruduApi::snapshot_end(bool orders_done, bool execs_done) {
    std::map<std::int64_t, double> executed;
    {
        std::lock_guard lock(exec_mutex_);
        executed = exec_shares_;
    }
    // The executions of an order are found under its book key (a placement not yet booked: its order id).
    auto covered = [&](std::int64_t key, OrderStatusInfo& e) {
        auto x = executed.find(key);
        const double done = std::max(e.filled, x == executed.end() ? 0.0 : x->second);
        e.filled = done;
        e.remaining = e.total_qty > done ? e.total_qty - done : 0.0;
        e.status = e.total_qty > 0 && done >= e.total_qty ? "Filled" : "Inactive";
    };
    std::vector<std::pair<std::int64_t, OrderStatusInfo>> settled;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(data_mutex_);
        if (!snapshot_armed_) return;
        if (orders_done && snapshot_orders_pending_ > 0) --snapshot_orders_pending_;
        if (execs_done && snapshot_execs_pending_ > 0) --snapshot_execs_pending_;
        if (snapshot_orders_pending_ > 0 || snapshot_execs_pending_ > 0) return;
        snapshot_armed_ = false;
        generation = snapshot_gen_;
        for (auto& [id, e] : book_) {
            if (e.status.empty() || finished(e.status) || snapshot_seen_.count(id)) continue;
            if (!config_.observer && e.client_id != config_.client_id) continue;
            covered(id, e);
            settled.emplace_back(id, e);
        }
    }
    std::vector<OrderStatusInfo> unseen;
    {
        std::lock_guard lock(unconfirmed_mutex_);
        for (auto it = unconfirmed_.begin(); it != unconfirmed_.end();) {
            if (it->second.written_on != 0 && it->second.written_on < generation) {
                unseen.push_back(it->second.info);
                it = unconfirmed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& e : unseen) {
        covered(e.order_id, e);
        settle_lost_placement(e, "written to an earlier connection and never confirmed by TWS");
    }
    for (const auto& [key, e] : settled) {
        RORO_LOG(log(), spdlog::level::warn,
                 "order {} (uid {}) is not among the working orders TWS listed after the reconnect - passed on as {} "
                 "({} of {} filled)",
                 e.order_id, uid_of(e.order_ref), e.status, e.filled, e.total_qty);
        release_held_modify(e.order_id, e.status);
        report_merged(key, e);
    }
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

bool RoRoruduApi::order_confirmed(int order_id) const { return booked_status(order_id).has_value(); }

std::optional<std::string> RoRoruduApi::booked_status(int order_id) const {
    std::shared_lock lock(data_mutex_);
    const auto it = book_.find(order_id);
    if (it == book_.end()) return std::nullopt;
    return it->second.status;
}

void RoRoruduApi::attach_store(ICopierStore* store, bool persist_open_orders) {
    store_.store(store);
    persist_.store(persist_open_orders);
    if (store) {
        if (auto alloc = uid_allocator()) {
            const long long highest = store->highest_uid();
            const long long end = alloc->range_end.load();
            if (end <= 0 || (highest >= alloc->range_begin.load() && highest < end)) {
                long long next = alloc->next_uid.load();
                while (next <= highest && !alloc->next_uid.compare_exchange_weak(next, highest + 1)) {
                }
            }
        }
        const std::int64_t now = book_now_ms();
        const auto ids = store->exec_ids();
        std::lock_guard lock(exec_mutex_);
        for (const auto& id : ids) exec_ids_.try_emplace(id, now);
    }
    RORO_LOG(log(), spdlog::level::info, "store {} (open-order persistence {})", store ? "attached" : "detached",
             persist_open_orders ? "ON" : "OFF");
}

void RoRoruduApi::prune_books_if_due() {
    const std::int64_t now = book_now_ms();
    std::int64_t last = last_prune_ms_.load();
    if (last == 0) {
        last_prune_ms_.compare_exchange_strong(last, now);
        return;
    }
    if (now - last < kPruneEveryMs || !last_prune_ms_.compare_exchange_strong(last, now)) return;
    prune_books(now);
}

// A connection runs for months: finished orders and old exec ids would pile up for good. Working orders stay
// however old they are; a repeated fill after its exec id went is still stopped by the order registry. The uid map
// keeps every uid: a leg still working names its long-filled parent by uid when it is modified.
void RoRoruduApi::prune_books(std::int64_t now) {
    const std::int64_t before = now - kKeepFinishedMs;
    std::set<std::int64_t> gone;
    std::size_t kept = 0;
    {
        std::unique_lock lock(data_mutex_);
        for (auto it = book_.begin(); it != book_.end();) {
            auto touched = book_touched_ms_.find(it->first);
            const bool old = touched != book_touched_ms_.end() && touched->second < before;
            if (finished(it->second.status) && old) {
                gone.insert(it->first);
                last_reported_.erase(it->first);
                book_touched_ms_.erase(touched);
                it = book_.erase(it);
            } else {
                ++it;
            }
        }
        kept = book_.size();
        std::erase_if(observed_keys_, [&](const auto& alias) { return gone.count(alias.second) > 0; });
    }
    std::size_t execs = 0;
    {
        std::lock_guard lock(exec_mutex_);
        execs = std::erase_if(exec_ids_, [&](const auto& e) { return e.second < before; });
        std::erase_if(exec_versions_, [&](const auto& e) { return e.second.seen_ms < before; });
        for (std::int64_t key : gone) exec_shares_.erase(key);
    }
    RORO_LOG(log(), spdlog::level::info,
             "books pruned: {} finished order(s) last reported over a day ago, {} exec id(s) over a day old; {} "
             "order(s) kept",
             gone.size(), execs, kept);
}

}  // namespace rororudu
