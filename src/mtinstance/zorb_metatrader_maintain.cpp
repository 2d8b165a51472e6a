// Maintain Source Positions: the operator's repair for a source whose copies drifted while the copier was down. It
// is armed for one source, runs once on the source's next position report and disarms. One run withdraws the copies
// of resting entries the source no longer lists, closes what this copier opened where the source is flat, and
// reports what the source holds and a target does not; it never opens a position.
#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "diDazodaVuvezu/src/protocol.h"
#include "liball/std/log_qv.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/source_links.h"
#include "src/mtinstance/sync_reports.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/run/app_state_view.h"
#include "src/routing/run/executor.h"
#include "src/routing/planner/flatten.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/planner/routes_for_symbol.h"
#include "src/routing/run/wire.h"

namespace {

using sync_reports::symbol_key;

// Sequence numbers of the position-report requests sent to EAs, process wide.
std::atomic<uint32_t> g_report_requests{0};

// The first EA version that answers a request for a fresh position report.
constexpr int ea_version_with_report_request = 58;

// Target 0 in the set stands for every target: {0} accepts 7, {2,5} accepts only 2 and 5. An empty
// set accepts nothing.
bool in_scope(const std::set<int>& targets, int target) { return targets.count(0) || targets.count(target); }

// Falls back to the bare number when the global state is not there, so a log line can still name
// the target.
std::string target_tag(int target) {
    auto state = global_state_link::get();
    return state ? state->target_tag(target).str() : std::to_string(target);
}

}  // namespace

// --- order-report reconciliation ---

