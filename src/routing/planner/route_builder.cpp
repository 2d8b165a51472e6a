#include "src/routing/planner/route_builder.h"

#include <cmath>
#include <cstdlib>

#include "liball/std/fnv1a.h"
#include "src/core/main_log.h"
#include "src/core/thread_kept_vector.h"
#include "src/core/unmapped_symbols.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/mt_targets/mt_target_mode.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/planner/target_in.h"
#include "src/routing/planner/target_qty.h"

namespace routing {

namespace {

// Units of a MetaTrader target per source lot.
constexpr double k_mt_units_per_lot = 10000.0;
// The mapping row's target kinds.
constexpr int32_t k_kind_symbol = 2;

const char* const k_ibkr_to_mt =
    "an IBKR source cannot feed a MetaTrader target yet - it names contracts, and no table maps them to symbols";
const char* const k_no_table = "this connector has no mapping table";
const char* const k_not_in_table = "the symbol is not in this connector's mapping table";
const char* const k_contract_on_mt =
    "the mapping table names an IBKR contract, and this target is a MetaTrader terminal - it trades symbols";
const char* const k_symbol_on_tws = "the mapping table names a symbol, and this target is a TWS - it trades contracts";
const char* const k_basket =
    "the mapping table answers with a basket, and the order path trades one contract per order";
const char* const k_not_in_store = "the contract the mapping table names is not in the contract store";

const char* const k_parent_excluded = "its parent order was never placed at this target";
const char* const k_not_connected = "the target was not connected when this signal arrived";
const char* const k_entries_off = "copying new entries is switched off (Settings)";

// A cancel of a pending order or a close: the event only ends what the target may already hold.
bool withdraws_copy(const mt_event& e) { return e.kind == event_kind::cancel_pending || e.kind == event_kind::close; }

bool armable_version(int version) { return version == 4 || version == 5 || version == 54; }

// What the connectors of one event ask alike, looked up once for all of them: the source's kind and id and the
// event's position key (each a call through the source or the event, asked again for every target of the event
// before), the target list, the mapping table's row for the event in each set and what a TWS target trades through
// it, the session's contract of each contract id and each contract's id and tick (each a lock, most a look-up as
// well). Answers are kept for the one build_routes call only; the contracts they name are held here for as long.
class event_lookups {
public:
    event_lookups(const zorb_globals& globals, const route_inputs& in)
        : e(*in.event),
          kind(in.source->source_kind()),
          ibkr(kind == routed_source::ibkr),
          sid(in.source->mtinstance_hash_signed()),
          pk(position_key(e)),
          withdraws(withdraws_copy(e)),
          announces_fills(ibkr || (kind == routed_source::metatrader && armable_version(in.source->mt_version()))),
          event_contract(in.event_contract.get()),
          targets_(globals.targets()) {}

    const mt_event& e;
    const int kind;
    const bool ibkr;
    const int64_t sid;
    const uint64_t pk;
    const bool withdraws;
    // Sources that announce a market order before its fill: IBKR and the armable MetaTrader terminals.
    const bool announces_fills;
    // The contract map's entry for the event's contract id (route_inputs holds it), or null.
    zorb_contract* const event_contract;

    const zorbex_target* target(int target_id) {
        const auto* t = targets_.find(target_id);
        return t ? t->get() : nullptr;
    }

    // mapping_db::resolve_shared of the set and the event's symbol.
    std::shared_ptr<const mapping::resolved> row(int64_t set) {
        for (const auto& [s, r] : *rows_)
            if (s == set) return r;
        auto r = mapping::db().resolve_shared(set, e.symbol);
        rows_->emplace_back(set, r);
        return r;
    }

