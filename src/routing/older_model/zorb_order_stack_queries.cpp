// The order stack's queries over its orders: by contract, ticket, position id, symbol and bracket role.
#include "src/routing/older_model/zorb_order_stack.h"

#include "src/routing/older_model/mtorder.h"

namespace {

// Counts what the caller already had in the list too: 2 orders before and 3 matches give 5. Pass
// an empty list to read the result as the number of matches.
uint32_t size_of(const zorb_order_stack::order_list& out) { return static_cast<uint32_t>(out.size()); }

// A target below 1 matches every target.
bool target_matches(int target, const mt_ib_order& o) { return target < 1 || o.target_index == target; }

}  // namespace

uint32_t zorb_order_stack::mt5_pending_entry_order_vec(order_list& out, int contract_uid, bool buy) {
    stack_guard hold(*this);
    const char* side = buy ? "BUY" : "SELL";
    each_by_ticket([&](const order_ptr& o) {
        // The status test stands last because it asks the facade, which is thus spared for orders
        // that fail the cheaper tests. It still runs under the ticket map's lock, which the walk
        // holds throughout.
        if (o->contract_uid(false) == contract_uid && o->order_type.str() == "MKT" && o->action.str() == side &&
            o->parent_uid == 0 && o->position_id != 0 && order_stack_status::active(order_stack_status::fetch(*o)))
            out.push_back(o);
    });
    return size_of(out);
}

uint32_t zorb_order_stack::mt5_bracket_order_vec(const order_ptr& order, order_list& out) {
    stack_guard hold(*this);
    // Without a contract there is nothing to compare, so the list is left untouched and no_query
    // returned; callers must test for that before using the answer as a size.
    if (!order || !order->get_contract(false)) return no_query;
    const int contract = order->contract_uid(false);
    each_by_ticket([&](const order_ptr& o) {
        // No status is looked at, so legs that are no longer active are included, and so is the
        // given order if it is a stop or target itself.
        if (o->contract_uid(false) == contract &&
            (o->category == mt_ib_order::cat_target || o->category == mt_ib_order::cat_stop))
            out.push_back(o);
    });
    return size_of(out);
}

// The version decides what the key means: for 4 and 54 it is a ticket, for 5 a position id.
// Passing the wrong kind gives no error, just other matches or none.
uint32_t zorb_order_stack::GetOrderVec(int target, unsigned long long key, int mt_version, order_list& out) {
    stack_guard hold(*this);
    if (mt_version == 4 || mt_version == 54) return ticket_vec(target, key, out);
    if (mt_version == 5) return positionid_vec(target, key, out);
    return no_query;
}

uint32_t zorb_order_stack::ticket_vec(int target, unsigned long long ticket, order_list& out) {
    stack_guard hold(*this);
    each_by_ticket([&](const order_ptr& o) {
        // Compares the numeric ticket rather than the key text, which is why the whole map is
        // walked: several orders may carry the same number, and with a target of 0 or below they
        // may belong to different targets.
        if (o->ticket == ticket && (target <= 0 || o->target_index == target)) out.push_back(o);
    });
    return size_of(out);
}

// Each match is followed by its parent, even if the parent has another position id. Duplicates are
// kept: a stop and a target with the same parent add it twice, and once more if it is in the
// ticket map and matches by itself.
uint32_t zorb_order_stack::positionid_vec(int target, unsigned long long position_id, order_list& out) {
    stack_guard hold(*this);
    each_by_ticket([&](const order_ptr& o) {
        if (o->position_id != position_id || !target_matches(target, *o)) return;
        out.push_back(o);
        if (o->parent_uid <= 0) return;
        // Takes the uid map's lock while the walk holds the ticket map's. Code that needs both
        // must keep this order, or two threads can block each other.
        if (const auto parent = uid2order(o->parent_uid); parent && target_matches(target, *parent))
            out.push_back(parent);
    });
    return size_of(out);
}