int zorb_metatrader::reconcile_orders_report(const text& orders, long long report_ms) {
    // Compares the tickets in the source's report with the live orders the registry books for this
    // source, and cancels the resting entries whose ticket is missing. The result counts tickets,
    // not orders.
    const std::string name = display_name();
    const std::set<long long> reported = sync_reports::parse_orders(orders.str());
    zorbex_log::printa(log_or_main(), 3, "reconcile_orders_report", false,
                       "[BOOK] %s: MetaTrader's order report = \"%s\" -> %d ticket(s)", name, orders,
                       static_cast<int>(reported.size()));

    // The map called gone below keeps pointers into this vector, so it must not grow, shrink or be
    // refilled until the withdrawals are done.
    std::vector<routing::order_registry::live_order> live;
    routing::registry().live_orders_of_source(static_cast<int64_t>(mtinstance_hash()), live);
    // With no live orders of its own there is nothing that could be withdrawn, whatever the report
    // lists.
    if (live.empty()) {
        zorbex_log::printa(log_or_main(), 4, "reconcile_orders_report", false,
                           "[SYNC] %s: order reconcile - MetaTrader reports %d working order(s) and this copier has "
                           "none of its own standing",
                           name, static_cast<int>(reported.size()));
        return 0;
    }

    // Collects the tickets of every role, protective ones included, and serves only the summary
    // line at the end.
    std::set<long long> held;
    std::map<long long, std::vector<const routing::order_registry::live_order*>> gone;
    int entries = 0;
    int protective = 0;
    for (const auto& copy : live) {
        held.insert(copy.ticket);
        // Only entries are compared with the list. Orders of any other role are counted for the
        // summary and left standing, even if their ticket is missing from the report.
        if (copy.role != "entry") {
            ++protective;
            continue;
        }
        // Market opens, adds and partial closes are booked as entries too, but MetaTrader lists only its pending
        // orders: a market copy still working (its market closed, say) is missing from every list, and judged by
        // it would be withdrawn.
        if (!(copy.lmt > 0 || copy.aux > 0)) {
            zorbex_log::printa(log_or_main(), 4, "reconcile_orders_report", false,
                               "[SYNC] %s: ticket %lld uid=%lld is the copy of a market order, which MetaTrader's "
                               "order list never names - not judged by it, left alone",
                               name, static_cast<long long>(copy.ticket), static_cast<long long>(copy.uid));
            continue;
        }
        // Counted before the lookup, so the summary's number of resting entries covers those the
        // source still lists as well as the missing ones.
        ++entries;
        if (reported.count(copy.ticket)) continue;
        // A copy is withdrawn only if it is known to be older than the report. With report_ms at
        // 5000, one created at 4000 is judged, while one created at 5000 or later stays, and so
        // does one without a creation time.
        if (copy.created_ms > 0 && copy.created_ms < report_ms) {
            gone[copy.ticket].push_back(&copy);
        } else {
            zorbex_log::printa(log_or_main(), 3, "reconcile_orders_report", false,
                               "[SYNC] %s: ticket %lld uid=%lld was placed after MetaTrader's order list arrived - not "
                               "judged by it, left alone",
                               name, static_cast<long long>(copy.ticket), static_cast<long long>(copy.uid));
        }
    }

    int withdrawn = 0;
    // One event goes out per ticket, however many copies it has. A ticket copied to targets 1 and
    // 2 gives two log lines, one cancel event and one count in withdrawn.
    for (const auto& [ticket, copies] : gone) {
        for (const auto* copy : copies)
            zorbex_log::printa(log_or_main(), 3, "reconcile_orders_report", false,
                               "[BOOK] %s: MetaTrader ticket %lld is GONE (deleted or filled while this copier was "
                               "down) - withdrawing our %s on target %d, uid=%lld %s",
                               name, ticket, copy->role, static_cast<int>(copy->target_id),
                               static_cast<long long>(copy->uid), copy->symbol);
        // As if the source had cancelled the order; the ticket is the position key whatever the account mode.
        routing::mt_event e;
        e.source = mtinstance_hash();
        e.kind = routing::event_kind::cancel_pending;
        e.ticket = static_cast<uint64_t>(ticket);
        e.position_id = static_cast<uint64_t>(ticket);
        // A ticket enters the map only together with a copy, so front() has an element to return.
        e.symbol = copies.front()->symbol;
        e.mode = version() == 4 ? routing::account_mode::mt4 : routing::account_mode::hedging;
        // Deleted or filled: only the copy's unfilled rest is withdrawn; its fills are the positions' business.
        e.order_filled = -1;
        routing_run_event(e, -1, nullptr);
        ++withdrawn;
    }
    // Drained once after the last event rather than per ticket, and not at all when nothing was
    // withdrawn.
    if (withdrawn > 0) routing_drain();
    zorbex_log::printa(log_or_main(), 3, "reconcile_orders_report", false,
                       "[SYNC] %s: order reconcile - MetaTrader reports %d working order(s), this copier held %d "
                       "order(s) over %d ticket(s) (%d resting entry, %d protective/exit - only the entries are judged "
                       "by this report), withdrew %d ticket(s)",
                       name, static_cast<int>(reported.size()), static_cast<int>(live.size()),
                       static_cast<int>(held.size()), entries, protective, withdrawn);
    return withdrawn;
}

// --- arming ---

