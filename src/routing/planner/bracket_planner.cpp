#include "src/routing/planner/bracket_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/core/thread_kept_vector.h"
#include "src/routing/planner/plan_commands.h"
#include "src/routing/planner/route_planner.h"

namespace routing {

namespace {

order_key leg_of(const order_key& anchor, order_role role) { return {anchor.target, {anchor.id.ticket, role}}; }

// What the legs protect: the event's own levels and side (order mode) or the net position's (net mode), and what
// they must still work for at the target.
struct protection {
    double sl = 0;
    double tp = 0;
    bool is_buy = false;
    target_qty qty;
};

// A count of units as a quantity to send; no value when it does not fit one.
target_qty as_qty(int64_t units) {
    return units <= std::numeric_limits<int32_t>::max() ? target_qty(static_cast<int32_t>(units)) : std::nullopt;
}

// The lists one plan_bracket_update works with, kept on the thread from one target and event to the next (made anew,
// they cost several allocations per target of every event) and taken there as one. Each is handed out empty, whatever
// a view did with it before.
struct bracket_lists {
    // cancel_other_legs: the tickets whose legs are asked, in order of first mention, the same sorted, the live
    // protective orders' tickets, and the legs asked.
    std::vector<uint64_t> tickets;
    std::vector<uint64_t> seen;
    std::vector<uint64_t> live;
    std::vector<uint8_t> legs;
    // The copies of the book's positions (read_copies), the tickets they were asked for, the positions whose copies
    // are booked in the route's contract, and the batch's commands copies_held counts.
    std::vector<state_view::entry_copy> copies;
    std::vector<uint64_t> copy_tickets;
    std::vector<mt_position> here;
    std::vector<const command*> planned;

    void clear() {
        tickets.clear();
        seen.clear();
        live.clear();
        legs.clear();
        copies.clear();
        copy_tickets.clear();
        here.clear();
        planned.clear();
    }
};

// One leg's step of plan_bracket_update: keep, place, move, park or cancel it.
class leg_step {
public:
    // Both legs' liveness is asked at once (live_legs_of), before either runs, unless the caller read it already
    // (known_legs as live_legs_of answers; below 0: not read).
    leg_step(const mt_event& e, const route& r, const state_view& view, std::vector<command>& out,
             unsized_list* unsized, const order_key& anchor, uint64_t anchor_id, const protection& p, int known_legs)
        : e_(e), r_(r), view_(view), out_(out), unsized_(unsized), anchor_(anchor), anchor_id_(anchor_id), p_(p),
          live_legs_(known_legs >= 0 ? static_cast<uint8_t>(known_legs) : live_legs_of(view, anchor)) {}

    void run(order_role role) {
        const bool stop = role == order_role::stop_loss;
        const double level = stop ? p_.sl : p_.tp;
        const double other = stop ? p_.tp : p_.sl;
        const order_key key = leg_of(anchor_, role);
        const bool live = live_legs_ & (stop ? 1 : 2);
        // A leg without a level that is not live (or whose cancel is planned) is left as it is: its row and what it
        // filled are read only past that.
        if (!(level > 0) && (!live || cancel_planned(out_, key))) return;
        double lmt = 0, aux = 0;
        int size = 0;
        const bool snap = view_.order_snapshot(key, lmt, aux, size);
        const double row_price = stop ? aux : lmt;
        const target_qty total = total_of(key, live);
        if (level > 0) {
            // Size is not compared for a quantity of 0 or less, nor for one that could not be sized.
            const bool same_size = !total || *total <= 0 || size == *total;
            const bool unchanged =
                live && snap && same_size &&
                std::fabs(row_price - round_to_tick(level, r_.min_tick)) < tick_tolerance(r_.min_tick);
            if (unchanged) return;
            command c = leg(key, live ? command_kind::modify : command_kind::place, stop ? "sl change" : "tp change");
            (stop ? c.stp : c.lmt) = level;
            return append_sized(out_, std::move(c), total, unsized_);
        }
        double park = 0;
        if (other > 0 && r_.park_pct > 0 && snap && row_price > 0) {
            // Away from the market: a stop below a long position moves down, a target above it moves up.
            const bool down = stop == p_.is_buy;
            park = row_price * (down ? 1 - r_.park_pct : 1 + r_.park_pct);
        }
        if (park > 0) {
            command c = leg(key, command_kind::modify,
                            stop ? "sl parked - removed in MT, a cancel would take the tp"
                                 : "tp parked - removed in MT, a cancel would take the sl");
            (stop ? c.stp : c.lmt) = round_to_tick(park, r_.min_tick);
            return append_sized(out_, std::move(c), total, unsized_);
        }
        out_.push_back(cancel_of(key, anchor_id_, stop ? "sl removed" : "tp removed"));
    }

private:
    // The size of the leg's order in all: the target reads an order's quantity as its total, filled part included,
    // so a leg still working keeps what it filled beside what it must still work for (sized to the holding alone,
    // a target that filled 4 of 10 would work for 2 of the 6 left). A leg placed anew has filled nothing.
    target_qty total_of(const order_key& key, bool live) const {
        if (!live || !p_.qty || *p_.qty <= 0) return p_.qty;
        return as_qty(int64_t{*p_.qty} + view_.filled_of(key));
    }

