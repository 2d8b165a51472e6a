#include "src/routing/registry/recorded_place.h"

#include <tuple>

#include "LibIBKR/ib_copier_core/PlaceError.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/core/target_log.h"
#include "src/routing/registry/order_registry.h"

namespace routing {

namespace {

auto placement_columns(const order_row& r) {
    return std::tie(r.target_id, r.src_type, r.source_id, r.ticket, r.prev_ticket, r.posid, r.role, r.parent_uid,
                    r.perm_id, r.order_id, r.symbol, r.traded_symbol, r.conid, r.action, r.otype, r.source_size,
                    r.osize, r.lmt, r.aux, r.account, r.algo, r.fa_group, r.filled, r.avg_price, r.status);
}

}  // namespace

void placing_gate::open(bool on_disk) {
    std::lock_guard<std::mutex> g(mtx_);
    open_ = true;
    on_disk_ = on_disk;
    // Most often no send thread got here first: then opening costs no wake.
    if (waiters_ > 0) cv_.notify_all();
}

void placing_gate::await(const bool& flag) {
    std::unique_lock<std::mutex> lk(mtx_);
    ++waiters_;
    cv_.wait(lk, [&flag] { return flag; });
    --waiters_;
}

bool placing_gate::wait() {
    await(open_);
    return on_disk_;  // set with open_, under the lock await took, and never again
}

void placing_gate::trail_handed(std::shared_ptr<evlog::relay> lines) {
    std::lock_guard<std::mutex> g(mtx_);
    if (trail_) return;
    trail_ = true;
    trail_lines_ = std::move(lines);
    if (waiters_ > 0) cv_.notify_all();
}

void placing_gate::write_trail() {
    await(trail_);
    // trail_lines_ is set with trail_, under the lock await took, and never again. Written outside the gate's lock:
    // a send that finds them being written waits in the relay until they are.
    if (trail_lines_) trail_lines_->write();
}

bool recorded_row::written() { return gate ? gate->wait() : false; }

void recorded_row::after_event_trail() {
    if (!gate) return;
    gate->write_trail();
    // A row still recorded (its command modified an order or placed under a row of its own) is withdrawn next, and
    // that withdrawal must wait for the event's record: let go first, it could reach orders.db before the row it
    // removes, which then stayed there as a placement that never left.
    if (row.uid <= 0) gate.reset();
}

bool same_placement(const order_row& a, const order_row& b) { return placement_columns(a) == placement_columns(b); }

long long place_recorded(zorbex::target_manager& manager, int target_id, zorbex::order_request& request, order_row& row,
                         recorded_row* recorded, const std::function<void()>& took) {
    bool on_disk = false;
    if (recorded && recorded->row.uid > 0 && same_placement(recorded->row, row)) {
        request.uid = row.uid = recorded->row.uid;
        on_disk = recorded->written();
        recorded->row.uid = 0;
    } else {
        request.uid = manager.take_uid();
        if (request.uid <= 0) {
            // Not handed to the target to take a uid of its own: it draws from the same blocks, and one freed in the
            // meantime would let the order leave with no row recorded, unknown to the book that sizes its close.
            log_target_v(target_id, 1, "place_recorded",
                         "order database: no uid to be had (the uid block is used up and orders.db takes no new one) - "
                         "order NOT sent");
            return static_cast<long long>(rororudu::PlaceError::NO_UID);
        }
        row.uid = request.uid;
        on_disk = registry().record_placing(row);
    }
    if (!on_disk)
        log_target_v(target_id, 2, "place_recorded",
                     "order database: the row of uid %lld could not be written before the order left - it is kept "
                     "and written once orders.db takes writes again; a crash before then loses it",
                     static_cast<long long>(row.uid));
    const long long rc = manager.place_order(target_id, request);
    if (rc <= 0) {
        registry().withdraw_placing(row.uid);
        return rc;
    }
    if (took) took();
    registry().record_sent(row, on_disk);
    return rc;
}

}  // namespace routing