void zorb_metatrader::request_position_sync(int target_id) {
    // Anything below 1 means every target and is stored as 0, the value in_scope() looks for.
    if (target_id < 1) target_id = 0;
    {
        std::lock_guard<std::mutex> hold(sync_mutex_);
        // Requests made while one is still pending add up: 2 and then 5 leave {2,5}, and a 0 among
        // them widens the run to all targets. If nothing is armed, leftovers of an earlier run are
        // dropped first. Flag and set change under one lock, so take_position_sync_request() sees
        // them together.
        if (!position_sync_armed_.load()) position_sync_targets_.clear();
        position_sync_targets_.insert(target_id);
        position_sync_armed_.exchange(true);
    }
    const std::string name = display_name();
    // Both conditions are needed: an EA new enough to understand the request and a socket to send
    // it over. Otherwise the last stored report is used.
    if (ea_version() >= ea_version_with_report_request && socket_id() != 0) {
        text message;
        qv_bridge_protocol::add_category(message, 30);
        qv_bridge_protocol::add_tag(message, 750, 5);
        // The counter is raised before use, so the first request of the process carries 1.
        qv_bridge_protocol::add_tag(message, 751, static_cast<long long>(++g_report_requests));
        post_to_ea(message);
        zorbex_log::printa(log_or_main(), 3, "request_position_sync", false,
                           "Position sync ARMED by the user for source %s - asked the EA for a fresh position report",
                           name);
        // Nothing is processed here; the request stays armed until a report comes in and it is
        // taken.
        return;
    }
    // The report and its time are copied under the lock and used after it is released. sync_mutex_
    // is a plain std::mutex, which take_position_sync_request() locks too, so holding it while a
    // report is processed could block the thread on itself.
    text last;
    int64_t last_ms = 0;
    {
        std::lock_guard<std::mutex> hold(sync_mutex_);
        last = last_sync_report_;
        // The stored report keeps the time recorded with it. Passing the current time instead
        // would make an old report look newer than fills it cannot contain.
        last_ms = last_sync_report_ms_;
    }
    // The request is not cancelled for lack of a report: the flag and the targets set above stay
    // as they are.
    if (last.empty()) {
        zorbex_log::printa(log_or_main(), 2, "request_position_sync", false,
                           "Position sync ARMED by the user for source %s, but NO position report has been received "
                           "yet - it will run on the first one",
                           name);
    } else if (source_kind() == kind_signal) {
        zorbex_log::printa(log_or_main(), 3, "request_position_sync", false,
                           "Position sync ARMED by the user for source %s - running now on the client's virtual "
                           "position (vpos)",
                           name);
        // Runs directly on the calling thread, so the work is done before this method returns.
        process_sync_command(last, last_ms);
    } else if (source_kind() == kind_remote) {
        // No dispatch thread serves a Client Mode source: its reports are handled on the core thread, where this
        // runs too.
        zorbex_log::printa(log_or_main(), 3, "request_position_sync", false,
                           "Position sync ARMED by the user for source %s - running now on the last position report "
                           "received over the signal feed",
                           name);
        process_sync_command(last, last_ms);
    } else {
        // The report is queued before the event is set, so a thread woken by the event finds it
        // there.
        sync_commands_.push({last, last_ms});
        set_new_message_event();
        zorbex_log::printa(log_or_main(), 3, "request_position_sync", false,
                           "Position sync ARMED by the user for source %s - running now on the EA's last position "
                           "report",
                           name);
    }
}

// Takes the pending request, if there is one. The exchange clears the flag in the same step that
// tests it, so a request is handed out once; a second caller gets false and its set is left
// unchanged.
bool zorb_metatrader::take_position_sync_request(std::set<int>& targets) {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    bool armed = true;
    if (!position_sync_armed_.compare_exchange_strong(armed, false)) return false;
    // The swap hands over the targets without copying them. Whatever the caller's set held before
    // lands in the member and is removed by the clear() that follows.
    targets.swap(position_sync_targets_);
    position_sync_targets_.clear();
    return true;
}

// Passes the work to the installed hook and returns its result, or -1 when no such hook is set.
int zorb_metatrader::ibkr_source_reconcile(int target_id) {
    auto hooks = source_links::get();
    return hooks->ibkr_source_reconcile ? hooks->ibkr_source_reconcile(mtinstance_hash(), target_id) : -1;
}

// --- square-off and unmatched positions ---