    // What a TWS target trades through the set for the event: an IBKR source's contract id (resolve_conid) or the
    // event's symbol (resolve_shared). `found` as the row answers; when found, the reason it cannot be traded (null:
    // it can) or the leg's contract, its units per lot and order default.
    struct tws_leg {
        bool found = false;
        const char* why = nullptr;
        zorb_contract* contract = nullptr;
        double qty_per_lot = 0;
        int64_t order_default_id = 0;
    };
    tws_leg tws(int64_t set) {
        for (const auto& [s, leg] : *tws_)
            if (s == set) return leg;
        tws_leg leg;
        if (ibkr) {
            const mapping::resolved r = mapping::db().resolve_conid(set, e.conid);
            if (r.found) take_leg(r, leg);
        } else if (const auto r = row(set); r && r->found) {
            take_leg(*r, leg);
        }
        tws_->emplace_back(set, leg);
        return leg;
    }

    // The session's contract of a broker's contract id; null for none (or an id out of the map's range).
    zorb_contract* contract(int64_t conid) {
        if (conid <= 0 || conid > INT32_MAX) return nullptr;
        for (const auto& [id, c] : *contracts_)
            if (id == conid) return c.get();
        const auto map = contract_session::contract_map();
        auto c = map ? map->uid_to_contract(static_cast<int32_t>(conid)) : nullptr;
        return contracts_->emplace_back(conid, std::move(c)).second.get();
    }

    // The contract's uidc_and_mintick; nothing for none.
    zorb_contract::id_and_tick traded(const zorb_contract* contract) {
        if (!contract) return {};
        for (const auto& [c, t] : *ticks_)
            if (c == contract) return t;
        const auto t = contract->uidc_and_mintick();
        ticks_->emplace_back(contract, t);
        return t;
    }

    // What the excluded and deferred sets hold of the event's source, read where a route first asks and again after
    // a route added to them. While a source's event is routed, only its own run writes its keys there.
    const source_records& records() {
        if (!records_read_) {
            records_of_source(sid, records_);
            records_read_ = true;
        }
        return records_;
    }
    void records_changed() { records_read_ = false; }

private:
    // A TWS target mapped to one contract: the route takes the leg's contract; a reason text when it cannot. The
    // mapping store keeps its own row ids; the session's map is keyed by the broker's contract id, so a leg is found
    // by the conid of the contract row it names (none when that row is gone).
    void take_leg(const mapping::resolved& row, tws_leg& leg) {
        leg.found = true;
        if (row.target_kind == k_kind_symbol) leg.why = k_symbol_on_tws;
        else if (row.legs.size() != 1) leg.why = k_basket;
        else if (!(leg.contract = contract(row.legs.front().contract.conid))) leg.why = k_not_in_store;
        if (leg.why) return;
        leg.qty_per_lot = row.conv_fac;
        leg.order_default_id =
            row.legs.front().order_default_id != 0 ? row.legs.front().order_default_id : row.order_default_id;
    }