uint32_t zorb_order_stack::get_attached_orders_of_position_id(order_list& out, unsigned long long position_id) {
    stack_guard hold(*this);
    // An id of 0 adds nothing, so no search is made for "0_s" and "0_t".
    if (position_id == 0) return size_of(out);
    text stop, target;
    stop.FormatV("%llu_s", position_id);
    target.FormatV("%llu_t", position_id);
    // Matches on the ticket text alone, so position 77 finds "77_s" and "77_t" on any target,
    // whatever the orders' position_id fields say.
    each_by_uid([&](const order_ptr& o) {
        const text t = o->ticket_str(false);
        if (t == stop || t == target) out.push_back(o);
    });
    return size_of(out);
}

uint32_t zorb_order_stack::get_symbol_active_orders(order_list& out, const text& symbol, const text& order_type) {
    stack_guard hold(*this);
    const auto picked = pick_active([&](const mt_ib_order& o) {
        return (symbol.empty() || o.mt_symbol == symbol) && (order_type.empty() || o.order_type == order_type);
    });
    out.insert(out.end(), picked.begin(), picked.end());
    return size_of(out);
}

// Here 0 is an ordinary value and brings the orders whose position_id is 0. Neither target nor
// status narrows the result.
uint32_t zorb_order_stack::get_orders_by_position(order_list& out, unsigned long long position_id) {
    stack_guard hold(*this);
    each_by_uid([&](const order_ptr& o) {
        if (o->position_id == position_id) out.push_back(o);
    });
    return size_of(out);
}

// --- single-order queries ---

zorb_order_stack::order_ptr zorb_order_stack::mt54_position_stop_order(const order_ptr& order) {
    if (!order) return nullptr;
    order_list found;
    // The list can include parents, so the stop returned may be the parent of a match. Its shared
    // pointers keep the orders alive after positionid_vec lets go of the stack lock.
    positionid_vec(order->target_index, order->position_id, found);
    for (const auto& o : found)
        if (o->category == mt_ib_order::cat_stop) return o;
    return nullptr;
}

// The order must not be null; both callers check that first. The walk cannot stop early, so the
// test on hit keeps the first match in key order and skips the work for the rest.
zorb_order_stack::order_ptr zorb_order_stack::first_by_ticket_on_contract(const order_ptr& order, int category) const {
    const int contract = order->contract_uid(false);
    order_ptr hit;
    each_by_ticket([&](const order_ptr& o) {
        if (!hit && o->contract_uid(false) == contract && o->category == category) hit = o;
    });
    return hit;
}

zorb_order_stack::order_ptr zorb_order_stack::mt5_position_target_order(const order_ptr& order) {
    stack_guard hold(*this);
    return order ? first_by_ticket_on_contract(order, mt_ib_order::cat_target) : nullptr;
}

zorb_order_stack::order_ptr zorb_order_stack::mt5_position_stop_order(const order_ptr& order) {
    stack_guard hold(*this);
    return order ? first_by_ticket_on_contract(order, mt_ib_order::cat_stop) : nullptr;
}

// Legs are matched by symbol and order type, not by contract or target, so the leg found may
// belong to another target. As hit is tested first and the status last, the facade is not asked
// again once a leg is found.
zorb_order_stack::order_ptr zorb_order_stack::first_mt4_leg(const order_ptr& order, const char* type) const {
    order_ptr hit;
    each_by_ticket([&](const order_ptr& o) {
        if (!hit && o->mt_symbol == order->mt_symbol && o->order_type.str() == type && o->ticket != 0 &&
            order_stack_status::active(order_stack_status::fetch(*o)))
            hit = o;
    });
    return hit;
}

zorb_order_stack::order_ptr zorb_order_stack::mt4_position_target_order(const order_ptr& order, int) {
    stack_guard hold(*this);
    return order ? first_mt4_leg(order, "LMT") : nullptr;
}

zorb_order_stack::order_ptr zorb_order_stack::mt4_position_stop_order(const order_ptr& order, int) {
    stack_guard hold(*this);
    return order ? first_mt4_leg(order, "STP") : nullptr;
}
