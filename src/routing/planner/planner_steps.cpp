#include "src/routing/planner/planner_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "src/routing/planner/bracket_planner.h"
#include "src/routing/planner/close_size.h"
#include "src/routing/planner/execution_size.h"
#include "src/routing/planner/plan_commands.h"

namespace routing::planner {

namespace {

bool has_levels(const mt_event& e) { return e.stop_loss > 0 || e.take_profit > 0; }

// True when the order at the target already stands at the planned size, prices (within 0.9 tick after rounding)
// and algorithm: a MODIFY would change nothing.
bool modify_changes_nothing(const route_plan& p, const command& c) {
    double lmt = 0, aux = 0;
    int size = 0;
    if (!p.view.order_snapshot(c.key, lmt, aux, size) || size != c.qty) return false;
    const double tol = tick_tolerance(p.r.min_tick);
    if (c.lmt > 0 && !(std::fabs(lmt - round_to_tick(c.lmt, p.r.min_tick)) < tol)) return false;
    if (c.stp > 0 && !(std::fabs(aux - round_to_tick(c.stp, p.r.min_tick)) < tol)) return false;
    return p.view.sent_algo(c.key) == algo_fingerprint(scaled_algo(p.e.algo, c.qty, p.r.qty_per_lot, p.r.size_factor));
}

}  // namespace

bool route_plan::fixed_empty() const { return r.qty_per_lot < 0 && scaled(0).value_or(1) <= 0; }

bool route_plan::holds_filled_net() const {
    return view.net_filled(key.target, pk) != 0 || view.net_filled_by_ticket(key.target, pk) != 0;
}

target_qty route_plan::leg_qty() const {
    if (r.qty_per_lot == 0) return 0;
    if (e.position_lots != 0) return scaled(e.position_lots);
    if (e.lots != 0) return scaled(e.lots);
    return 0;
}

void route_plan::append(command&& c, target_qty qty) { append_sized(out, std::move(c), qty, unsized); }

void route_plan::cancel_if_live(const order_key& k, uint64_t posid, const char* why) {
    if (view.is_live(k)) out.push_back(cancel_of(k, posid, why));
}

command route_plan::order(command_kind kind, const order_key& k, bool is_buy, const char* why) const {
    command c;
    fill_order(c, kind, k, is_buy, why);
    return c;
}

command& route_plan::add_order(command_kind kind, const order_key& k, bool is_buy, const char* why) {
    command& c = out.emplace_back();
    fill_order(c, kind, k, is_buy, why);
    return c;
}

void route_plan::settle(target_qty qty) {
    command& c = out.back();
    if (qty) {
        c.qty = *qty;
        return;
    }
    if (unsized) unsized->push_back({c.key, c.kind, c.why});
    out.pop_back();
}

void route_plan::fill_order(command& c, command_kind kind, const order_key& k, bool is_buy, const char* why) const {
    c.kind = kind;
    c.key = k;
    c.order_type = otype::mkt;
    c.is_buy = is_buy;
    c.posid = pk;
    c.price = e.price;
    c.transmit = true;
    c.why = why;
}

// The copy of one execution of a source order: the key is brought to `filled`, what the order has filled so far in
// lots, scaled as a whole; when that is not told (0), to what the key holds and works for already and this
// execution's own shares. qty becomes the size to send (without a value when it cannot be sized); false when nothing
// is missing.
bool size_execution(const route_plan& p, command& c, target_qty& qty, double filled) {
    execution_key k;
    const int64_t net = p.view.net_filled(p.key.target, p.pk);
    k.held = c.is_buy ? net : -net;
    double lmt = 0, aux = 0;
    int osize = 0;
    k.working = p.view.is_live(p.key) && p.view.order_snapshot(p.key, lmt, aux, osize);
    if (k.working) {
        k.osize = osize;
        k.filled = p.view.filled_of(p.key);
    }
    const target_qty whole = filled > 0 ? p.scaled(filled) : std::nullopt;
    if (filled > 0 ? !whole : !qty) {
        qty = std::nullopt;
        return true;
    }
    const int64_t total = whole ? *whole : k.committed() + *qty;
    const int64_t size = execution_order_size(total, k);
    if (size <= 0) return false;
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    if (total > most || size > most) {
        qty = std::nullopt;
        return true;
    }
    c.execution_total = static_cast<int32_t>(total);
    qty = static_cast<int32_t>(size);
    return true;
}

void step_open(route_plan& p) {
    const double x = p.e.lots > 0 ? p.e.lots : p.e.position_lots;
    if (x == 0 || p.r.qty_per_lot == 0 || p.fixed_empty()) return;
    target_qty qty = p.scaled(x);
    // A copy under this key that is done and left a filled net is not entered again: a pending copy that filled,
    // and a market copy too (an open seen a second time, as a source's fill turned to market after a restart or a
    // replayed signal, doubled the position). A copy that went away unfilled is entered anew. An IBKR order's
    // executions each come as an open of its key with their own shares, whether or not the order itself was copied:
    // each one brings the copy to what the order has filled so far.
    const bool execution = p.e.ib_mkt_phase == 2 || p.e.order_filled > 0;
    if (!execution && p.view.exists(p.key) && !p.view.is_live(p.key) && p.holds_filled_net()) return;
    command& c = p.add_order(command_kind::place, p.key, p.e.is_buy, "entry");
    c.opens = true;
    if (execution && !size_execution(p, c, qty, p.e.order_filled)) return p.drop_last();
    // Without a book the legs ride on the entry as children: the entry waits for the last leg to transmit.
    c.transmit = !(has_levels(p.e) && p.book.empty());
    const bool sized = qty.has_value();
    p.settle(qty);
    if (sized && p.book.empty()) plan_bracket(p.e, p.r, p.key, qty, p.out, true, p.unsized);
}

void step_modify_pending(route_plan& p) {
    const mt_event& e = p.e;
    const bool has_row = p.view.exists(p.key);
    // Only a copy still working is modified. One that stopped working at the target (expired, refused, cancelled
    // there) is placed anew as a new one is, its legs attached to it: modified, it went out as a new order while its
    // legs, with no live entry to hang on, went out alone, and a stop standing alone opens a position when it fires.
    const bool working = has_row && p.view.is_live(p.key);
    const bool child = e.parent_ticket != 0 && e.parent_ticket != e.ticket;
    if (!working && (p.r.positions_only || (p.r.ignore_sltp && child))) return;
    if (has_row && !working && p.holds_filled_net()) return;
    const target_qty qty = e.lots == 0 ? target_qty(0) : p.scaled(e.lots);
    command c = p.order(working ? command_kind::modify : command_kind::place, p.key, e.is_buy, "modify pending");
    c.opens = true;
    c.transmit = working || !has_levels(e);
    if (!working && child && p.view.is_live({p.key.target, {e.parent_ticket, order_role::entry}})) {
        c.has_parent = true;
        c.parent = {e.parent_ticket, order_role::entry};
    }
    switch (e.mt_type) {
        case otype::lmt:
            c.order_type = otype::lmt;
            c.lmt = e.price;
            break;
        case otype::stp:
            c.order_type = otype::stp;
            c.stp = e.price;
            break;
        case otype::stplmt:
            if (e.stop_limit_price <= 0) return;
            c.order_type = otype::stplmt;
            c.stp = e.price;
            c.lmt = e.stop_limit_price;
            break;
        default: return;
    }
    if (!qty) {
        p.append(std::move(c), qty);
    } else {
        c.qty = *qty;
        const bool unchanged = working && *qty > 0 && modify_changes_nothing(p, c);
        if (*qty > 0 && !unchanged) p.out.push_back(c);
        if (!working) {
            if (*qty > 0 && has_levels(e)) plan_bracket(e, p.r, p.key, qty, p.out, true, p.unsized);
            return;
        }
    }
    if (working) plan_bracket_update(e, p.r, p.key, qty, p.view, p.out, net_bracket{}, {}, p.unsized);
}

// A source order cancelled after it filled in part leaves that part at the source: its copy keeps as much, with the
// legs that protect it, and only what the copy filled beyond it is closed. When what it filled is not known, or the
// route cannot scale it (one taken from the booking, which the mapping no longer sizes), the copy keeps its fills.
// With the copy's entry still working (`cancelled`: its cancel is planned), the copy may fill more until its cancel
// lands: the close is then sized again when it is sent, after the cancels settle, to the net beyond the kept part,
// and is planned even when nothing lies beyond it yet.
void keep_what_the_source_kept(route_plan& p, bool cancelled) {
    if (p.e.order_filled < 0 || p.r.qty_per_lot == 0) return;
    const target_qty kept = p.scaled(p.e.order_filled);
    if (!kept) return;
    command& c = p.add_order(command_kind::place, {p.key.target, {p.pk, order_role::exit}}, false,
                             "close: beyond what the source order filled");
    set_close_lookup(c, p.e);
    const int64_t net = resolve_close_size(c, p.view);
    const int64_t beyond = std::llabs(beyond_working_closes(c, p.view, net)) - *kept;
    if (beyond > std::numeric_limits<int32_t>::max()) return p.drop_last();
    c.is_buy = net < 0;
    if (cancelled) {
        c.keep = *kept;
        p.settle(target_qty(static_cast<int32_t>(std::max<int64_t>(beyond, 0))));
        return;
    }
    if (beyond <= 0) return p.drop_last();
    // Sized here: looked up again when sent, the close would take the whole net.
    c.close_lookup = false;
    p.settle(target_qty(static_cast<int32_t>(beyond)));
}

// A netting deal that names an order other than its position: a pending order of the source filled into the
// position (the run books that order's copy at the target under the position).
bool pending_filled_into_position(const route_plan& p) {
    return p.e.mode == account_mode::netting && p.e.ticket != 0 && p.e.ticket != p.pk;
}

void step_close(route_plan& p) {
    const size_t before = p.out.size();
    p.cancel_if_live(p.key, p.pk, "close: drop the unfilled entry");
    if (p.e.kind == event_kind::cancel_pending && p.e.order_filled != 0)
        return keep_what_the_source_kept(p, p.out.size() > before);
    // The pending order that closed the position: its copy still working would open the target anew. What it
    // fills until its cancel lands counts to the position, and the close, sized when it is sent, takes that too.
    const order_key closing{p.key.target, {p.e.ticket, order_role::entry}};
    const bool closed_by_pending = p.e.kind == event_kind::close && pending_filled_into_position(p);
    if (closed_by_pending) p.cancel_if_live(closing, p.pk, "close: drop the closing order's copy");
    const uint8_t legs = live_legs_of(p.view, p.key);
    const char* why = "close: drop bracket";
    if (legs & 1) p.out.push_back(cancel_of({p.key.target, {p.pk, order_role::stop_loss}}, p.pk, why));
    if (legs & 2) p.out.push_back(cancel_of({p.key.target, {p.pk, order_role::take_profit}}, p.pk, why));
    const bool cancelled = p.out.size() > before;
    command& c = p.add_order(command_kind::place, {p.key.target, {p.pk, order_role::exit}}, false, "close");
    set_close_lookup(c, p.e);
    // That copy counts to the position with the position's own: the position's net is all there is to close, and
    // a flat one is not closed again by what one of them bought or sold.
    if (closed_by_pending && p.view.exists(closing)) c.lookup_tickets = {};
    const int64_t net = resolve_close_size(c, p.view);
    c.is_buy = net < 0;
    if (net == 0 && !cancelled) return p.drop_last();
    // Partial closes still working take their part: the close takes the rest, and is planned even when they take
    // it all (one of them may be cancelled before the close is sent).
    const int64_t held = std::llabs(beyond_working_closes(c, p.view, net));
    // The close is sized again when it is sent; a net beyond a 32-bit count cannot be sent as it stands.
    p.settle(held <= std::numeric_limits<int32_t>::max() ? target_qty(static_cast<int32_t>(held)) : std::nullopt);
}

// A MetaTrader 4 pending order that fills is reported as a modification of its ticket, now a market order: when
// the copy still rests at the target as a pending order, the source holds a position the target does not.
bool mt4_pending_filled(const route_plan& p) {
    if (p.e.mode != account_mode::mt4 || p.e.mt_type != otype::mkt || !p.view.is_live(p.key)) return false;
    double lmt = 0, aux = 0;
    int size = 0;
    return p.view.order_snapshot(p.key, lmt, aux, size) && (lmt > 0 || aux > 0);
}

void step_modify_bracket(route_plan& p) {
    if (!p.view.exists(p.key) && std::find(p.r.deferred.begin(), p.r.deferred.end(), p.pk) != p.r.deferred.end())
        return step_open(p);
    // Entered as the fill of a pending order is elsewhere: the live copy is turned to market.
    if (mt4_pending_filled(p)) return step_open(p);
    if (p.book.empty()) plan_bracket_update(p.e, p.r, p.key, p.leg_qty(), p.view, p.out, p.bracket, {}, p.unsized);
}

// A netting order that fills in several deals names its own position in each: the first opened the copy, and each
// later one is one more execution of the order. The copy is brought to the position's volume after the deal, scaled
// as a whole, so that a deal heard again adds nothing; a position whose order was not copied here is left alone.
void add_netting_fill(route_plan& p) {
    if (p.e.position_lots <= 0 || p.r.qty_per_lot == 0 || p.fixed_empty() || !p.view.exists(p.key)) return;
    command& c =
        p.add_order(command_kind::place, p.key, p.e.position_is_buy, "add to position: a further fill of its order");
    c.opens = true;
    target_qty qty;
    if (size_execution(p, c, qty, p.e.position_lots)) p.settle(qty);
    else p.drop_last();
}

void step_modify_position(route_plan& p) {
    const mt_event& e = p.e;
    target_qty qty = e.lots == 0 || p.r.qty_per_lot == 0 ? target_qty(0) : p.scaled(e.lots);
    const bool add = e.entry == 0;
    bool send = true;
    if (!add) {
        int64_t held = p.view.net_filled(p.key.target, p.pk);
        if (!e.position_is_buy) held = -held;
        // Earlier partial closes still working take their part of what is held: together they close no more than
        // that. This deal's own copy, heard again, is not one of them.
        held -= std::max(0, p.view.working_of_position(p.key.target, p.pk, e.position_is_buy, e.ticket));
        if (held <= 0) send = false;
        else if (qty && *qty > held) qty = static_cast<int32_t>(held);
    }
    if (send && qty && *qty <= 0) send = false;
    if (send && add && e.mode == account_mode::netting && e.ticket == p.pk) {
        send = false;
        add_netting_fill(p);
    }
    if (send && (e.ticket == 0 || e.ticket == p.pk)) send = false;
    const order_key k{p.key.target, {e.ticket, order_role::entry}};
    // The deal of a pending order whose copy has filled at the target already: the copy holds it.
    if (send && p.view.exists(k) && !p.view.is_live(k) && p.view.net_filled_by_ticket(k.target, e.ticket) != 0)
        send = false;
    if (send) {
        command& c = p.add_order(command_kind::place, k, add ? e.position_is_buy : !e.position_is_buy,
                                 add ? "add to position" : "partial close");
        c.opens = add;
        p.settle(qty);
    }
    if (p.book.empty()) plan_bracket_update(e, p.r, p.key, p.leg_qty(), p.view, p.out, p.bracket, {}, p.unsized);
}

void step_switch(route_plan& p) {
    const mt_event& e = p.e;
    if (e.position_id_prev != 0) {
        const char* why = "switch: drop the previous position's bracket";
        p.cancel_if_live({p.key.target, {e.position_id_prev, order_role::stop_loss}}, e.position_id_prev, why);
        p.cancel_if_live({p.key.target, {e.position_id_prev, order_role::take_profit}}, e.position_id_prev, why);
    }
    if (e.lots == 0 || p.r.qty_per_lot == 0 || p.fixed_empty()) return;
    const target_qty qty = p.scaled(e.lots);
    // The pending order that reversed the position: its copy makes the reversal at the target. One that has filled
    // there already holds it; one still working is sent again at market, keeping what it filled. A second order
    // beside it would reverse the target twice.
    order_key k = p.key;
    bool send = true;
    if (pending_filled_into_position(p)) {
        const order_key copy{p.key.target, {e.ticket, order_role::entry}};
        if (p.view.is_live(copy)) k = copy;
        else if (p.view.exists(copy) && p.view.net_filled_by_ticket(copy.target, e.ticket) != 0) send = false;
    }
    if (send) {
        command& c = p.add_order(command_kind::place, k, e.is_buy, "switch");
        c.opens = true;
        p.settle(qty);
    }
    // Legs for a reversal that is not sent would protect the wrong side of what the target holds.
    if (qty && e.position_lots != 0) plan_bracket(e, p.r, p.key, p.scaled(e.position_lots), p.out, false, p.unsized);
}

}  // namespace routing::planner
