// Placing, modifying and cancelling orders at TWS: local checks, the copier's uid and order reference, the TWS
// order id, the wire line, and the send, which goes out at once only while nothing waits in the order buffer.
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "LibIBKR/client/protocol.h"
#include "LibIBKR/client/request_encoder.h"
#include "LibIBKR/ib_copier_core/IbChannel.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/ib_copier_core/ib_msg_codes.h"
#include "LibIBKR/ib_copier_core/wire_text.h"

namespace rororudu {

namespace {

std::string upper(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool final_status(const std::string& s) {
    return s == "ApiCancelled" || s == "Cancelled" || s == "Filled" || s == "Inactive";
}

// A price the caller set to something no order can carry (NaN or infinite, not the unset marker).
bool impossible_price(double p) { return p != tws::UNSET_DOUBLE && !std::isfinite(p); }

// The client writes no request with a NUL byte inside a text, which would shift every later field. Its send would
// fail on a connection that is up as over one that is down: buffered, such an action would hold every later action
// of the login behind it for good. Encoded for the newest server version, which sends every text an older one does.
bool writable(const tws::Contract& contract, const tws::Order& order) {
    return tws::encode::placeOrder(tws::proto::kMaxServerVersion, 0, contract, order).ok();
}

constexpr const char* kNulText = "a text of the contract or order holds a NUL byte";

OrderRef reference_for(const tws::Order& order, long long uid) {
    OrderRef ref;
    if (auto parsed = OrderRef::from_json(order.orderRef)) ref = *parsed;
    ref.uid = uid;
    return ref;
}

// The placement's wire line, written once the order is handed on: formatted before, it held up every copy by the
// time of its formatting.
void log_place(const std::shared_ptr<spdlog::logger>& log, int order_id, long long uid, const tws::Contract& contract,
               const tws::Order& order, const OrderRef& ref) {
    RORO_LOG(log, spdlog::level::info,
             "WIRE> placeOrder id={} uid={} {} {} qty={} lmt={} aux={} parent={} transmit={} tif={} oca={} ocaType={} "
             "acct={} faGroup={} faMethod={} outsideRth={} disp={} algo={} sym={} conid={} src={} ticket={} role={} "
             "ref={}",
             order_id, uid, dash(order.action), dash(order.orderType), order.totalQuantity.value(),
             wire_px_out(order.lmtPrice), wire_px_out(order.auxPrice), order.parentId, order.transmit, dash(order.tif),
             dash(order.ocaGroup), order.ocaType, dash(order.account), dash(order.faGroup), dash(order.faMethod),
             order.outsideRth, order.displaySize, wire_algo_out(order), dash(contract.symbol), contract.conId,
             ref.source_id, ref.ticket, to_string(ref.role), order.orderRef);
}

// What the drop of a waiting placement's legs needs of each placement TWS has not confirmed.
struct Placement {
    bool opens = false;
    OrderRef ref;
    long long parent_id = 0;
};

// Placements dropped unsent, and the test for the waiting ones that would then go out alone and open the position
// the dropped ones were to open or protect: the one attached to a dropped one and the one that protects a dropped
// entry's position without a parent (an IB target's legs over the source's book, the same source and ticket) alike.
struct DroppedPlacements {
    std::set<long long> ids;
    std::set<std::pair<std::int64_t, std::int64_t>> entries;  // source, ticket

    void add(long long order_id, const OrderRef& ref) {
        ids.insert(order_id);
        if (ref.role == OrderRole::ENTRY && ref.ticket != 0) entries.insert({ref.source_id, ref.ticket});
    }
    bool protects(const Placement& p) const {
        if (p.parent_id != 0 && ids.count(p.parent_id) > 0) return true;
        return (p.ref.role == OrderRole::STOPLOSS || p.ref.role == OrderRole::TAKEPROFIT) && p.ref.ticket != 0 &&
               entries.count({p.ref.source_id, p.ref.ticket}) > 0;
    }
};

}  // namespace

const char* to_string(PlaceError code) {
    switch (code) {
        case PlaceError::MISSING_ACTION: return "MISSING_ACTION";
        case PlaceError::MISSING_ORDERTYPE: return "MISSING_ORDERTYPE";
        case PlaceError::MISSING_SIZE: return "MISSING_SIZE";
        case PlaceError::MISSING_PRICE: return "MISSING_PRICE";
        case PlaceError::INVALID_CONTRACT: return "INVALID_CONTRACT";
        case PlaceError::NOT_AUTHORIZED: return "NOT_AUTHORIZED";
        case PlaceError::BUFFER_DISABLED: return "BUFFER_DISABLED";
        case PlaceError::BUFFER_POLICY: return "BUFFER_POLICY";
        case PlaceError::BUFFER_FULL: return "BUFFER_FULL";
        case PlaceError::REF_TOO_LONG: return "REF_TOO_LONG";
        case PlaceError::NO_UID: return "NO_UID";
        case PlaceError::INTERNAL: return "INTERNAL";
        case PlaceError::PARENT_UNKNOWN: return "PARENT_UNKNOWN";
        case PlaceError::UID_UNKNOWN: return "UID_UNKNOWN";
        case PlaceError::NOT_MODIFIABLE: return "NOT_MODIFIABLE";
    }
    return "?";
}

PlaceError RoRoruduApi::validate_order(const tws::Contract& c, const tws::Order& o) const {
    if (static_cast<std::int32_t>(c.conId) <= 0 && c.symbol.empty()) return PlaceError::INVALID_CONTRACT;
    if (o.action != "BUY" && o.action != "SELL" && o.action != "SSHORT") return PlaceError::MISSING_ACTION;
    if (o.orderType.empty()) return PlaceError::MISSING_ORDERTYPE;
    if (!o.totalQuantity.isSet()) return PlaceError::MISSING_SIZE;
    const double qty = o.totalQuantity.value();
    if (!std::isfinite(qty) || !(qty > 0)) return PlaceError::MISSING_SIZE;
    if (impossible_price(o.lmtPrice) || impossible_price(o.auxPrice)) return PlaceError::MISSING_PRICE;
    const std::string type = upper(o.orderType);
    if (type == "MKT" || type == "MOC" || type == "MKT PRT" || type == "MTL") return PlaceError{};
    if (type.find("LMT") != std::string::npos && o.lmtPrice == tws::UNSET_DOUBLE) return PlaceError::MISSING_PRICE;
    if ((type.find("STP") != std::string::npos || type == "MIT" || type == "LIT") && o.auxPrice == tws::UNSET_DOUBLE)
        return PlaceError::MISSING_PRICE;
    return PlaceError{};
}

long long RoRoruduApi::refused(PlaceError code, const char* action, long long uid, const std::string& detail) const {
    RORO_LOG(log(), spdlog::level::warn, "WIRE! {} uid={} REFUSED LOCALLY: {}{}{} - nothing sent to TWS", action, uid,
             to_string(code), detail.empty() ? "" : " - ", detail);
    return static_cast<long long>(code);
}

bool RoRoruduApi::is_booked_order_id(int id) const {
    {
        std::shared_lock lock(data_mutex_);
        if (book_.count(id)) return true;
    }
    std::lock_guard lock(unconfirmed_mutex_);
    return unconfirmed_.count(id) > 0;
}

bool RoRoruduApi::is_request_id(int id) const {
    if (id >= kAccountSummaryReq && id <= kPositionsAgainReq) return true;
    if (id >= kFirstLedgerReq && id < kFirstLedgerReq + kLedgerWindow) return true;
    {
        std::lock_guard lock(ledger_mutex_);
        for (int l : ledger_ids_)
            if (l == id) return true;
    }
    {
        std::lock_guard lock(pnl_mutex_);
        if (pnl_.count(id)) return true;
    }
    std::lock_guard lock(contract_mutex_);
    return contract_reqs_.count(id) > 0;
}

int RoRoruduApi::next_order_id() {
    // TWS reports request and order ids in the same error field, so an order never takes a live request's id.
    for (;;) {
        const int id = next_order_id_.fetch_add(1);
        if (!is_request_id(id)) return id;
    }
}

void RoRoruduApi::set_uid_allocator(std::shared_ptr<UidAllocator> allocator) {
    if (!allocator) return;
    std::lock_guard lock(alloc_mutex_);
    uid_alloc_ = std::move(allocator);
}

std::shared_ptr<UidAllocator> RoRoruduApi::uid_allocator() const {
    std::lock_guard lock(alloc_mutex_);
    return uid_alloc_;
}

long long RoRoruduApi::buffer_refusal(ActionKind kind, long long uid, OrderRole role) {
    const char* word = to_string(kind);
    const auto options = buffer_.options();
    if (!options.enabled) return refused(PlaceError::BUFFER_DISABLED, word, uid, "buffering disabled");
    auto policy = options.role_policies.find(role);
    if (policy != options.role_policies.end() && !policy->second.buffer)
        return refused(PlaceError::BUFFER_POLICY, word, uid,
                       std::string("role=") + to_string(role) + " is not buffered");
    const auto held = buffer_.size();
    if (static_cast<long long>(held) >= options.max_pending)
        return refused(PlaceError::BUFFER_FULL, word, uid, "buffer holds " + std::to_string(held));
    return 0;
}

long long RoRoruduApi::dispatch_locked(ActionKind kind, long long uid, int order_id, OrderRole role,
                                       const std::function<bool()>& send) {
    for (;;) {
        if (!buffer_.waiting()) {
            // Nothing waits before this action, so it may go out now; a channel that is down keeps it instead.
            if (connected_channel(ChannelRole::ORDER) && send()) return 0;
            return buffer_locked(kind, uid, order_id, role, send);
        }
        if (long long r = buffer_refusal(kind, uid, role)) return r;
        switch (buffer_.offer_behind(kind, order_id, uid, role, send)) {
            case OrderBuffer::Offer::taken: return 0;
            case OrderBuffer::Offer::refused:
                return refused(PlaceError::BUFFER_DISABLED, to_string(kind), uid, "buffer refused the action");
            case OrderBuffer::Offer::nothing_waits: break;  // the replay ended meanwhile: try at once
        }
    }
}

long long RoRoruduApi::buffer_locked(ActionKind kind, long long uid, int order_id, OrderRole role,
                                     const std::function<bool()>& send) {
    if (long long r = buffer_refusal(kind, uid, role)) return r;
    if (buffer_.offer(kind, order_id, uid, role, send)) return 0;
    return refused(PlaceError::BUFFER_DISABLED, to_string(kind), uid, "buffer refused the action");
}

long long RoRoruduApi::dispatch_or_buffer(ActionKind kind, long long uid, int order_id, OrderRole role,
                                          std::function<bool()> send) {
    std::lock_guard lock(send_mutex_);
    return dispatch_locked(kind, uid, order_id, role, send);
}

std::function<bool()> RoRoruduApi::make_place_send(const tws::Contract& contract,
                                                   std::shared_ptr<const tws::Order> order, int order_id) {
    return [this, contract, order = std::move(order), order_id] {
        auto ch = connected_channel(ChannelRole::ORDER);
        if (!ch || !ch->client().placeOrder(order_id, contract, *order)) return false;
        std::lock_guard lock(unconfirmed_mutex_);
        if (auto it = unconfirmed_.find(order_id); it != unconfirmed_.end()) it->second.written_on = order_channel_gen_;
        return true;
    };
}

long long RoRoruduApi::place_order(const tws::Contract& contract, const tws::Order& order, long long parent_uid,
                                   long long given_uid) {
    return place_order(contract, tws::Order(order), reference_for(order, 0), parent_uid, given_uid);
}

long long RoRoruduApi::place_order(const tws::Contract& contract, tws::Order&& order, OrderRef ref,
                                   long long parent_uid, long long given_uid, bool opens) {
    if (PlaceError v = validate_order(contract, order); v != PlaceError{}) return refused(v, "placeOrder", 0, "");
    int parent_id = 0;
    if (parent_uid > 0) {
        std::lock_guard lock(uid_map_mutex_);
        auto it = uid_map_.find(parent_uid);
        if (it == uid_map_.end())
            return refused(PlaceError::PARENT_UNKNOWN, "placeOrder", 0, "parent uid " + std::to_string(parent_uid));
        parent_id = it->second;
    }
    const long long uid = given_uid > 0 ? given_uid : uid_allocator()->take();
    if (uid <= 0)
        return refused(PlaceError::NO_UID, "placeOrder", 0, "uid block exhausted and not extendable - order NOT sent");
    ref.uid = uid;
    order.orderRef = ref.to_json();
    if (parent_id != 0) order.parentId = parent_id;
    if (order.orderRef.size() > kMaxOrderRefChars)
        return refused(PlaceError::REF_TOO_LONG, "placeOrder", uid,
                       "ref is " + std::to_string(order.orderRef.size()) + " chars");
    if (!writable(contract, order)) return refused(PlaceError::INVALID_CONTRACT, "placeOrder", uid, kNulText);
    // Shared with the send (which a buffer may keep for later) rather than copied into it.
    const auto copy = std::make_shared<const tws::Order>(std::move(order));

    // The id is taken and the send handed on under one lock, so that ids reach TWS in the order they were taken.
    std::lock_guard send_lock(send_mutex_);
    if (!order_ids_known_.load()) return refused(PlaceError::BUFFER_DISABLED, "PLACE", uid, "no order id from TWS yet");
    const int order_id = next_order_id();
    {
        std::lock_guard lock(uid_map_mutex_);
        uid_map_[uid] = order_id;
    }

    OrderStatusInfo pending;  // what the owner hears should the placement never reach TWS
    pending.status = "PendingSubmit";
    pending.order_id = order_id;
    pending.client_id = config_.client_id;
    pending.account = copy->account;
    pending.order_ref = copy->orderRef;
    pending.con_id = contract.conId;
    pending.symbol = contract.localSymbol.empty() ? contract.symbol : contract.localSymbol;
    pending.sec_type = contract.secType;
    pending.currency = contract.currency;
    pending.action = copy->action;
    pending.total_qty = copy->totalQuantity.value();
    pending.order_type = copy->orderType;
    pending.tif = copy->tif;
    pending.parent_id = static_cast<std::int32_t>(copy->parentId);
    if (store_.load() && persist_.load()) {
        StoredOrder s;
        s.uid = uid;
        s.order_id = order_id;
        s.account = copy->account;
        s.order_ref = copy->orderRef;
        s.status = connected_channel(ChannelRole::ORDER) ? "PendingSubmit" : "Buffered";
        s.con_id = contract.conId;
        s.symbol = pending.symbol;
        s.sec_type = contract.secType;
        s.currency = contract.currency;
        s.action = copy->action;
        s.total_qty = pending.total_qty;
        store_.load()->save_order(s);
    }
    {
        std::lock_guard lock(unconfirmed_mutex_);
        unconfirmed_[order_id] = Unconfirmed{std::move(pending), 0, opens};
    }
    const long long r =
        dispatch_locked(ActionKind::PLACE, uid, order_id, ref.role, make_place_send(contract, copy, order_id));
    log_place(log(), order_id, uid, contract, *copy, ref);
    if (r < 0) {
        std::lock_guard lock(unconfirmed_mutex_);
        unconfirmed_.erase(order_id);
        return r;
    }
    return uid;
}

RoRoruduApi::Withheld RoRoruduApi::withhold_openings(const std::function<bool(const std::string&)>& admits) {
    const auto admitted = [&](const Unconfirmed& u) { return !admits || admits(u.info.account); };
    // What the drop needs of each unconfirmed placement of those accounts, read before the buffer's lock is taken.
    std::map<long long, Placement> placements;
    bool any_opening = false;
    {
        std::lock_guard lock(unconfirmed_mutex_);
        for (const auto& [order_id, u] : unconfirmed_) {
            if (!admitted(u)) continue;
            placements[order_id] =
                Placement{u.opens, OrderRef::from_json(u.info.order_ref).value_or(OrderRef{}), u.info.parent_id};
            any_opening = any_opening || u.opens;
        }
    }
    // A leg of an entry dropped here would go out alone and open the position the stop withholds. A leg waits
    // behind its entry, so the entry is seen first.
    DroppedPlacements dropped;
    Withheld out;
    // Each dropped placement leaves the unconfirmed ones as it is settled, before they are listed below.
    if (any_opening)
        out.dropped = buffer_.drop_if(
            [&](const OrderBuffer::Item& item) {
                if (item.kind != ActionKind::PLACE) return false;
                const auto it = placements.find(item.order_id);
                if (it == placements.end()) return false;
                const Placement& p = it->second;
                if (!p.opens) return dropped.protects(p);
                dropped.add(item.order_id, p.ref);
                return true;
            },
            "withheld by a stop: it opens exposure, or protects a position it would open");
    {
        std::lock_guard lock(unconfirmed_mutex_);
        for (const auto& [order_id, u] : unconfirmed_)
            if (admitted(u))
                if (const auto ref = OrderRef::from_json(u.info.order_ref); ref && ref->uid > 0)
                    out.unconfirmed.push_back(ref->uid);
    }
    if (out.dropped > 0)
        RORO_LOG(log(), spdlog::level::warn,
                 "{} waiting placement(s) that open exposure, with their legs, withheld by a stop - NOT sent",
                 out.dropped);
    return out;
}

int RoRoruduApi::modify_order(long long uid, const tws::Contract& contract, const tws::Order& order,
                              long long parent_uid) {
    if (PlaceError v = validate_order(contract, order); v != PlaceError{})
        return static_cast<int>(refused(v, "modifyOrder", uid, ""));
    int order_id = 0, parent_id = 0;
    {
        std::lock_guard lock(uid_map_mutex_);
        auto it = uid_map_.find(uid);
        if (it == uid_map_.end()) return static_cast<int>(refused(PlaceError::UID_UNKNOWN, "modifyOrder", uid, ""));
        order_id = it->second;
        if (parent_uid >= 1)
            if (auto p = uid_map_.find(parent_uid); p != uid_map_.end()) parent_id = p->second;
    }
    std::string finished;
    {
        std::shared_lock lock(data_mutex_);
        auto it = book_.find(order_id);
        if (it != book_.end()) {
            if (final_status(it->second.status)) finished = it->second.status;
            // A parent placed before a restart of the copier is not among its uids (only open orders are listed):
            // the parent TWS reported for the order still names it.
            if (parent_uid >= 1 && parent_id == 0) parent_id = it->second.parent_id;
        }
    }
    if (parent_uid >= 1 && parent_id == 0)
        return static_cast<int>(refused(PlaceError::PARENT_UNKNOWN, "modifyOrder", uid,
                                        "parent uid " + std::to_string(parent_uid)));
    if (!finished.empty())
        return static_cast<int>(refused(PlaceError::NOT_MODIFIABLE, "modifyOrder", uid,
                                        "local status=" + finished + " id=" + std::to_string(order_id)));
    const OrderRef ref = reference_for(order, uid);
    tws::Order copy = order;
    copy.orderRef = ref.to_json();
    if (parent_id != 0) copy.parentId = parent_id;
    if (copy.orderRef.size() > kMaxOrderRefChars)
        return static_cast<int>(refused(PlaceError::REF_TOO_LONG, "modifyOrder", uid,
                                        "ref is " + std::to_string(copy.orderRef.size()) + " chars"));
    if (!writable(contract, copy))
        return static_cast<int>(refused(PlaceError::INVALID_CONTRACT, "modifyOrder", uid, kNulText));
    RORO_LOG(log(), spdlog::level::info,
             "WIRE> modifyOrder id={} uid={} {} {} qty={} lmt={} aux={} parent={} transmit={} tif={} oca={} ocaType={} "
             "acct={} faGroup={} disp={} algo={} sym={} conid={} ref={}",
             order_id, uid, dash(copy.action), dash(copy.orderType), copy.totalQuantity.value(),
             wire_px_out(copy.lmtPrice), wire_px_out(copy.auxPrice), copy.parentId, copy.transmit, dash(copy.tif),
             dash(copy.ocaGroup), copy.ocaType, dash(copy.account), dash(copy.faGroup), copy.displaySize,
             wire_algo_out(copy), dash(contract.symbol), contract.conId, copy.orderRef);
    auto inner = [this, contract, copy, order_id] {
        auto ch = connected_channel(ChannelRole::ORDER);
        return ch && ch->client().placeOrder(order_id, contract, copy);
    };
    std::lock_guard send_lock(send_mutex_);
    return static_cast<int>(
        dispatch_locked(ActionKind::MODIFY, uid, order_id, ref.role, modify_gate(order_id, uid, ref.role, inner)));
}

std::function<bool()> RoRoruduApi::modify_gate(int order_id, long long uid, OrderRole role,
                                               std::function<bool()> inner) {
    // TWS modifies by placing again under the same id; before TWS has confirmed the order, that would race its
    // placement, so the modify waits for the first report of the order.
    // A modify replayed after an outage may find the order settled meanwhile (its placement lost, or not listed by
    // TWS after the reconnect): placed again under its id, it would become a new live order the owner took as dead.
    return [this, order_id, uid, role, inner = std::move(inner)]() -> bool {
        // The newest terms win: a modify still held for the order is dropped, and this one sent or held, under the
        // lock a release takes, so that the older one cannot go out after this one. With the book read under it
        // too, a report of the order is either seen here or finds this modify held.
        std::lock_guard lock(held_mutex_);
        held_.erase(order_id);
        if (const auto booked = booked_status(order_id)) {
            if (!final_status(*booked)) return inner();
            RORO_LOG(log(), spdlog::level::warn, "WIRE! modifyOrder id={} dropped - the order is {} - nothing sent",
                     order_id, *booked);
            return true;
        }
        held_[order_id] = HeldModify{inner, uid, role};
        RORO_LOG(log(), spdlog::level::info, "modifyOrder id={} held until TWS confirms the order", order_id);
        return true;
    };
}

int RoRoruduApi::cancel_order(long long uid) {
    int order_id = 0;
    {
        std::lock_guard lock(uid_map_mutex_);
        auto it = uid_map_.find(uid);
        if (it == uid_map_.end()) return static_cast<int>(refused(PlaceError::UID_UNKNOWN, "cancelOrder", uid, ""));
        order_id = it->second;
    }
    OrderRole role = OrderRole::UNKNOWN;
    {
        std::shared_lock lock(data_mutex_);
        auto it = book_.find(order_id);
        if (it != book_.end())
            if (auto ref = OrderRef::from_json(it->second.order_ref)) role = ref->role;
    }
    RORO_LOG(log(), spdlog::level::info, "WIRE> cancelOrder id={} uid={} role={}", order_id, uid, to_string(role));
    {
        std::lock_guard lock(held_mutex_);
        held_.erase(order_id);
    }
    auto send = [this, order_id] {
        auto ch = connected_channel(ChannelRole::ORDER);
        return ch && ch->client().cancelOrder(order_id, tws::OrderCancel{});
    };
    std::lock_guard send_lock(send_mutex_);
    return static_cast<int>(dispatch_locked(ActionKind::CANCEL, uid, order_id, role, send));
}

void RoRoruduApi::release_held_modify(int order_id, const std::string& status) {
    {
        std::lock_guard lock(held_mutex_);
        if (held_.count(order_id) == 0) return;  // the common case, without the send lock
    }
    // Under the send lock, so that a newer modify of the order can neither go out nor be buffered before this one
    // is sent or buffered, and a replay after a reconnect sees it once it is buffered.
    long long buffered = 0;
    HeldModify held;
    {
        std::lock_guard send_lock(send_mutex_);
        // Sent under the held lock, so that a newer modify, which drops this one under it, cannot go out before.
        std::unique_lock lock(held_mutex_);
        auto it = held_.find(order_id);
        if (it == held_.end()) return;
        held = std::move(it->second);
        held_.erase(it);
        if (final_status(status)) {
            RORO_LOG(log(), spdlog::level::warn, "WIRE! modifyOrder id={} dropped - TWS reports it {} - nothing sent",
                     order_id, status);
            return;
        }
        RORO_LOG(log(), spdlog::level::info, "modifyOrder id={} released - TWS confirmed the order ({})", order_id,
                 status);
        if (held.send()) return;
        lock.unlock();  // the buffered gate takes it when it runs
        // The report was read before the order channel went down: the modify waits for the reconnect as one made
        // in the outage does, its order's confirmation checked again when it is replayed.
        RORO_LOG(log(), spdlog::level::warn, "modifyOrder id={} not sent - the order channel is down - buffered",
                 order_id);
        buffered = buffer_locked(ActionKind::MODIFY, held.uid, order_id, held.role,
                                 modify_gate(order_id, held.uid, held.role, held.send));
    }
    if (buffered < 0)
        on_buffered_action_lost(ActionKind::MODIFY, order_id, held.uid,
                                "held until TWS confirmed the order, then the order channel was down and the buffer "
                                "refused it");
}

std::uint64_t RoRoruduApi::replay_buffered_orders(const std::function<bool(long long)>& filter) {
    return buffer_.replay_all(filter);
}

std::vector<long long> RoRoruduApi::unconfirmed_uids() const {
    std::vector<long long> out;
    std::lock_guard lock(unconfirmed_mutex_);
    for (const auto& [order_id, u] : unconfirmed_)
        if (const auto ref = OrderRef::from_json(u.info.order_ref); ref && ref->uid > 0) out.push_back(ref->uid);
    return out;
}

std::size_t RoRoruduApi::drop_buffered(const std::string& why) {
    const std::size_t dropped = buffer_.drop_all(why);
    if (dropped > 0)
        RORO_LOG(log(), spdlog::level::err, "{} buffered order action(s) NOT sent - {}", dropped, why);
    return dropped;
}

void RoRoruduApi::on_buffered_action_lost(ActionKind kind, long long order_id, long long uid,
                                          const std::string& detail) {
    RORO_LOG(log(), spdlog::level::err, "WIRE! {} orderId={} uid={} not sent ({}) - nothing sent to TWS",
             to_string(kind), order_id, uid, detail);
    ErrorInfo e;
    e.role = ChannelRole::ORDER;
    e.id = static_cast<std::int32_t>(order_id);
    e.code = 504;
    e.message = fmt::format("Not connected: the buffered {} of uid {} was never sent to TWS ({})", to_string(kind), uid,
                            detail);
    emit(on_error_, "on_error", e);
    if (kind != ActionKind::PLACE) return;
    std::optional<OrderStatusInfo> dead;
    {
        std::lock_guard lock(unconfirmed_mutex_);
        auto it = unconfirmed_.find(static_cast<int>(order_id));
        if (it == unconfirmed_.end()) return;
        dead = std::move(it->second.info);
        unconfirmed_.erase(it);
    }
    dead->status = "Inactive";
    const OrderRef ref = OrderRef::from_json(dead->order_ref).value_or(OrderRef{});
    settle_lost_placement(std::move(*dead), "it was never sent");
    drop_waiting_legs(order_id, ref);
}

void RoRoruduApi::drop_waiting_legs(long long order_id, const OrderRef& ref) {
    DroppedPlacements dropped;
    dropped.add(order_id, ref);
    // Read before the buffer's lock is taken. Each leg dropped is reported lost in turn, which drops its own legs.
    std::map<long long, Placement> placements;
    {
        std::lock_guard lock(unconfirmed_mutex_);
        for (const auto& [id, u] : unconfirmed_)
            placements[id] =
                Placement{u.opens, OrderRef::from_json(u.info.order_ref).value_or(OrderRef{}), u.info.parent_id};
    }
    if (placements.empty()) return;
    const std::size_t n = buffer_.drop_if(
        [&](const OrderBuffer::Item& item) {
            if (item.kind != ActionKind::PLACE) return false;
            const auto it = placements.find(item.order_id);
            return it != placements.end() && dropped.protects(it->second);
        },
        "it protects order " + std::to_string(order_id) + ", which was never sent");
    if (n > 0)
        RORO_LOG(log(), spdlog::level::warn,
                 "{} waiting placement(s) protecting order {}, which was never sent, withheld - NOT sent", n,
                 order_id);
}

void RoRoruduApi::settle_refused_placement(const ErrorInfo& e) {
    if (config_.observer || e.id <= 0 || e.role != ChannelRole::ORDER || !ibapi::ib_msg_detail::refuses_order(e.code))
        return;
    std::optional<OrderStatusInfo> dead;
    {
        std::lock_guard lock(unconfirmed_mutex_);
        auto it = unconfirmed_.find(e.id);
        if (it == unconfirmed_.end()) return;
        dead = std::move(it->second.info);
        unconfirmed_.erase(it);
    }
    dead->status = "Inactive";
    settle_lost_placement(std::move(*dead), fmt::format("refused by TWS, code {}", e.code));
}

// Passed on as TWS reports a refused order, so that the owner settles the copy as dead instead of leaving it sent.
void RoRoruduApi::settle_lost_placement(OrderStatusInfo dead, const std::string& why) {
    RORO_LOG(log(), spdlog::level::warn, "placeOrder id={} uid={} passed on as {} - {}", dead.order_id,
             OrderRef::from_json(dead.order_ref).value_or(OrderRef{}).uid, dead.status, why);
    dead.remaining = dead.total_qty > dead.filled ? dead.total_qty - dead.filled : 0;
    hook_open_order(dead);
}

std::optional<std::string> RoRoruduApi::resolve_ref(long long uid) const {
    std::string text;
    {
        std::lock_guard map_lock(uid_map_mutex_);
        std::shared_lock data_lock(data_mutex_);
        auto it = uid_map_.find(uid);
        if (it != uid_map_.end()) {
            auto e = book_.find(it->second);
            if (e != book_.end()) text = e->second.order_ref;
        }
    }
    if (text.empty())
        if (ICopierStore* store = store_.load())
            if (auto stored = store->find_order(uid)) text = stored->order_ref;
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> RoRoruduApi::get_order_ref(long long uid, std::string_view key) const {
    auto text = resolve_ref(uid);
    if (!text) return std::nullopt;
    auto ref = OrderRef::from_json(*text);
    if (!ref) return std::nullopt;
    return ref->custom_get(key);
}

int RoRoruduApi::set_order_ref(long long uid, std::string_view key, std::string_view value) {
    auto text = resolve_ref(uid);
    if (!text) return static_cast<int>(PlaceError::UID_UNKNOWN);
    auto ref = OrderRef::from_json(*text);
    if (!ref) return static_cast<int>(PlaceError::INTERNAL);
    ref->custom_set(key, value);
    const std::string json = ref->to_json();
    if (json.size() > kMaxOrderRefChars) return static_cast<int>(PlaceError::REF_TOO_LONG);
    std::optional<int> order_id;
    {
        std::lock_guard lock(uid_map_mutex_);
        if (auto it = uid_map_.find(uid); it != uid_map_.end()) order_id = it->second;
    }
    if (order_id) {
        std::unique_lock lock(data_mutex_);
        if (auto e = book_.find(*order_id); e != book_.end()) e->second.order_ref = json;
    }
    if (ICopierStore* store = store_.load()) store->replace_order_ref(uid, json);
    RORO_LOG(log(), spdlog::level::info, "set_order_ref uid={} '{}' updated", uid, key);
    return 0;
}

}  // namespace rororudu
