// What a source does with its own position reports: it keeps the reported net for the position check, drops from
// its position book the symbols the report shows flat, warns where the book's net differs (never correcting it),
// and, when the operator armed Maintain Source Positions, runs the repair once. Nothing here sends an order itself.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "liball/std/log_qv.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/sync_reports.h"
#include "src/mtinstance/zorb_metatrader.h"

namespace {

using sync_reports::symbol_key;

// A value a report can be acted on with: "nan" and "inf" read as numbers, but say nothing about a position.
bool usable(double lots) { return std::isfinite(lots); }

// Every symbol of the map (as its key) whose lots are no usable number, with that value.
std::map<std::string, double> unusable_items(const std::map<std::string, double>& items) {
    // Keys come from symbol_key, so the warnings name symbols as the book does. If two symbols
    // give one key, emplace keeps the value met first.
    std::map<std::string, double> out;
    for (const auto& [symbol, lots] : items)
        if (!usable(lots)) out.emplace(symbol_key(symbol), lots);
    return out;
}

}  // namespace

// The text is stored unparsed, and net_report_map parses it when a sync run needs it. The flag is
// kept apart from the text, so an empty report still counts as received.
void zorb_metatrader::set_net_report(const text& report) {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    net_report_ = report;
    net_report_received_ = true;
}

// Zero lots are left out, so a symbol missing from the stored net means flat; nan is kept because
// it does not say flat. For example, A=0, B=0.5, C=nan stores B and C. The whole earlier net is
// replaced.
void zorb_metatrader::set_reported_net(const std::map<std::string, double>& report) {
    std::map<routing::position_book::text, double> net;
    for (const auto& [symbol, lots] : report)
        if (lots != 0 || std::isnan(lots)) net[routing::position_book::text(symbol_key(symbol))] = lots;
    position_book_.set_reported_net(std::move(net));
}

// The book's lock is held over both reads, so the map and the flag belong to the same report. An
// empty map with true means a report without open symbols; with false it means no report yet.
bool zorb_metatrader::reported_net(std::map<std::string, double>& out) const {
    std::lock_guard<std::recursive_mutex> hold(position_book_.lock());
    out.clear();
    for (const auto& [symbol, lots] : position_book_.reported_net_by_symbol()) out[symbol.str()] = lots;
    return position_book_.has_reported_net();
}

// False means that no net report is there, and out is then empty. True can also come with an empty
// map. The symbols are as parse_net gives them, so callers that compare with the book pass them
// through symbol_key first.
bool zorb_metatrader::net_report_map(std::map<std::string, double>& out) const {
    out.clear();
    std::string report;
    if (!net_report(report)) return false;
    out = sync_reports::parse_net(report);
    return true;
}

// Walks the symbols the book holds, so a symbol found only in the report is not noticed here.
// Flatness is judged by the position report, while the size is compared with the net report when
// there is one.
int zorb_metatrader::position_book_reconcile_report(const std::map<std::string, double>& report) {
    std::map<std::string, double> reported;
    for (const auto& [symbol, lots] : report) reported[symbol_key(symbol)] = lots;
    std::map<std::string, double> net;
    std::map<std::string, double> net_items;
    // Entries that share a key are added up: 0.30 and -0.10 under one key give 0.20. Without a net
    // report the position report serves for both checks.
    if (net_report_map(net_items))
        for (const auto& [symbol, lots] : net_items) net[symbol_key(symbol)] += lots;
    else net = reported;

    const std::string name = display_name();
    const auto own = logger();
    int dropped = 0;
    // Held from the first read to the last removal, so a position that another thread books under
    // this lock cannot slip in between the count and remove_symbol and be lost uncounted.
    std::lock_guard<std::recursive_mutex> hold(position_book_.lock());
    for (const auto& held : position_book_.symbols()) {
        const std::string symbol = symbol_key(held.str());
        const auto r = reported.find(symbol);
        // A held symbol that the report does not mention counts as 0, which is flat. An empty
        // report therefore drops every position in the book.
        const double source = r == reported.end() ? 0.0 : r->second;
        // A report that gives no number for the symbol says nothing about it (warned when it arrived).
        if (!usable(source)) continue;
        std::vector<routing::position_book::entry> positions;
        position_book_.get(held, positions);
        double book_net = 0;
        // Buys count up and sells count down: a buy of 0.30 and a sell of 0.10 give a net of 0.20
        // across 2 positions.
        for (const auto& [key, p] : positions) book_net += p.is_buy ? p.lots : -p.lots;
        const int count = static_cast<int>(positions.size());
        if (std::fabs(source) < 1e-9) {
            if (count > 0) {
                zorbex_log::printa(log_or_main(), 2, "position_book_reconcile_report", false,
                                   "[BOOK] %s %s: MetaTrader reports FLAT, the book still held %d position(s) (net "
                                   "%.2f lots) - dropped. They would have kept counting towards the net that decides "
                                   "the bracket.",
                                   name, symbol, count, book_net);
                dropped += count;
            }
            // Runs also when the symbol had no positions left, so an empty entry goes too without
            // a warning and without raising the count.
            position_book_.remove_symbol(held);
            continue;
        }
        const auto n = net.find(symbol);
        // The position report already showed this symbol as not flat, so its absence from the net
        // report is compared as 0 and can only lead to the warning, never to a drop.
        const double want = n == net.end() ? 0.0 : n->second;
        if (!usable(want)) continue;
        // Sums of lots carry rounding errors (0.1 + 0.2 is not exactly 0.3 in a double), so the
        // comparison needs a tolerance instead of plain equality.
        if (std::fabs(book_net - want) >= 1e-7) {
            zorbex_log::printa(log_or_main(), 2, "position_book_reconcile_report", false,
                               "[BOOK] %s %s: MetaTrader holds %.2f lots, the book says %.2f across %d position(s) - "
                               "NOT corrected (the report is a net and does not say which position is wrong)",
                               name, symbol, want, book_net, count);
        } else if (own) {
            // Agreement is written only to the source's own log. Without one the line is dropped,
            // whereas the warnings above fall back through log_or_main.
            zorbex_log::printa(own, 5, "position_book_reconcile_report", false,
                               "[BOOK] %s: agrees with MetaTrader (%.2f lots)", symbol, want);
        }
    }
    return dropped;
}