    target_finder targets_;
    source_records records_;
    bool records_read_ = false;
    // The answers' lists are the thread's own, lent for the call (made anew, each cost every event an allocation).
    thread_kept_vector<std::pair<int64_t, std::shared_ptr<const mapping::resolved>>, struct lookup_rows> rows_;
    thread_kept_vector<std::pair<int64_t, tws_leg>, struct lookup_legs> tws_;
    thread_kept_vector<std::pair<int64_t, std::shared_ptr<zorb_contract>>, struct lookup_contracts> contracts_;
    thread_kept_vector<std::pair<const zorb_contract*, zorb_contract::id_and_tick>, struct lookup_ticks> ticks_;
};

// The route takes what the TWS target trades through the set: its contract, units per lot and order default; the
// reason text when it cannot.
const char* take_mapped_contract(const event_lookups::tws_leg& leg, zorb_contract*& contract, double& qty_per_lot,
                                 int64_t& order_default_id) {
    if (leg.why) return leg.why;
    contract = leg.contract;
    qty_per_lot = leg.qty_per_lot;
    order_default_id = leg.order_default_id;
    return nullptr;
}

std::shared_ptr<qv_log> log_of(const routed_source& source) {
    auto log = source.logger();
    return log ? log : core::main_log();
}

void refuse(const zorb_globals& globals, const route_inputs& in, int target_id, const char* why) {
    const mt_event& e = *in.event;
    zorbex_log::printa(log_of(*in.source), 2, "build_route", false, "[ROUTE] target %s %s: NOT copied - %s",
                       globals.target_tag(target_id), e.symbol, why);
    const std::string name = in.source->display_name();
    if (ignore_note(in.source->mtinstance_hash_signed(), name.c_str(), static_cast<long long>(e.ticket),
                    e.symbol.c_str(), symbol_unmapped, target_id, nullptr))
        unmapped_symbol_note(e.symbol);
}

// Whether the order book holds the copy's entry at the target, under which contract id and, at a MetaTrader target,
// in which symbol: asked of the view, which answers it as it answers the entry's other questions.
bool booked_entry(const state_view& view, int target_id, uint64_t k, int64_t& conid, std::string& traded_symbol) {
    return view.booked_in({target_id, ticket_id{k, order_role::entry}}, conid, traded_symbol);
}

// Whether the target still works for the event's copy or holds it: its entry is live, or the position holds a net.
bool copy_still_held(const state_view& view, int target_id, uint64_t k) {
    const order_key entry{target_id, ticket_id{k, order_role::entry}};
    return view.is_live(entry) || view.net_filled(target_id, k) != 0;
}

// Sizes an event on a copy the target holds at the rate the copy's entry was placed at, the size factor of that
// time included: a multiplier or conversion factor changed since is meant for new entries, and at the new one a
// partial close or a stop moved would be sized past what the copy holds. A fixed size the mapping names now stays
// fixed. Where the mapping no longer points (`elsewhere`: a row repointed to another contract or symbol) and the
// booking does not tell the rate, nothing new is opened, and what follows the position (a partial close, its
// protection) takes its share of what the copy holds - as the source's lots are of its position - when the event
// tells the position's lots; else, and in the instrument the mapping still names, the mapping's factor, a close
// capped at what is held. An IBKR source keeps the mapping's factor: the entry of its copy is resized by each
// execution, so its booked sizes give no rate.
void size_as_booked(const zorb_globals& globals, const route_inputs& in, route& r, bool elsewhere) {
    const mt_event& e = *in.event;
    if (e.qty_in_contracts || !(r.qty_per_lot > 0) || in.source->source_kind() == routed_source::ibkr) return;
    const uint64_t k = position_key(e);
    order_row row;
    // A copy of one unit may have been rounded up to it: its rate is not known.
    if (registry().find(r.target_id, static_cast<int64_t>(k), "entry", row) && row.source_size > 0 && row.osize >= 2 &&
        std::isfinite(row.osize / row.source_size)) {
        r.qty_per_lot = row.osize / row.source_size;
        r.size_factor = 1.0;
        return;
    }
    if (!elsewhere) return;
    const bool partial_close = e.kind == event_kind::modify_position && e.entry != 0;
    const bool opens = e.kind == event_kind::open || e.kind == event_kind::modify_pending ||
                       e.kind == event_kind::position_switch ||
                       (e.kind == event_kind::modify_position && !partial_close);
    if (opens) {
        r.qty_per_lot = 0;
        zorbex_log::printa(log_of(*in.source), 2, "build_route", false,
                           "[ROUTE] target %s %s: the rate the copy was placed at is not booked - the %s opens nothing",
                           globals.target_tag(r.target_id), e.symbol, event_kind_name(e.kind));
        return;
    }
    const double position = e.position_lots + (partial_close ? e.lots : 0);
    const int held = in.view->net_filled(r.target_id, k);
    if (position > 0 && std::isfinite(position) && held != 0) {
        r.qty_per_lot = std::abs(static_cast<double>(held)) / position;
        r.size_factor = 1.0;
    }
}

// An order the target holds none of that still opens nothing new there: one attached to an order the target holds
// (a child follows its parent, whatever its side), or an IBKR source's own order - it exits and protects with
// orders of their own - on the opposite side of what its copies hold at the target in the contract, at most that
// once sized.
bool follows_up_held(const route_inputs& in, const event_lookups& look, const route& r) {
    const mt_event& e = *in.event;
    if (e.parent_ticket != 0 && e.parent_ticket != e.ticket)
        return in.view->exists({r.target_id, ticket_id{e.parent_ticket, order_role::entry}});
    if (!look.ibkr) return false;
    const int net =
        in.view->net_filled_by_source(r.target_id, static_cast<int64_t>(in.source->mtinstance_hash()), r.conid);
    if (net == 0 || (net < 0) != e.is_buy) return false;
    const target_qty qty = scaled_qty(e.lots, r.qty_per_lot, r.size_factor);
    return qty && *qty <= std::abs(net);
}

// Whether the view holds a row for the copy's entry at the route's target: asked where a route first needs it, and
// not again (asked up to four times a route, the view's answer for a key stays that of the event).
class entry_row {
public:
    entry_row(const state_view& view, const order_key& key) : view_(view), key_(key) {}