    command leg(const order_key& key, command_kind kind, const char* why) const {
        command c;
        c.kind = kind;
        c.key = key;
        c.order_type = key.id.role == order_role::stop_loss ? otype::stp : otype::lmt;
        c.is_buy = !p_.is_buy;
        c.posid = anchor_id_;
        c.price = e_.price;
        c.transmit = true;
        c.has_parent = view_.is_live(anchor_);
        c.parent = anchor_.id;
        c.why = why;
        return c;
    }

    const mt_event& e_;
    const route& r_;
    const state_view& view_;
    std::vector<command>& out_;
    unsized_list* unsized_;
    order_key anchor_;
    uint64_t anchor_id_;
    protection p_;
    uint8_t live_legs_;
};

// CANCEL of each live leg of the anchor that the batch does not cancel yet.
void cancel_live_legs(const state_view& view, std::vector<command>& out, const order_key& anchor, uint64_t anchor_id,
                      const char* why) {
    for (order_role role : {order_role::stop_loss, order_role::take_profit}) {
        const order_key key = leg_of(anchor, role);
        if (view.is_live(key) && !cancel_planned(out, key)) out.push_back(cancel_of(key, anchor_id, why));
    }
}

// The legs of a pending order's copy still resting at the target unfilled, the book holding no position for its
// ticket (the order is not filled at the source): they are attached to that copy and protect what it will fill,
// which the net leaves out, and go with it when it is cancelled. Cancelled as not the net position, any change on
// the symbol stripped the resting copy of its protection. Not so for a ticket the event names as a position (one it
// closes, or the one that closed it), nor for an entry whose cancel the batch plans: their legs go.
bool rides_on_resting_entry(const mt_event& e, const state_view& view, const std::vector<command>& out,
                            const order_key& entry) {
    const uint64_t t = entry.id.ticket;
    const bool of_pending_event = e.kind == event_kind::modify_pending || e.kind == event_kind::cancel_pending;
    if (!of_pending_event && (t == position_key(e) || t == e.position_id_by)) return false;
    double lmt = 0, aux = 0;
    int size = 0;
    return view.is_live(entry) && view.order_snapshot(entry, lmt, aux, size) && (lmt > 0 || aux > 0) &&
           view.filled_of(entry) == 0 && !cancel_planned(out, entry);
}

// Net mode: the legs of every position but the one carrying the net protection go. The positions handed in come
// first, then what the order book still holds live on the contract for positions no longer in the book. Answers
// the live legs of `anchor` (as live_legs_of) when it was among those asked, else -1.
int cancel_other_legs(const mt_event& e, const route& r, const state_view& view, std::vector<command>& out,
                      const net_bracket& bracket, const std::vector<mt_position>& positions, const order_key& anchor,
                      bracket_lists& lists) {
    std::vector<uint64_t>& tickets = lists.tickets;
    std::vector<uint64_t>& seen = lists.seen;
    std::vector<uint64_t>& live = lists.live;
    std::vector<uint8_t>& legs = lists.legs;
    // In order of first mention; told apart through a sorted copy (a book of a hundred positions made a search
    // per ticket quadratic, at every target).
    tickets.reserve(positions.size());
    seen.reserve(positions.size());
    auto collect = [&](uint64_t t) {
        const auto at = std::lower_bound(seen.begin(), seen.end(), t);
        if (t == 0 || (at != seen.end() && *at == t)) return;
        seen.insert(at, t);
        tickets.push_back(t);
    };
    // The book hands its positions in ascending ticket order, each once: such a list is taken as it stands, without
    // a search per ticket at every target, and sorted already it is its own sorted copy, made only when a live leg's
    // ticket is to be told apart from it.
    const bool ascending =
        (positions.empty() || positions.front().ticket != 0) &&
        std::adjacent_find(positions.begin(), positions.end(), [](const mt_position& a, const mt_position& b) {
            return a.ticket >= b.ticket;
        }) == positions.end();
    if (ascending) {
        for (const auto& p : positions) tickets.push_back(p.ticket);
    } else {
        for (const auto& p : positions) collect(p.ticket);
    }
    // The tickets past these are no position of the book: only the live protective orders name them.
    const size_t of_book = tickets.size();
    // Only this source's legs: another source copying the same contract into the same target keeps its
    // protection. An event that does not name its source can only ask for every source's legs.
    if (e.source != 0) view.live_bracket_tickets_of_source(r.target_id, static_cast<int64_t>(e.source), r.conid, live);
    else view.live_bracket_tickets(r.target_id, r.conid, live);
    if (ascending && !live.empty()) seen.assign(tickets.begin(), tickets.end());
    for (uint64_t t : live) collect(t);
    // Every position of the book at every target of the event: asked all at once.
    view.live_legs(r.target_id, tickets, legs);
    int anchor_legs = -1;
    for (size_t i = 0; i < tickets.size(); ++i) {
        const uint64_t t = tickets[i];
        if (anchor.target == r.target_id && t == anchor.id.ticket) anchor_legs = legs[i];
        if (bracket.valid && t == bracket.ticket) continue;
        if (i >= of_book && legs[i] != 0 && rides_on_resting_entry(e, view, out, {r.target_id, {t, order_role::entry}}))
            continue;
        for (order_role role : {order_role::stop_loss, order_role::take_profit}) {
            const order_key key{r.target_id, {t, role}};
            const bool leg_live = legs[i] & (role == order_role::stop_loss ? 1 : 2);
            if (leg_live && !cancel_planned(out, key)) out.push_back(cancel_of(key, t, "not the net position"));
        }
    }
    return anchor_legs;
}

// Only an IBKR route names a contract of the broker; a MetaTrader target's copies are booked by symbol. A copy booked
// in another contract than the route's was placed before the mapping named the route's.
bool booked_elsewhere(const route& r, const state_view::entry_copy& c) {
    return r.conid > 0 && c.booked && c.conid != 0 && c.conid != r.conid;
}

// Each copy, at the route's target, of the positions with lots above 0 and a ticket, in their order: read at once
// (asked one look-up at a time, a source holding many positions made this the larger part of an event's routing to
// many targets).
void read_copies(const route& r, const state_view& view, const std::vector<mt_position>& positions,
                 std::vector<state_view::entry_copy>& copies, std::vector<uint64_t>& tickets) {
    tickets.clear();
    for (const mt_position& p : positions)
        if (p.lots > 0 && p.ticket != 0) tickets.push_back(p.ticket);
    view.entry_copies(r.target_id, tickets, copies);
}

// The signed units (positive when long) that the copies of the positions with lots above 0 come to hold at the
// route's target, each copy as it was sized on its own (`copies`, as read_copies reads them): its filled net and the
// unfilled rest of its live entry, with what this batch plans for it at that target (entries, adds, partial closes
// and closes, by posid; a command on its entry key replaces that entry's rest, an execution's total the whole). A
// copy booked in another contract than the route's holds nothing in it: the legs go out in the route's contract,
// and a leg sized over another contract's copies opens a position when it fires.
int64_t copies_held(const route& r, const std::vector<command>& out, const std::vector<mt_position>& positions,
                    const std::vector<state_view::entry_copy>& copies, std::vector<const command*>& planned) {
    const int target = r.target_id;
    // The batch holds few such commands among its cancels: gathered once, not searched again for every position.
    planned.clear();
    for (const command& c : out) {
        const order_role role = c.key.id.role;
        if (c.key.target == target && c.kind != command_kind::cancel &&
            (role == order_role::entry || role == order_role::exit))
            planned.push_back(&c);
    }
    auto units = [](bool is_buy, int64_t n) { return is_buy ? n : -n; };
    int64_t sum = 0;
    size_t next = 0;
    for (const mt_position& p : positions) {
        if (!(p.lots > 0) || p.ticket == 0) continue;
        const order_key own{target, {p.ticket, order_role::entry}};
        // A position with no copy booked under its entry key holds nothing here yet (the entry this batch plans for
        // a new position, say): its net is not asked, which would read the source's database once for every target.
        const state_view::entry_copy& copy = copies[next++];
        const bool here = copy.booked && !booked_elsewhere(r, copy);
        int64_t held = here ? copy.net : 0;
        const bool working = here && copy.working;
        const int64_t filled = working ? copy.filled : 0;
        int64_t rest = working ? units(p.is_buy, std::max<int64_t>(0, copy.osize - filled)) : 0;
        int64_t more = 0;
        for (const command* c : planned) {
            if (c->posid != p.ticket) continue;
            if (c->key != own) {
                more += units(c->is_buy, c->qty);
            } else if (c->execution_total > 0) {
                held = units(c->is_buy, c->execution_total);
                rest = 0;
            } else {
                rest = units(c->is_buy, std::max<int64_t>(0, c->qty - filled));
            }
        }
        sum += held + rest + more;
    }
    return sum;
}

// The lists legs_stay_without_levels asks with, kept on the thread as bracket_lists are: fewer, since most routes of
// most events need no more.
struct quick_lists {
    std::vector<uint64_t> live;
    std::vector<uint64_t> tickets;
    std::vector<uint8_t> legs;