int zorb_metatrader::square_off_own_positions(const std::map<std::string, double>& positions,
                                              const std::set<int>& targets, bool user_run, const char* reason,
                                              int64_t report_ms) {
    // Whether the user started the run changes only the wording and the level of some log lines.
    // The positions chosen and the commands sent follow the same rules either way.
    const char* tag = user_run ? "[SYNC]" : "[BOOK]";
    const char* mode = user_run ? "user position reconcile" : "bring-up position reconcile";
    const int quiet = user_run ? 3 : 4;
    const std::string name = display_name();

    // The registry's positions are narrowed to the requested targets first, so everything below,
    // the counts in the log included, concerns those targets alone.
    std::vector<routing::order_registry::net_position> all;
    routing::registry().net_positions_of_source(static_cast<int64_t>(mtinstance_hash()), all);
    std::vector<routing::order_registry::net_position> own;
    for (const auto& p : all)
        if (in_scope(targets, p.target_id)) own.push_back(p);
    if (own.empty()) {
        zorbex_log::printa(log_or_main(), quiet, "square_off_own_positions", false,
                           "%s %s: %s - this copier holds no position of its own for this source%s; nothing to square "
                           "off",
                           tag, name, mode, targets.count(0) ? "" : " on the chosen target(s)");
        return 0;
    }

    // The reported names are put through symbol_key(), as each held symbol is further down.
    // Without the same key on both sides a held symbol would not be found and would pass for flat.
    std::map<std::string, double> source;
    for (const auto& [symbol, lots] : positions) source[symbol_key(symbol)] = lots;
    zorbex_log::printa(log_or_main(), 3, "square_off_own_positions", false,
                       "%s %s: %s - MetaTrader reports %d symbol(s) with a position, this copier holds %d "
                       "(target,contract) combination(s) of its own",
                       tag, name, mode, static_cast<int>(source.size()), static_cast<int>(own.size()));

    // May be null. Then no connectors are looked up and each position ends at the
    // missing-connector branch, so the later uses of state are reached only when it is set.
    auto state = global_state_link::get();
    int queued = 0;
    for (const auto& p : own) {
        // Without a symbol the lookup would find nothing and read as flat, closing a position the
        // source may well hold.
        if (p.symbol.empty()) {
            zorbex_log::printa(log_or_main(), 2, "square_off_own_positions", false,
                               "%s %s: target %d conid %lld - this copier holds %d and the order database carries NO "
                               "source symbol for it, so it cannot be compared against MetaTrader's report. Left "
                               "alone.",
                               tag, name, static_cast<int>(p.target_id), static_cast<long long>(p.conid),
                               static_cast<int>(p.net));
            continue;
        }
        const std::string symbol = symbol_key(p.symbol);
        const auto it = source.find(symbol);
        // A symbol the report does not mention counts as 0 lots, hence flat. The tolerance below
        // absorbs rounding only: 0.01 lot is still a position, and a value that is not finite is
        // never taken as flat.
        const double lots = it == source.end() ? 0.0 : it->second;
        // Not flat, or no number to tell: a close would be a guess.
        if (!std::isfinite(lots) || std::fabs(lots) >= 1e-9) {
            zorbex_log::printa(log_or_main(), quiet, "square_off_own_positions", false,
                               "%s %s: the source holds %.2f and this copier holds %d on target %d - left alone (only "
                               "FLAT is acted on here; a net that merely differs does not say which side is wrong)",
                               tag, symbol, lots, static_cast<int>(p.net), static_cast<int>(p.target_id));
            continue;
        }
        // A report taken before this copy filled shows its symbol flat all the same (a replayed one, of an EA
        // that cannot be asked for a fresh one): flat there says nothing about the fill.
        if (report_ms > 0 && p.newest_fill_ms > report_ms) {
            // With a report at 10000 and the newest fill at 10500, the position is spared and the
            // line says 500 ms. A fill at exactly 10000 does not stop the close, and a report_ms
            // of 0 or less switches this test off.
            zorbex_log::printa(log_or_main(), 2, "square_off_own_positions", false,
                               "%s %s %s: the source's report shows it FLAT, but this copier's own %d on target %d "
                               "filled %lld ms after that report arrived - left alone; the report cannot have seen "
                               "it. Run 'Maintain Source Positions' again once the source has reported anew.",
                               tag, name, symbol, static_cast<int>(p.net), static_cast<int>(p.target_id),
                               static_cast<long long>(p.newest_fill_ms - report_ms));
            continue;
        }
        std::vector<zorbex_route> connectors;
        if (state) routing::routes_for_symbol(*state, mtinstance_hash_signed(), logger(), connectors, text(symbol));
        // Points into connectors, so that vector has to stay unchanged until the commands are
        // submitted. The first connector that leads to the position's target is taken.
        const zorbex_route* connector = nullptr;
        for (const auto& c : connectors)
            if (c.target_id == p.target_id) {
                connector = &c;
                break;
            }
        // Without a connector there is no route to close over: the position remains, and it adds
        // nothing to the returned count.
        if (!connector) {
            zorbex_log::printa(log_or_main(), 2, "square_off_own_positions", false,
                               "%s %s %s: the source is FLAT and this copier still holds %d on target %d - but this "
                               "source has no ENABLED connector to that target, so nothing was sent. Close it in TWS, "
                               "or switch the connector on and use 'Maintain Source Positions'.",
                               tag, name, symbol, static_cast<int>(p.net), static_cast<int>(p.target_id));
            continue;
        }
        // The route is built from the held position, not copied from the connector: its target and
        // contract are those of the booking. The net is already in the target's own units, hence a
        // size factor of 1.
        routing::route r;
        r.target_id = p.target_id;
        r.size_factor = 1.0;
        r.conid = p.conid;
        // A MetaTrader terminal closes by symbol: the one its copies were booked in.
        if (const auto target = state->target(p.target_id); target && target->kind == zorbex_target::mt_target)
            r.symbol = routing::booked_mt_symbol(*connector, p.symbol, p.conid, p.traded_symbol);
        const routing::app_state_view view(this);
        std::vector<routing::command> commands;
        routing::plan_flatten_routes(*state, *this, static_cast<uint64_t>(p.posid), {r}, view, false, reason, commands);
        // The planner may find nothing to send. The position is then neither announced as squared
        // off nor counted.
        if (commands.empty()) continue;
        zorbex_log::printa(log_or_main(), 2, "square_off_own_positions", false,
                           "%s %s %s: the source is FLAT - squaring off this copier's own %d on target %s", tag, name,
                           symbol, static_cast<int>(p.net), target_tag(p.target_id));
        // The commands are moved out and must not be read afterwards. Only the connector of this
        // position's target goes along, not the full list found for the symbol.
        routing::routing_exec(*this)->submit(std::move(commands), {*connector}, text(symbol), p.conid);
        // Absolute sizes are added, so long and short positions do not cancel out: nets of +3 and
        // -2 give 5.
        queued += std::abs(p.net);
    }
    // All closes are submitted before the single drain.
    if (queued > 0) routing_drain();
    zorbex_log::printa(log_or_main(), 3, "square_off_own_positions", false,
                       "%s %s: %s finished - %d contract(s) queued to be squared off", tag, name, mode, queued);
    // The sum of contracts, not of orders or positions. It is 0 as well when every position was
    // left alone.
    return queued;
}

