#include "src/routing/run/wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <set>
#include <string_view>

#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/core/evlog.h"
#include "src/core/evlog_batch.h"
#include "src/core/thread_kept_vector.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/links/house_settings.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/links/run_links.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/loadtest/loadtest_tally.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/planner/flatten.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/planner/route_planner.h"
#include "src/routing/planner/routes_for_symbol.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/app_state_view.h"
#include "src/routing/run/executor.h"
#include "src/routing/run/executor_slot.h"
#include "src/routing/run/position_book.h"
#include "src/routing/run/send_service.h"
#include "src/routing/run/source_reported_flat.h"

namespace routing {

namespace {

const char* const k_fn = "routing_run_event";

bool armable_version(int version) { return version == 4 || version == 5 || version == 54; }

bool kind_armed(int kind, const house_settings& house) {
    if (const int forced = test_arm(kind); forced >= 0) return forced != 0;
    switch (static_cast<event_kind>(kind)) {
        case event_kind::open:
        case event_kind::modify_pending:
        case event_kind::cancel_pending:
        case event_kind::modify_bracket:
        case event_kind::modify_position:
        case event_kind::close: return true;
        case event_kind::position_switch: return house.copy_reversal;
        default: return false;
    }
}

const char* run_name(bool armed) { return armed ? "ROUTE" : "SHADOW"; }

// Whether an IBKR source's order is on the opposite side of what its copies hold at some target in the contract
// they trade for it: the source's own, or the one a set of its connectors maps that contract to.
bool ibkr_net_against(const routed_source& s, const mt_event& e, int64_t raw) {
    const order_registry& book = registry();
    if (book.source_net_against(raw, e.conid, e.is_buy)) return true;
    const zorb_globals* globals = run_globals();
    if (!globals || e.conid <= 0) return false;
    const int64_t sid = s.mtinstance_hash_signed();
    const auto connectors = globals->routes();
    for (const zorbex_route& c : connectors) {
        if (c.source_uid != sid || c.mapping_set_id == 0) continue;
        const mapping::resolved row = mapping::db().resolve_conid(c.mapping_set_id, e.conid);
        if (row.found && row.legs.size() == 1 &&
            book.source_net_against(raw, row.legs.front().contract.conid, e.is_buy))
            return true;
    }
    return false;
}

// Whether the event follows up on what the copier holds of the source (its raw instance hash), which the
// performance filter never judges as a new entry: a copy of its order is booked (under the ticket, or under the
// position key - a netting deal names its own ticket), or of the order it is attached to; or it is an IBKR
// source's own order - it exits and protects with orders of their own - on the opposite side of what its copies
// hold in the contract at some target. Its quantity is not weighed here: the nets are in each target's units. Only
// an open or a pending order can be a new entry; any other event follows up by its kind.
bool follows_up_copies(const routed_source& s, const mt_event& e, int64_t raw, uint64_t key) {
    if (e.kind != event_kind::open && e.kind != event_kind::modify_pending) return true;
    const order_registry& book = registry();
    if (book.knows_source_order(raw, static_cast<int64_t>(e.ticket)) ||
        book.knows_source_order(raw, static_cast<int64_t>(key)))
        return true;
    if (e.parent_ticket != 0 && e.parent_ticket != e.ticket)
        return book.knows_source_order(raw, static_cast<int64_t>(e.parent_ticket));
    return s.source_kind() == routed_source::ibkr && ibkr_net_against(s, e, raw);
}

// A cancel that leaves fills at the source, under the order's key: an order that filled in part (a netting order's
// fills stay in the position it opened, an IBKR order's in its own), or one found gone by a reconcile, which may have
// filled there (what it filled is not known, below 0). Its book entry and exclusions stay, and the symbol is not flat
// by it.
bool keeps_its_fills(const mt_event& e) { return e.kind == event_kind::cancel_pending && e.order_filled != 0; }

// A netting source reports the cancel of an order without what the order filled. Its deals put that in the book,
// under the order's key: the event takes it as what the source keeps (out), so that the copy keeps as much. False
// when the event is left as it is (the book holds nothing under the key, or the event tells what it filled).
bool with_netting_fills(const position_book& book, const mt_event& e, mt_event& out) {
    if (e.kind != event_kind::cancel_pending || e.mode != account_mode::netting || e.order_filled != 0) return false;
    const uint64_t key = position_key(e);
    if (key == 0) return false;
    thread_kept_vector<position_book::entry, struct book_entries> kept;
    std::vector<position_book::entry>& held = *kept;
    book.get(position_book::text(e.symbol), held);
    const auto it =
        std::find_if(held.begin(), held.end(), [&](const position_book::entry& p) { return p.first == key; });
    if (it == held.end() || !(it->second.lots > 0)) return false;
    out = e;
    out.order_filled = it->second.lots;
    return true;
}

// The book operation the event's kind asks for (unless it is an IBKR market order announced before its fill).
// lots_after: the source reports a position's volume after its change (a Signal API client's partial close).
void update_book(position_book& book, const mt_event& e, uint64_t key, bool lots_after) {
    const position_book::text symbol(e.symbol);
    if (keeps_its_fills(e)) return;
    switch (e.kind) {
        case event_kind::cancel_pending:
        case event_kind::close: book.remove(symbol, key); return;
        case event_kind::close_by:
            book.remove(symbol, key);
            book.remove(symbol, e.position_id_by);
            return;
        default: break;
    }
    if (e.kind == event_kind::position_switch) book.remove(symbol, e.position_id_prev);
    if (e.ib_mkt_phase == 1) return;
    if (e.kind == event_kind::modify_position) {
        // A netting deal and a Signal API client report the position's volume after it, a MetaTrader hedging deal
        // the volume before the change.
        double size = e.position_lots;
        if (e.mode != account_mode::netting && !lots_after) {
            if (e.entry == 0) size = e.position_lots + e.lots;
            else if (e.position_lots > e.lots) size = e.position_lots - e.lots;
        }
        book.keep_bracket(symbol, key, e.position_is_buy, size);
        return;
    }
    // A MetaTrader 4 market order is its position: its lots are the position's (a pending order that filled comes
    // as a modification of it).
    const bool lots_held = e.kind == event_kind::open || (e.mode == account_mode::mt4 && e.mt_type == otype::mkt);
    const double size = e.position_lots > 0 ? e.position_lots : lots_held ? e.lots : e.position_lots;
    if (size > 0) book.update(symbol, key, e.position_is_buy, size, e.stop_loss, e.take_profit);
    else book.keep_size(symbol, key, e.position_is_buy, e.stop_loss, e.take_profit);
}

// A netting deal that names an order other than its position is a pending order that filled into the position,
// adding to it, reducing, closing or reversing it: the order's copy at each target counts to that position from now
// on, so that its closes take what it filled.
void move_copies_into_position(const mt_event& e, uint64_t key, const std::vector<route>& routes) {
    const bool into =
        e.kind == event_kind::modify_position || e.kind == event_kind::close || e.kind == event_kind::position_switch;
    if (e.mode != account_mode::netting || !into || e.ticket == 0 || e.ticket == key) return;
    for (const route& r : routes)
        registry().move_to_position(r.target_id, static_cast<int64_t>(e.source), static_cast<int64_t>(e.ticket),
                                    role_word(order_role::entry), static_cast<int64_t>(key));
}

// Replaces out with the source's positions on the symbol, as the book holds them. The book's list is the thread's
// own, lent for the call, as the caller's may be: made anew, each took a heap block at every event.
void book_positions(position_book& book, const std::string& symbol, std::vector<mt_position>& out) {
    thread_kept_vector<position_book::entry, struct book_entries> kept;
    std::vector<position_book::entry>& held = *kept;
    book.get(position_book::text(symbol), held);
    out.clear();
    out.reserve(held.size());
    for (const auto& [k, p] : held) out.push_back(mt_position{k, p.is_buy, p.lots, p.sl, p.tp});
}

// Exclusions and deferrals the event ends.
void clear_records(long long sid, const mt_event& e, uint64_t key, const std::vector<route>& routes) {
    if (e.kind != event_kind::modify_pending)
        for (const route& r : routes)
            if (std::find(r.deferred.begin(), r.deferred.end(), key) != r.deferred.end())
                deferred_remove(r.target_id, sid, key);
    switch (e.kind) {
        case event_kind::cancel_pending:
        case event_kind::close:
            if (!keeps_its_fills(e)) excluded_remove_position(sid, key);
            deferred_remove_ticket(sid, key);
            break;
        case event_kind::position_switch: excluded_remove_position(sid, e.position_id_prev); break;
        case event_kind::close_by:
            excluded_remove_position(sid, key);
            excluded_remove_position(sid, e.position_id_by);
            break;
        default: break;
    }
}

// Every command takes the order default and, when it names none, the contract and the symbol of the first route of
// its target.
void correct_from_routes(std::vector<command>& commands, const std::vector<route>& routes) {
    // A target's commands follow one another: its route is looked up again only when the target changes. The routes'
    // targets ascend, each once, as a rule, and the plan's commands come route by route: the next target's route is
    // then the next route, and the first of its target.
    const bool ascending =
        std::adjacent_find(routes.begin(), routes.end(),
                           [](const route& a, const route& b) { return a.target_id >= b.target_id; }) == routes.end();
    auto r = routes.end();
    for (command& c : commands) {
        const int target = c.key.target;
        if (r == routes.end() || r->target_id != target) {
            const bool next = ascending && r != routes.end() && r + 1 != routes.end() && (r + 1)->target_id == target;
            r = next ? r + 1
                     : std::find_if(routes.begin(), routes.end(), [&](const route& x) { return x.target_id == target; });
        }
        if (r == routes.end()) continue;
        // A flatten's close of a copy held in another contract than the route's names that one.
        if (c.conid == 0) c.conid = r->conid;
        c.order_default_id = r->order_default_id;
        if (c.symbol.empty()) c.symbol = r->symbol;
    }
}

// The targets of the commands, each once, in the order they first come. The routes' targets ascend, and so do the
// commands' until a flatten's come after them: while the list ascends, a target above its last one is new without
// a search.
std::vector<int> targets_of(const std::vector<command>& commands) {
    std::vector<int> ids;
    ids.reserve(commands.size());
    bool ascending = true;
    for (const command& c : commands) {
        const int t = c.key.target;
        if (ids.empty() || (ascending && t > ids.back())) {
            ids.push_back(t);
        } else if (t != ids.back() && std::find(ids.begin(), ids.end(), t) == ids.end()) {
            ascending = false;
            ids.push_back(t);
        }
    }
    return ids;
}

// One line per target whose quantities could not be sized, with what they were made of.
void log_unsized(const routed_source& s, const mt_event& e, bool armed, const unsized_list& unsized,
                 const std::vector<route>& routes, const zorb_globals* globals) {
    std::set<int> said;
    for (const unsized_order& u : unsized) {
        if (!said.insert(u.key.target).second) continue;
        const auto r =
            std::find_if(routes.begin(), routes.end(), [&](const route& x) { return x.target_id == u.key.target; });
        const int left_out = static_cast<int>(std::count_if(
            unsized.begin(), unsized.end(), [&](const unsized_order& x) { return x.key.target == u.key.target; }));
        zorbex_log::printa(s.logger(), 2, k_fn, false,
                           "[%s] %s %s target=%s: %d command(s) NOT planned - %g lot(s) (position %g) x %g per lot x "
                           "factor %g is no order size",
                           run_name(armed), event_kind_name(e.kind), e.symbol,
                           globals ? globals->target_tag(u.key.target) : qv_mfc_str(std::to_string(u.key.target)),
                           left_out, e.lots, e.position_lots, r != routes.end() ? r->qty_per_lot : 0.0,
                           r != routes.end() ? r->size_factor : 0.0);
    }
}

// The source's log name as a trail line's source: moved out of the copy log_name() answers, not copied once more.
std::string trail_source(const routed_source& s) { return std::move(s.log_name().str()); }

// The trail's lines of a run are made by the log thread from copies of their values: formatting them here cost the
// run about a fifth of its time before its orders went out.
void write_trail_ingest(const routed_source& s, const mt_event& e, bool armed, int mt_ordertype) {
    evlog::emit_later(
        evlog::INGEST, evlog::ctx{trail_source(s), 0, e.ticket, e.position_id}, k_fn,
        [kind = event_kind_name(e.kind), armed, symbol = e.symbol, buy = e.is_buy, posbuy = e.position_is_buy,
         lots = e.lots, poslots = e.position_lots, sl = e.stop_loss, tp = e.take_profit, type = mt_type_name(e.mt_type),
         mt_ordertype, price = e.price, stoplimit = e.stop_limit_price, pk = pkind_name(e.pkind),
         has_spos = e.has_src_position, spos = e.src_position] {
            return fmt::format("{} armed={} sym={} buy={} posbuy={} lots={:.2f} poslots={:.2f} sl={:.5f} tp={:.5f} "
                               "type={} ot={} price={:.5f} stoplimit={:.5f} pk={} spos={}",
                               kind, armed ? 1 : 0, symbol, buy ? 1 : 0, posbuy ? 1 : 0, lots, poslots, sl, tp, type,
                               mt_ordertype, price, stoplimit, pk, has_spos ? fmt::format("{:f}", spos) : "-");
        });
}

// What the trail and the source log print of an event's commands, copied from them in one piece for the log thread,
// which makes the lines (a line each of its own cost the run an allocation per command, and the log's lines a move
// of every command). The trail's lines are the group's.
class planned_lines final : public evlog::line_group {
public:
    explicit planned_lines(const std::vector<command>& commands) {
        lines_.reserve(commands.size());
        // A reason is a text of the program, so the line holds it where it stands.
        for (const command& c : commands)
            lines_.push_back(line{c.kind, c.key.target, c.is_buy, c.transmit, c.has_parent, c.order_type, c.key.id,
                                  c.parent, c.qty, c.lmt, c.stp, c.posid, c.why});
    }
    size_t size() const override { return lines_.size(); }
    void make(size_t i, evlog::ctx& c, std::string& text) const override {
        const line& l = lines_[i];
        c.target = l.target;
        c.ticket = l.id.ticket;
        c.posid = l.posid;
        fmt::format_to(std::back_inserter(text), "{} {} {} qty={} lmt={:.5f} stp={:.5f} transmit={} parent={} why={}",
                       command_kind_name(l.kind), l.buy ? "BUY" : "SELL", l.id.str(), l.qty, l.lmt, l.stp,
                       l.transmit ? 1 : 0, l.has_parent ? l.parent.ticket : 0, l.why);
    }
    // The source log's line of command i, in the run `run` ("ROUTE" or "SHADOW").
    std::string log_line(size_t i, const char* run) const {
        const line& l = lines_[i];
        const char* type = l.order_type == otype::mkt   ? "MKT"
                           : l.order_type == otype::lmt ? "LMT"
                           : l.order_type == otype::stp ? "STP"
                                                        : "?";
        return zorbex_log::printa(nullptr, 3, k_fn, false,
                                  "[%s]   %s target=%d %s %s qty=%d lmt=%.5f stp=%.5f transmit=%d parent=%s (%s: %s)",
                                  run, command_kind_name(l.kind), l.target, l.buy ? "BUY" : "SELL", type, l.qty, l.lmt,
                                  l.stp, l.transmit ? 1 : 0, l.has_parent ? l.parent.str() : std::string("-"),
                                  l.id.str(), l.why)
            .str();
    }

private:
    struct line {
        command_kind kind;
        int32_t target;
        bool buy;
        bool transmit;
        bool has_parent;
        int32_t order_type;
        ticket_id id;
        ticket_id parent;
        int32_t qty;
        double lmt;
        double stp;
        uint64_t posid;
        const char* why;
    };
    std::vector<line> lines_;
};

// Info lines: made only when the source's log writes them.
bool logs_info(const std::shared_ptr<qv_log>& log) { return log && log->log_level() >= 3; }

void trail_commands(const routed_source& s, const std::shared_ptr<const planned_lines>& planned) {
    if (!planned || !evlog::enabled()) return;
    evlog::emit_group(evlog::PLAN, evlog::ctx{trail_source(s)}, k_fn, planned);
}

// The source log's lines of the plan: made by the log thread from the event's planned lines (null: no command), so
// that a line per command of every target holds up neither a copy nor the next event.
void log_commands(const routed_source& s, const mt_event& e, bool armed, uint64_t key, size_t routes,
                  std::shared_ptr<const planned_lines> planned) {
    const auto log = s.logger();
    if (!logs_info(log)) return;
    log->loga_later(3, k_fn,
                    [run = run_name(armed), kind = event_kind_name(e.kind), symbol = e.symbol, key, routes,
                     planned = std::move(planned)](std::vector<std::string>& out) {
                        const size_t count = planned ? planned->size() : 0;
                        out.push_back(zorbex_log::printa(nullptr, 3, k_fn, false,
                                                         "[%s] %s %s pos=%llu -> %d command(s) over %d route(s)", run,
                                                         kind, symbol, static_cast<unsigned long long>(key),
                                                         static_cast<int>(count), static_cast<int>(routes))
                                          .str());
                        for (size_t i = 0; i < count; ++i) out.push_back(planned->log_line(i, run));
                    });
}

// The commands move into the executor's queues (left moved from).
void submit(routed_source& s, std::vector<command>&& commands, const std::vector<zorbex_route>& connectors,
            const mt_event& e) {
    const auto exec = routing_exec(s);
    // The pool runs before the commands are queued, so that submit's own wakes reach their send threads (a drain
    // afterwards would wake them all a second time, for one more pass over every lane).
    exec->size_pool();
    exec->submit(std::move(commands), connectors, qv_mfc_str(e.symbol), e.conid);
}

// An unarmed run sends only the stop-loss and take-profit corrections of an armable source.
void submit_shadow(routed_source& s, const std::vector<command>& commands, const std::vector<zorbex_route>& connectors,
                   const mt_event& e) {
    std::vector<command> brackets;
    for (const command& c : commands)
        if ((c.kind == command_kind::modify || c.kind == command_kind::cancel) &&
            protective(c.key.id.role))
            brackets.push_back(c);
    if (brackets.empty() || !routing_source_armable(s) || test_arm(static_cast<int>(event_kind::modify_bracket)) == 0)
        return;
    zorbex_log::printa(s.logger(), 3, k_fn, false,
                       "[ROUTE] bracket reconcile: %d command(s) on a %s the old path keeps",
                       static_cast<int>(brackets.size()), event_kind_name(e.kind));
    submit(s, std::move(brackets), connectors, e);
}

bool run(routed_source& s, const mt_event& e, int mt_ordertype, std::vector<command>* out) {
    const int64_t started_cpu = loadtest_thread_cpu_us();
    const int64_t started_us = started_cpu > 0 ? loadtest_now_us() : 0;
    // The event's trail lines (its arrival, a line per command and per queued command) go to the log thread in one
    // piece; the executor hands them on before it wakes a send thread.
    evlog::batch trail;
    const house_settings house = read_house_settings();
    const int kind = static_cast<int>(e.kind);
    const bool armed = routing_source_armable(s) && kind_armed(kind, house);
    loadtest_event(kind, armed);
    if (evlog::enabled()) write_trail_ingest(s, e, armed, mt_ordertype);

    const auto log = s.logger();
    const uint64_t key = position_key(e);
    if (key == 0) {
        loadtest_event_result(kind, false, 0, 0);
        zorbex_log::printa(log, 2, k_fn, false,
                           "[%s] %s: no ticket and no position id - the new path cannot identify this event; the old "
                           "path keeps it",
                           run_name(armed), event_kind_name(e.kind));
        return false;
    }

    const long long sid = s.mtinstance_hash_signed();
    const auto raw = static_cast<int64_t>(s.mtinstance_hash());
    const qv_mfc_str fingerprint = s.fingerprint_short();
    const char* unit = s.source_kind() == routed_source::ibkr ? "contracts" : "lots";
    const auto ticket = static_cast<long long>(e.ticket);

    filter_answer answer;
    const bool known = follows_up_copies(s, e, raw, key);
    if (perf_filter_drops_event(sid, fingerprint.c_str(), e, known, answer)) {
        loadtest_event_result(kind, false, 0, 0);
        ignore_note(sid, s.display_name().c_str(), ticket, e.symbol.c_str(), perf_filter, 0, answer.reason.c_str());
        perf_record(sid, fingerprint.c_str(), e, unit, perf_verdict::filtered, perf_filter, {});
        if (evlog::enabled())
            evlog::emit(evlog::PLAN, evlog::ctx{trail_source(s), 0, e.ticket, e.position_id}, k_fn,
                       fmt::format("FILTERED {} {} - {}", event_kind_name(e.kind), e.symbol, answer.reason));
        const char* verdict = answer.verdict == 1 ? "allowed" : answer.verdict == 2 ? "blocked" : "unrated";
        zorbex_log::printa(log, 2, k_fn, false, "[PERF] %s %s: NOT copied - the performance rule says %s: %s",
                           event_kind_name(e.kind), e.symbol, verdict, answer.reason);
        return true;
    }

    zorb_globals* globals = run_globals();
    // The thread's copies of the connectors that carry the symbol, read through the event (nothing in it asks for
    // another pair's).
    static const std::vector<zorbex_route> no_connectors;
    const std::vector<zorbex_route>& connectors =
        globals ? carried_routes(*globals, sid, log, qv_mfc_str(e.symbol)) : no_connectors;
    // The send threads wake while this event is planned, not after: their wake would come on top of the plan.
    if (armed && !connectors.empty()) send_service::get().rouse();
    if (!connectors.empty() || (s.source_kind() != routed_source::client_mode && signal_is_published(sid)))
        ignore_clear(sid, ticket);
    else
        // The name is made here only: formatting it for every event held up each copy by a few microseconds.
        ignore_note(sid, s.display_name().c_str(), ticket, e.symbol.c_str(), no_route, 0, nullptr);

    {
        // The book's lines of this order at every target, asked for before the routes and the plan read them.
        thread_kept_vector<int32_t, struct ahead_targets> kept_targets;
        std::vector<int32_t>& ahead = *kept_targets;
        for (const zorbex_route& c : connectors) ahead.push_back(c.target_id);
        registry().ask_ahead(ahead, static_cast<int64_t>(e.ticket), static_cast<int64_t>(position_key(e)));
    }
    route_inputs in;
    if (e.conid != 0) {
        const auto map = contract_session::contract_map();
        if (map && e.conid > 0 && e.conid <= INT32_MAX)
            in.event_contract = map->uid_to_contract(static_cast<int32_t>(e.conid));
        if (!in.event_contract)
            zorbex_log::printa(log, 2, k_fn, false,
                               "[ROUTE] conid %lld is not in the contract store - this copier cannot trade it yet "
                               "(symbol %s)",
                               static_cast<long long>(e.conid), e.symbol);
    }
    const app_state_view view(&s);
    in.source = &s;
    in.event = &e;
    in.house = house;
    in.park_pct = routing_park_pct(s);
    in.view = &view;
    thread_kept_vector<route> kept_routes;
    std::vector<route>& routes = *kept_routes;
    if (globals) build_routes(*globals, in, connectors, routes);

    update_book(s.book(), e, key, s.source_kind() == routed_source::signal_api);
    move_copies_into_position(e, key, routes);
    thread_kept_vector<mt_position, struct event_positions> kept_positions;
    std::vector<mt_position>& positions = *kept_positions;
    book_positions(s.book(), e.symbol, positions);

    unsized_list unsized;
    thread_kept_vector<command> kept_commands;
    std::vector<command>& commands = *kept_commands;
    plan_into(e, routes, view, positions, &unsized, commands);
    if (!unsized.empty()) log_unsized(s, e, armed, unsized, routes, globals);
    clear_records(sid, e, key, routes);
    if (positions.empty() && globals && !keeps_its_fills(e)) {
        if (source_reported_flat(s, e)) {
            const char* why = "flatten: MetaTrader is flat on this symbol";
            plan_flatten_routes(*globals, s, key, routes, view, true, why, commands);
            plan_flatten_elsewhere(*globals, s, e.symbol, routes, view, true, why, commands);
        } else if (!routes.empty()) {
            zorbex_log::printa(log, 4, k_fn, false,
                               "[FLATTEN] %s %s: the book holds nothing more on this symbol, but the source's own "
                               "latest report does not show it flat - no flatten (the book does not know the "
                               "positions it held before the copier started)",
                               s.display_name(), e.symbol);
        }
    }
    correct_from_routes(commands, routes);
    if (out) *out = commands;

    const perf_verdict verdict = connectors.empty() ? perf_verdict::ignored
                                 : commands.empty() ? perf_verdict::none
                                 : armed            ? perf_verdict::copied
                                                    : perf_verdict::shadow;
    std::vector<int> targets = targets_of(commands);
    loadtest_event_result(kind, true, static_cast<int>(routes.size()), static_cast<int>(commands.size()));
    // What the trail and the log print of the commands, copied once for both.
    const auto planned = !commands.empty() && (evlog::enabled() || logs_info(log))
                             ? std::make_shared<const planned_lines>(commands)
                             : nullptr;
    trail_commands(s, planned);

    // The last reads of the commands come before: an armed submit moves them out (the list keeps its length).
    if (armed) submit(s, std::move(commands), connectors, e);
    else submit_shadow(s, commands, connectors, e);
    if (armed && !commands.empty() && started_cpu > 0) {
        const int64_t cpu = loadtest_thread_cpu_us() - started_cpu;
        loadtest_stage(stage::run_cpu, cpu);
        loadtest_stage(stage::run_off_cpu, std::max<int64_t>(0, loadtest_now_us() - started_us - cpu));
    }
    log_commands(s, e, armed, key, routes.size(), planned);
    // Booked once the orders are on their way: the ledger's row never holds up a copy.
    perf_record(sid, fingerprint.c_str(), e, unit, verdict, no_route, std::move(targets));
    return armed;
}

}  // namespace

bool routing_source_armable(const routed_source& source) {
    switch (source.source_kind()) {
        case routed_source::ibkr:
        case routed_source::signal_api:
        case routed_source::client_mode: return true;
        case routed_source::metatrader: return armable_version(source.mt_version());
        default: return false;
    }
}

bool routing_armed(const routed_source& source, int kind) {
    return routing_source_armable(source) && kind_armed(kind, read_house_settings());
}

double routing_park_pct(const routed_source& source) {
    // Read at every event: the key's text is made once, not for every read (a key this long took a heap block).
    static const gtstring<char> key("/Routing/park_removed_pct");
    const auto config = source.configuration();
    if (!config || !config->local()) return 0.5;
    const double pct = config->local()->get_dbl(key, 0.5);
    return std::isfinite(pct) ? std::clamp(pct, 0.0, 0.9) : 0.5;
}

int routing_send_threads(const routed_source& source) {
    if (const int forced = test_send_threads(); forced >= 0) return forced;
    // Read every time the pool is sized: the key's text is made once (a key this long took a heap block).
    static const gtstring<char> key("/Routing/send_threads");
    const auto config = source.configuration();
    if (!config || !config->local()) return 0;
    return config->local()->get_int(key, 0);
}

std::shared_ptr<executor> routing_exec(routed_source& source) { return source.exec_slot().get_or_create(source); }

int routing_drain(routed_source& source) {
    const auto exec = source.exec_slot().get();
    return exec ? exec->drain() : 0;
}

void routing_rouse_send_threads(routed_source& source) {
    if (source.exec_slot().get()) send_service::get().rouse();
}

int routing_help_send(routed_source& source, const std::function<bool()>& stop) {
    const auto exec = source.exec_slot().get();
    return exec ? exec->help_send(stop) : 0;
}

bool routing_run_event(routed_source& source, const mt_event& e, int mt_ordertype, std::vector<command>* out) {
    if (out) out->clear();
    if (e.kind == event_kind::unknown) return false;
    // Publishing to the Client Mode groups has no bearing on this copier's own targets: a failure there is logged
    // and the event is routed all the same.
    try {
        signal_publish(source, e);
    } catch (const std::exception& ex) {
        zorbex_log::printa(source.logger(), 2, k_fn, false,
                           "[ROUTE] publishing %s %s to the signal feed failed: %s - routed all the same",
                           event_kind_name(e.kind), e.symbol, ex.what());
    } catch (...) {
        zorbex_log::printa(source.logger(), 2, k_fn, false,
                           "[ROUTE] publishing %s %s to the signal feed failed - routed all the same",
                           event_kind_name(e.kind), e.symbol);
    }
    try {
        mt_event kept;
        return run(source, with_netting_fills(source.book(), e, kept) ? kept : e, mt_ordertype, out);
    } catch (...) {
        zorbex_log::printa(source.logger(), 2, k_fn, false,
                           "[SHADOW] exception while planning - the old path keeps this event");
        return false;
    }
}

}  // namespace routing