    bool exists() {
        if (!asked_) {
            exists_ = view_.exists(key_);
            asked_ = true;
        }
        return exists_;
    }

private:
    const state_view& view_;
    const order_key key_;
    bool asked_ = false;
    bool exists_ = false;
};

// Admission: whether a new entry may be placed at the target, and which positions and pending orders the route
// leaves out there.
void admit(const route_inputs& in, route& r, entry_row& entry_booked, event_lookups& look) {
    const mt_event& e = *in.event;
    const routed_source& src = *in.source;
    const int64_t sid = look.sid;
    const uint64_t k = look.pk;
    // Asked for every route; needed only by the rare exclusions below.
    const auto name = [&src] { return src.display_name(); };
    const bool entry_kind = e.kind == event_kind::open || e.kind == event_kind::modify_pending;
    const bool new_entry = entry_kind && !entry_booked.exists() && !follows_up_held(in, look, r);

    if (k != 0 && !look.records().excluded_contains(r.target_id, k)) {
        const char* why = nullptr;
        ignore_reason reason = ignore_none;
        if (e.parent_ticket != 0 && look.records().excluded_contains(r.target_id, e.parent_ticket)) {
            why = k_parent_excluded;
        } else if (new_entry && look.kind == routed_source::signal_api &&
                   !target_can_place_orders(r.target_id)) {
            why = k_not_connected;
            reason = target_not_connected;
        } else if (new_entry && !in.house.copy_new_entries) {
            why = k_entries_off;
            reason = entries_off;
        }
        if (why) {
            excluded_add(r.target_id, sid, k, name().c_str(), e.symbol.c_str(), why);
            look.records_changed();
            if (reason != ignore_none)
                ignore_note(sid, name().c_str(), static_cast<long long>(e.ticket), e.symbol.c_str(), reason,
                            r.target_id, why);
        }
    }
    // The route's lists start empty: a source with nothing excluded or deferred, as most are, is not searched.
    if (const source_records& rec = look.records(); !rec.excluded.empty()) rec.excluded_of(r.target_id, r.excluded);

    if (k != 0 && r.positions_only && e.kind == event_kind::modify_pending && !entry_booked.exists()) {
        deferred_add(r.target_id, sid, k, name().c_str(), e.symbol.c_str());
        look.records_changed();
    }
    if (const source_records& rec = look.records(); !rec.deferred.empty()) rec.deferred_of(r.target_id, r.deferred);
}

}  // namespace

int64_t mt_symbol_conid(const std::string& symbol) {
    uint32_t h = fnv1a_32(symbol) & 0x7fffffffu;
    if (h == 0) h = 1;
    return -static_cast<int64_t>(h);
}

std::string booked_mt_symbol(int64_t conid, std::initializer_list<std::string> candidates) {
    for (const std::string& s : candidates)
        if (!s.empty() && mt_symbol_conid(s) == conid) return s;
    return {};
}

std::string booked_mt_symbol(const zorbex_route& connector, const std::string& source_symbol, int64_t conid,
                             const std::string& traded_symbol) {
    if (!traded_symbol.empty() && mt_symbol_conid(traded_symbol) == conid) return traded_symbol;
    std::string mapped;
    if (connector.mapping_set_id != 0)
        if (const auto row = mapping::db().resolve_shared(connector.mapping_set_id, source_symbol);
            row && row->found && row->target_kind == k_kind_symbol)
            mapped = row->target_symbol;
    return booked_mt_symbol(conid, {source_symbol, mapped});
}

namespace {

// Builds the route of one connector into out, a route as made new.
route_verdict build_one(const zorb_globals& globals, const route_inputs& in, const zorbex_route& connector,
                        event_lookups& look, route& out) {
    const mt_event& e = *in.event;
    const routed_source& src = *in.source;
    out.target_id = connector.target_id;
    // Held by the route inputs or by the look-ups, for the whole build_routes call.
    zorb_contract* contract = look.event_contract;

    const zorbex_target* target = look.target(connector.target_id);
    const bool mt_target = target && target->kind == zorbex_target::mt_target;
    const bool ibkr = look.ibkr;
    const int64_t set = connector.mapping_set_id;
    bool mapped = false;

    const char* why = nullptr;
    if (ibkr && !mt_target) {
        // Contract to contract: a set may map the source's contract; without one the source's own is traded.
        if (set != 0) {
            const event_lookups::tws_leg leg = look.tws(set);
            if (leg.found) {
                why = take_mapped_contract(leg, contract, out.qty_per_lot, out.order_default_id);
                mapped = !why;
            }
        }
    } else if (mt_target && ibkr) {
        why = k_ibkr_to_mt;
    } else if (!mt_target) {
        const event_lookups::tws_leg leg = set != 0 ? look.tws(set) : event_lookups::tws_leg{};
        if (set == 0) why = k_no_table;
        else if (!leg.found) why = k_not_in_table;
        else why = take_mapped_contract(leg, contract, out.qty_per_lot, out.order_default_id);
    } else {
        static const mapping::resolved none;
        const auto held = set != 0 ? look.row(set) : nullptr;
        const mapping::resolved& row = held ? *held : none;
        if (!row.found) {
            // A MetaTrader target without a mapping for the symbol trades the symbol itself.
            out.symbol = e.symbol;
            out.qty_per_lot = k_mt_units_per_lot;
        } else if (row.target_kind != k_kind_symbol) {
            why = k_contract_on_mt;
        } else {
            out.symbol = row.target_symbol;
            out.qty_per_lot = row.conv_fac * k_mt_units_per_lot;
        }
    }

    // A cancel or close of a copy the target already holds goes out in what that copy was placed with, even when
    // the mapping no longer answers (or answers with another instrument): refusing it would leave the copy working
    // at the broker, a copy the source no longer has. Whatever else the source does with a copy the target still
    // holds or works for (a partial close, an add, its protection, a change of its pending order) goes there too
    // when the mapping now names another instrument: the position lives where its entry was placed, and its close,
    // sized over all its fills, goes out there. Either way it is sized at the rate the copy was placed at. A new
    // position takes what the mapping names now, at the connector's size factor now.
    int64_t held_conid = 0;
    // The symbol a MetaTrader copy was placed in, when its booking names it.
    std::string held_symbol;
    zorb_contract::id_and_tick traded = look.traded(contract);
    const int64_t route_conid = mt_target ? mt_symbol_conid(out.symbol) : traded.uidc;
    const bool withdraws = look.withdraws;
    entry_row entry_booked(*in.view, {connector.target_id, ticket_id{look.pk, order_role::entry}});
    // Asked once booked_entry has read the booked contract id.
    const auto moved = [&] { return held_conid != 0 && held_conid != route_conid; };
    const bool from_booking =
        withdraws ? booked_entry(*in.view, connector.target_id, look.pk, held_conid, held_symbol) && (why || moved())
                  : !why && entry_booked.exists() &&
                        booked_entry(*in.view, connector.target_id, look.pk, held_conid, held_symbol) && moved() &&
                        copy_still_held(*in.view, connector.target_id, look.pk);
    // Anything else the source does with a copy the target holds or works for, in the instrument the mapping names.
    const bool follows_held = !withdraws && !from_booking && !why && entry_booked.exists() &&
                              copy_still_held(*in.view, connector.target_id, look.pk);
    if (from_booking) {
        // An event that names no contract (an IBKR withdrawal by perm id) is expected to; anything else is worth
        // a warning.
        if (why || route_conid != 0)
            zorbex_log::printa(log_of(src), 2, "build_route", false,
                               "[ROUTE] target %s %s: %s - the %s goes out in what the copy was placed with (conId "
                               "%lld)",
                               globals.target_tag(connector.target_id), e.symbol,
                               why ? why : "the mapping now names another instrument", event_kind_name(e.kind),
                               static_cast<long long>(held_conid));
        out.symbol = mt_target ? booked_mt_symbol(held_conid, {held_symbol, e.symbol, out.symbol}) : std::string();
        // Anything but a withdrawal is priced as ever, in the copy's own contract when the store has it, and sized at
        // the rate the copy was placed at (below).
        contract = !withdraws && !mt_target ? look.contract(held_conid) : nullptr;
        traded = look.traded(contract);
    } else if (why) {
        refuse(globals, in, connector.target_id, why);
        return route_verdict::refused;
    }

    out.size_factor = src.route_size_factor(connector);
    out.ignore_sltp = three_state_on(connector.ignore_sltp, in.house.ignore_sltp);
    out.positions_only = three_state_on(connector.positions_only, in.house.positions_only);

    // Phase gate: a source that announces a market order before its fill lets a positions-only connector wait for
    // the fill; for the others positions only cannot apply.
    if (out.positions_only && look.announces_fills) {
        if (e.ib_mkt_phase == 1) return route_verdict::skipped;
    } else {
        out.positions_only = false;
        if (e.ib_mkt_phase == 2) return route_verdict::skipped;
    }
    if (out.ignore_sltp && ibkr && e.parent_ticket != 0) return route_verdict::skipped;

    if (ibkr && !mapped) out.qty_per_lot = 1.0;
    if (e.qty_in_contracts) out.qty_per_lot = mt_target ? k_mt_units_per_lot : 1.0;

    if (contract) {
        out.min_tick = traded.mintick;
        out.conid = traded.uidc;
    }
    out.park_pct = in.park_pct;
    if (mt_target) {
        out.min_tick = 0;
        out.conid = mt_symbol_conid(out.symbol);
        out.no_book = mt_target_mode(connector.target_id) != 2;
    }
    if (from_booking) {
        out.conid = held_conid;
        // Only this copy is withdrawn: the book's other positions are not sized or protected through this route.
        if (withdraws) {
            out.qty_per_lot = 0;
            out.no_book = true;
        } else {
            size_as_booked(globals, in, out, true);
        }
    } else if (follows_held) {
        size_as_booked(globals, in, out, false);
    }

    admit(in, out, entry_booked, look);
    return route_verdict::built;
}

}  // namespace

route_verdict build_route(const zorb_globals& globals, const route_inputs& in, const zorbex_route& connector,
                          route& out) {
    out = route{};
    event_lookups look(globals, in);
    return build_one(globals, in, connector, look, out);
}

void build_routes(const zorb_globals& globals, const route_inputs& in, const std::vector<zorbex_route>& connectors,
                  std::vector<route>& routes) {
    routes.clear();
    routes.reserve(connectors.size());
    event_lookups look(globals, in);
    // Each route is made in its place in the list and taken back out when it is not built: made aside, it was
    // moved into the list and destroyed there, text by text.
    for (const auto& c : connectors)
        if (build_one(globals, in, c, look, routes.emplace_back()) != route_verdict::built) routes.pop_back();
}

}  // namespace routing