int zorb_metatrader::report_unmatched_positions(const std::map<std::string, double>& positions,
                                                const std::set<int>& targets) {
    // Looks the other way from square_off_own_positions(): what the source holds and a target
    // lacks. It only reads and logs; no command is built here.
    std::vector<routing::order_registry::net_position> own;
    routing::registry().net_positions_of_source(static_cast<int64_t>(mtinstance_hash()), own);
    auto state = global_state_link::get();
    const std::string name = display_name();
    int warned = 0;
    for (const auto& [reported, lots] : positions) {
        // A flat symbol needs no copy, and an amount that is not finite says nothing, so neither
        // leads to a warning.
        if (!std::isfinite(lots) || std::fabs(lots) < 1e-9) continue;
        const std::string symbol = symbol_key(reported);
        std::vector<zorbex_route> connectors;
        // Only targets this source has a connector to for the symbol are examined. Without the
        // global state the list stays empty and no warning is given.
        if (state) routing::routes_for_symbol(*state, mtinstance_hash_signed(), logger(), connectors, text(symbol));
        for (const auto& c : connectors) {
            if (!in_scope(targets, c.target_id)) continue;
            long long held = 0;
            // Adds up the nets of all bookings whose symbol gives the same key on this target, so
            // a symbol held in several contracts is seen as one.
            for (const auto& p : own)
                if (p.target_id == c.target_id && symbol_key(p.symbol) == symbol) held += p.net;
            // Only presence is tested, not size: 1 contract held against 5 lots at the source
            // gives no warning.
            if (held != 0) continue;
            zorbex_log::printa(log_or_main(), 2, "report_unmatched_positions", false,
                               "[SYNC] %s %s: MetaTrader holds %.2f lot(s) and this copier holds NOTHING of it on "
                               "target %s - NOT opened. The reconciliation only closes; opening it now would be a new "
                               "trade at today's price. Open it by hand if it is wanted.",
                               name, symbol, lots, target_tag(c.target_id));
            // Counted per connector, so one symbol missing on two targets adds 2.
            ++warned;
        }
    }
    return warned;
}