    void clear() {
        live.clear();
        tickets.clear();
        legs.clear();
    }
};

// Whether net mode leaves every leg as it is, whichever copies count to the net: there is no level to protect with
// (neither the net's nor one of a position that could carry a net of the copies booked in the route's contract),
// each position that could carry one is named by its ticket, so that its legs are among those asked, and no leg is
// live among the positions' and the source's protective orders on the contract - without a level, live legs are
// all the step cancels. What the copies hold is then not asked. False when that is not so: the step runs in full.
bool legs_stay_without_levels(const mt_event& e, const route& r, const state_view& view, const net_bracket& bracket,
                              const std::vector<mt_position>& positions) {
    if (bracket.sl > 0 || bracket.tp > 0) return false;
    bool carrier_asked = !bracket.valid;
    for (const mt_position& p : positions) {
        if (p.lots > 0 && (p.ticket == 0 || p.sl > 0 || p.tp > 0)) return false;
        if (p.ticket != 0 && p.ticket == bracket.ticket) carrier_asked = true;
    }
    if (!carrier_asked) return false;
    thread_kept<quick_lists> kept;
    quick_lists& lists = *kept;
    std::vector<uint64_t>& live = lists.live;
    if (e.source != 0) view.live_bracket_tickets_of_source(r.target_id, static_cast<int64_t>(e.source), r.conid, live);
    else view.live_bracket_tickets(r.target_id, r.conid, live);
    if (!live.empty()) return false;
    std::vector<uint64_t>& tickets = lists.tickets;
    for (const mt_position& p : positions)
        if (p.ticket != 0) tickets.push_back(p.ticket);
    view.live_legs(r.target_id, tickets, lists.legs);
    return std::none_of(lists.legs.begin(), lists.legs.end(), [](uint8_t legs) { return legs != 0; });
}

}  // namespace

double round_to_tick(double price, double tick) { return tick > 0 ? std::floor(price / tick + 0.5) * tick : price; }

double tick_tolerance(double tick) { return tick > 0 ? 0.9 * tick : 1e-9; }

void plan_bracket(const mt_event& e, const route& r, const order_key& key, target_qty qty, std::vector<command>& out,
                  bool with_parent, unsized_list* unsized) {
    std::vector<command> legs;
    auto make = [&](order_role role, const char* why) {
        command c;
        c.kind = command_kind::place;
        c.key = leg_of(key, role);
        c.order_type = role == order_role::stop_loss ? otype::stp : otype::lmt;
        c.is_buy = !e.position_is_buy;
        c.posid = position_key(e);
        c.price = e.price;
        c.parent = key.id;
        c.has_parent = with_parent;
        c.why = why;
        return c;
    };
    if (e.stop_loss > 0) {
        legs.push_back(make(order_role::stop_loss, "bracket stop"));
        legs.back().stp = e.stop_loss;
    }
    if (e.take_profit > 0) {
        legs.push_back(make(order_role::take_profit, "bracket target"));
        legs.back().lmt = e.take_profit;
    }
    for (size_t i = 0; i < legs.size(); ++i) {
        legs[i].transmit = !with_parent || i + 1 == legs.size();
        append_sized(out, std::move(legs[i]), qty, unsized);
    }
}

void plan_bracket_update(const mt_event& e, const route& r, const order_key& key, target_qty qty,
                         const state_view& view, std::vector<command>& out, const net_bracket& bracket,
                         const std::vector<mt_position>& positions, unsized_list* unsized) {
    const bool net_mode = !positions.empty();
    // Most sources set no levels: then the legs are asked first, and with none live nothing more is.
    if (net_mode && legs_stay_without_levels(e, r, view, bracket, positions)) return;
    int known_legs = -1;
    order_key anchor = key;
    uint64_t anchor_id = position_key(e);
    protection p{e.stop_loss, e.take_profit, e.position_is_buy, qty};
    if (net_mode) {
        // What the copies hold is asked only where it is needed: for the legs' size, and at an IBKR route for the
        // contract the copies were booked in, when the source holds a filled net at the target in another contract
        // at all (one look-up; reading every position's copy at every target of the event cost a third of the run).
        thread_kept<bracket_lists> kept;
        bracket_lists& lists = *kept;
        std::vector<state_view::entry_copy>& copies = lists.copies;
        // With a level the copies are read anyway: whether the source holds a net elsewhere is then not asked.
        const bool read = bracket.sl > 0 || bracket.tp > 0 ||
                          (r.conid > 0 && (e.source == 0 || view.holds_net_elsewhere(
                                                                r.target_id, static_cast<int64_t>(e.source), r.conid)));
        if (read) read_copies(r, view, positions, copies, lists.copy_tickets);
        // A position whose copy was booked in another contract than the route's is protected there, by legs that
        // work in that contract over what is held in it: the route's net leaves it out, and neither moves nor cancels
        // those legs (moved from here, they would go out in this contract, sized over this contract's copies).
        std::vector<mt_position>& here = lists.here;
        const std::vector<mt_position>* book = &positions;
        net_bracket net = bracket;
        if (std::any_of(copies.begin(), copies.end(),
                        [&r](const state_view::entry_copy& c) { return booked_elsewhere(r, c); })) {
            size_t next = 0, kept = 0;
            for (const mt_position& pos : positions) {
                if (pos.lots > 0 && pos.ticket != 0) {
                    const state_view::entry_copy copy = copies[next++];
                    if (booked_elsewhere(r, copy)) continue;
                    copies[kept++] = copy;
                }
                here.push_back(pos);
            }
            copies.resize(kept);
            book = &here;
            net = form_net_bracket(here);
        }
        if (net.ticket != 0) {
            anchor = {key.target, {net.ticket, order_role::entry}};
            anchor_id = net.ticket;
        }
        // The anchor is most often among the positions whose legs this asks: its legs are not asked again.
        known_legs = cancel_other_legs(e, r, view, out, net, *book, anchor, lists);
        if (!net.valid) return;
        target_qty net_qty = 0;
        // Without a level neither leg is sized: each live one is only cancelled. What the copies hold is then not
        // asked, which reads every position's copy at every target of the event.
        const bool levels = net.sl > 0 || net.tp > 0;
        if (levels && net.lots != 0 && r.qty_per_lot != 0) {
            // The legs cover what the copies hold, not the source's lots scaled as a whole: a leg larger than its
            // position opens one of the other side when it fires. Nothing held on the net side (the copy's entry
            // refused there, say): no legs to keep, and a leg still working would open a position alone.
            if (!read) read_copies(r, view, *book, copies, lists.copy_tickets);
            const int64_t held = copies_held(r, out, *book, copies, lists.planned);
            const int64_t units = net.is_buy ? held : -held;
            if (units <= 0) return cancel_live_legs(view, out, anchor, anchor_id, "nothing held");
            net_qty = as_qty(units);
        }
        p = {net.sl, net.tp, net.is_buy, net_qty};
    } else if (qty && *qty > 0) {
        // The quantity is the position's whole copy: what its legs filled at the target has left it already.
        const int64_t legs_filled = view.filled_of(leg_of(anchor, order_role::stop_loss)) +
                                    view.filled_of(leg_of(anchor, order_role::take_profit));
        p.qty = as_qty(std::max<int64_t>(0, *qty - legs_filled));
    }
    // Neither leg live and neither level set: each leg's step would leave it as it is.
    if (known_legs == 0 && !(p.sl > 0) && !(p.tp > 0)) return;
    leg_step step(e, r, view, out, unsized, anchor, anchor_id, p, known_legs);
    step.run(order_role::stop_loss);
    step.run(order_role::take_profit);
}

}  // namespace routing