// Reads the net report and the order list stored earlier, so these must be set before this call to
// count in the run. Returns the contracts queued for squaring off, and 0 when no sync was armed. A
// receive time of 0 or less is replaced by the current time.
int zorb_metatrader::process_sync_command(const text& report, int64_t received_ms) {
    const std::string name = display_name();
    if (received_ms <= 0)
        received_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    const std::map<std::string, double> positions_report = sync_reports::parse_positions(report.str());
    set_reported_net(positions_report);

    // A value that is not a number is left out of every decision of this run, with one warning per symbol.
    std::map<std::string, double> net_items;
    const bool has_net = net_report_map(net_items);
    std::map<std::string, double> net_sums;
    // The sums are what gets checked, since the reconciliation compares sums too: one nan among
    // the entries of a key makes its whole sum nan.
    for (const auto& [symbol, lots] : net_items) net_sums[symbol_key(symbol)] += lots;
    for (const auto& [which, items] :
         {std::pair<const char*, std::map<std::string, double>>{"position report", unusable_items(positions_report)},
          {"net report", unusable_items(net_sums)}})
        for (const auto& [symbol, lots] : items)
            zorbex_log::printa(log_or_main(), 2, "process_sync_command", false,
                               "[SYNC] %s %s: the %s gives %g lots - not a number a position can be judged by; the "
                               "symbol is left alone",
                               name, symbol, which, lots);

    // Comes before the arming check, so the book is brought in line on every report, armed or not.
    const int dropped = position_book_reconcile_report(positions_report);
    if (dropped > 0)
        zorbex_log::printa(log_or_main(), 3, "process_sync_command", false,
                           "[BOOK] %s: %d stale position(s) dropped from the source book after MetaTrader's own "
                           "report",
                           name, dropped);

    std::set<int> targets;
    if (!take_position_sync_request(targets)) {
        {
            // The inner block lets the mutex go before the log line is written. Text and time
            // change under one lock and so stay a pair.
            std::lock_guard<std::mutex> hold(sync_mutex_);
            last_sync_report_ = report;
            last_sync_report_ms_ = received_ms;
        }
        if (auto own = logger())
            zorbex_log::printa(own, 5, "process_sync_command", false,
                               "sync report kept but not acted on - position sync is not armed. Use 'Maintain Source "
                               "Positions' on the Routing page. cmd=%s",
                               report);
        return 0;
    }

    std::string scope;
    // Id 0 in the set stands for every target. Otherwise the ids are listed in ascending order: 3
    // and 7 without a global state read "target(s) 3 7".
    if (targets.count(0)) {
        scope = "every target it has an enabled connector to";
    } else {
        scope = "target(s)";
        auto state = global_state_link::get();
        for (int id : targets) scope += " " + (state ? state->target_tag(id).str() : std::to_string(id));
    }
    zorbex_log::printa(log_or_main(), 3, "process_sync_command", false,
                       "Position sync RUNNING for source %s on %s (armed by the user) - it closes only what this "
                       "copier opened for this source, opens nothing, and disarms itself",
                       name, scope);

    std::string orders;
    const bool has_orders = orders_report(orders);
    // The order list arrived on its own, so it is reconciled with its own time and not with
    // received_ms.
    const int64_t orders_ms = orders_report_time();
    if (has_orders) reconcile_orders_report(text(orders), orders_ms);
    else
        zorbex_log::printa(log_or_main(), 2, "process_sync_command", false,
                           "[SYNC] %s: this EA reports no order list - copies of pending orders cannot be reconciled. "
                           "Deploy the current EA to that terminal.",
                           name);

    // A net report that was received wins even if it lists no symbol; the position report is used
    // only when there is none.
    std::map<std::string, double> positions = has_net ? net_items : positions_report;
    if (has_net)
        for (const auto& [symbol, lots] : net_items)
            if (std::fabs(lots) < 1e-9 && positions_report.count(symbol))
                zorbex_log::printa(log_or_main(), 2, "process_sync_command", false,
                                   "[SYNC] %s %s: MetaTrader holds positions in this symbol, but their NET position "
                                   "is 0 - reconciled as flat",
                                   name, symbol_key(symbol));

    // Both calls get the same positions and targets. The first queues the closing of what the
    // source no longer holds; the second only reports what it holds and the copier does not.
    const int squared = square_off_own_positions(
        positions, targets, true,
        "user reconciliation ('Maintain Source Positions'): MetaTrader no longer holds this position", received_ms);
    const int unmatched = report_unmatched_positions(positions, targets);
    zorbex_log::printa(log_or_main(), 3, "process_sync_command", false,
                       "[SYNC] source %s: finished - %d contract(s) queued to be squared off, %d position(s) "
                       "MetaTrader holds and this copier does not were reported and NOT opened",
                       name, squared, unmatched);
    return squared;
}
