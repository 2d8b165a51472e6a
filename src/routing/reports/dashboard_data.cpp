/*
 * Collects everything the dashboard shows into one dashboard_data value. gather fixes the source
 * list first, loads each source's ledger rows and builds trades from them, then ranks the sources;
 * the helpers after that read the trades and scores already stored in the struct, so their order
 * matters. The realized book takes a separate path: filled registry rows become ledger rows, each
 * is assigned a book, and the netting turns them into trades.
 */
#include "src/routing/reports/dashboard_data.h"

#include <chrono>
#include <limits>
#include <map>

#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/perf/perf_rule.h"
#include "src/routing/registry/order_registry.h"

namespace perf_dashboard {

// Sources known to the ledger come first, followed by running instances the ledger does not list
// yet, so a source without any history still appears. Without a registry the ledger's list is the
// whole result.
std::vector<routing::perf_source_row> collect_sources() {
    std::vector<routing::perf_source_row> list;
    if (!routing::perf_sources(list)) list.clear();
    const std::shared_ptr<zorb_globals> globals = global_state_link::get();
    const auto registry = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    if (!registry) return list;
    std::vector<std::shared_ptr<zorb_metatrader>> snapshot;
    registry->export_elements_const(snapshot);
    for (const auto& source : snapshot) {
        if (!source) continue;
        const int64_t id = source->mtinstance_hash_signed();
        bool known = false;
        // The scan also covers entries appended in this loop, so an instance that occurs twice in
        // the snapshot is listed once.
        for (const routing::perf_source_row& r : list) known = known || r.source_id == id;
        if (!known) list.push_back({id, source->fingerprint_short().str(), 0});
    }
    return list;
}

namespace detail {

using routing::perf::trade;

routing::perf::row realized_row(const routing::order_row& r) {
    routing::perf::row row;
    // A row that was never updated falls back to its creation time; registry times are in
    // milliseconds, ledger times in microseconds.
    row.ts_recv_us = (r.updated_ms > 0 ? r.updated_ms : r.created_ms) * 1000;
    row.oid = r.ticket;
    // The target goes into the top 16 bits, so equal tickets at two targets stay apart: target 2
    // with ticket 5 gives 2 * 2^48 + 5. The work is done unsigned because shifting into the sign
    // bit of a signed value is not portable.
    row.position_id = int64_t((uint64_t(uint32_t(r.target_id)) << 48) ^ uint64_t(r.ticket));
    row.symbol = r.symbol;
    const bool entry = r.role == "entry";
    row.kind = entry ? routing::event_kind::open : routing::event_kind::modify_position;
    row.entry = entry ? 0 : 1;
    row.is_buy = r.action == "BUY";
    // An order that is not an entry trades against its position: a SELL exit belongs to a long, so
    // pos_is_buy is true for it.
    row.pos_is_buy = entry ? row.is_buy : !row.is_buy;
    row.qty = r.filled;
    row.pos_qty = 0;
    row.price = r.avg_price;
    row.price_kind = routing::price_kind::fill;
    row.verdict = "copied";
    return row;
}

std::vector<routing::perf::fill_book> realized_books(const std::vector<routing::order_row>& rows) {
    // Per target, the position a reversal turned under a new id: the new id's fills net in the turned one's book.
    std::map<std::pair<int, int64_t>, int64_t> turned;
    const auto position_of = [](const routing::order_row& r) { return r.posid != 0 ? r.posid : r.ticket; };
    // Links are gathered from all rows before any book is assigned, so the order of the rows does
    // not decide whether a reversal is found. If a position names several predecessors, emplace
    // keeps the first.
    for (const routing::order_row& r : rows)
        if (r.src_type != routing::routed_source::ibkr_version && r.prev_ticket != 0 && r.prev_ticket != position_of(r))
            turned.emplace(std::pair{r.target_id, position_of(r)}, r.prev_ticket);
    const auto book_of = [&turned](int target, int64_t id) {
        // A chain of reversals leads to the position that began it; a loop (no such booking) ends where it closes.
        for (size_t hops = 0; hops <= turned.size(); ++hops) {
            const auto it = turned.find({target, id});
            if (it == turned.end()) break;
            id = it->second;
        }
        return id;
    };
    std::vector<routing::perf::fill_book> books;
    books.reserve(rows.size());
    for (const routing::order_row& r : rows) {
        // The symbol is filled in only when the contract id is 0, as it is then the only thing
        // that tells two contracts at a target apart.
        if (r.src_type == routing::routed_source::ibkr_version)
            books.push_back({r.target_id, r.conid, r.conid != 0 ? std::string() : r.symbol});
        else
            books.push_back({r.target_id, book_of(r.target_id, position_of(r)), std::string()});
    }
    return books;
}

std::vector<routing::order_row> filled_rows_of(int64_t source_id) {
    std::vector<routing::order_row> rows;
    routing::registry().filled_rows_of_source(source_id, rows);
    // Zero is its own negative and would be read twice; the smallest int64 cannot be negated
    // without overflow.
    if (source_id != 0 && source_id != std::numeric_limits<int64_t>::min()) {
        std::vector<routing::order_row> other;
        routing::registry().filled_rows_of_source(-source_id, other);
        rows.insert(rows.end(), other.begin(), other.end());
    }
    return rows;
}

namespace {

// Keeps the sources that have a public name, in their existing order, and replaces the internal
// name with the public one. Everything built later copies its name from this list, so this has to
// run before the trades are loaded.
void select_published(std::vector<routing::perf_source_row>& sources, const publish_opts& opts) {
    std::vector<routing::perf_source_row> kept;
    for (routing::perf_source_row& r : sources) {
        const auto it = opts.public_names.find(r.source_id);
        if (it == opts.public_names.end()) continue;
        r.source = it->second;
        kept.push_back(std::move(r));
    }
    sources = std::move(kept);
}

void aggregate(dashboard_data& d) {
    for (const routing::perf::source_score& s : d.scores) {
        if (s.rated) {
            ++d.rated;
            // has_best lets a negative score become the best: with -5 and -3 the result is -3, not
            // the initial 0. On a tie the source ranked first stays.
            if (!d.has_best || s.score > d.best) {
                d.has_best = true;
                d.best = s.score;
                d.best_name = s.name;
            }
        }
        // Counted for unrated sources too, as is the blocked count below.
        d.scored += s.with_r;
        int verdict = 0;
        std::string why;
        bool has_rule = false, manual = false;
        routing::perf_filter_status(s.source_id, verdict, why, has_rule, manual);
        if (verdict == routing::perf::blocked) ++d.blocked;
    }
}

void split_sides(dashboard_data& d) {
    // Walks the scores rather than the trades to keep rank order. The pointers collected below
    // refer into d.trades, which must not change until both sides are computed.
    for (const routing::perf::source_score& s : d.scores) {
        const routing::perf::source_trades* st = nullptr;
        for (const auto& t : d.trades)
            if (t.source_id == s.source_id) st = &t;
        if (!st) continue;
        std::vector<const trade*> longs, shorts;
        for (const trade& t : st->trades) (t.is_long ? longs : shorts).push_back(&t);
        d.sides.push_back({s.source_id, s.name, routing::perf::stats_of(longs, routing::perf::stat_unit::r),
                           routing::perf::stats_of(shorts, routing::perf::stat_unit::r)});
    }
}

void fill_cells(dashboard_data& d) {
    const routing::perf::cell_key_fn weekday = routing::perf::cell_by_weekday(d.offset);
    const routing::perf::cell_key_fn block = routing::perf::cell_by_hour_block(d.offset, 3);
    for (const auto& st : d.trades) {
        // Seven weekdays and eight blocks of three hours; the sizes must match the cell functions
        // above and the labels the tables are drawn with.
        std::vector<routing::perf::cell> days(7), hours(8);
        for (const trade& t : st.trades) {
            // Trades without an R are left out of n as well as of the sum, so the average is taken
            // over the trades that have one.
            if (!t.has_r) continue;
            const int32_t w = weekday(t), h = block(t);
            if (w >= 0 && w < 7) {
                ++days[size_t(w)].n;
                days[size_t(w)].sum_r += t.r_multiple;
            }
            if (h >= 0 && h < 8) {
                ++hours[size_t(h)].n;
                hours[size_t(h)].sum_r += t.r_multiple;
            }
        }
        for (auto* list : {&days, &hours})
            for (routing::perf::cell& c : *list)
                if (c.n > 0) c.avg_r = c.sum_r / c.n;
        // Stored even if no trade counted, so each source in d.trades has a full row of cells.
        d.weekday[st.source_id] = std::move(days);
        d.hours[st.source_id] = std::move(hours);
    }
}

void realize(dashboard_data& d) {
    for (const auto& st : d.trades) {
        // Every filled copy is a fill on its own side: which of them opened, added, closed or turned a position is
        // what they net to in their book, not the role they were booked with.
        const std::vector<routing::order_row> filled = filled_rows_of(st.source_id);
        std::vector<routing::perf::row> rows;
        for (const routing::order_row& r : filled) rows.push_back(realized_row(r));
        const std::vector<routing::perf::fill_book> books = realized_books(filled);
        const std::vector<trade> trades = routing::perf::net_fills(rows, books, routing::perf::multiplier_one);
        realized_entry e;
        e.source_id = st.source_id;
        e.name = st.name;
        e.trades = int32_t(trades.size());
        d.any_realized = d.any_realized || !trades.empty();
        e.summary = routing::perf::summarize(trades, routing::perf_starting_equity(), d.offset);
        for (const trade& t : trades) {
            if (t.exit_time > e.last_exit_us) e.last_exit_us = t.exit_time;
            // Starts from 0, so a source whose priced trades all lost keeps 0 here.
            if (t.priced && t.pnl > e.largest) e.largest = t.pnl;
        }
        e.money = {st.source_id, st.name, routing::perf::equity_curve(trades, false)};
        d.realized.push_back(std::move(e));
    }
}

}  // namespace

// Selecting the published sources comes before the loading loop, so the others are neither loaded
// nor ranked. Ranking must precede aggregate and split_sides, which walk d.scores.
dashboard_data gather(int days, const publish_opts& opts, int64_t now_us) {
    dashboard_data d;
    d.sources = collect_sources();
    if (opts.publish) select_published(d.sources, opts);
    d.days = days;
    d.offset = routing::perf_display_offset_minutes();
    d.now_us = now_us;
    // Zero or fewer days means no lower bound. The cast comes before the multiplication because
    // even one day, 86,400,000,000 microseconds, exceeds a 32-bit int.
    d.since_us = days <= 0 ? 0 : now_us - int64_t(days) * 86'400'000'000;
    for (size_t i = 0; i < d.sources.size(); ++i) {
        const routing::perf_source_row& src = d.sources[i];
        d.keys[src.source_id] = opts.publish ? std::to_string(i + 1) : std::to_string(src.source_id);
        std::vector<routing::perf::row> rows;
        // A failed load counts as an empty ledger: the source stays in the list with no trades
        // instead of ending the whole page.
        if (!routing::perf_load(src.source_id, d.since_us, 0, rows)) rows.clear();
        d.events += int64_t(rows.size());
        for (const routing::perf::row& r : rows)
            if (r.ts_recv_us > d.last_event_us) d.last_event_us = r.ts_recv_us;
        d.trades.push_back({src.source_id, src.source, routing::perf::build_trades(rows, routing::perf::multiplier_one)});
    }
    d.scores = routing::perf::rank_sources(d.trades);
    d.lang = opts.publish ? opts.lang : i18n::current();
    aggregate(d);
    for (const auto& st : d.trades)
        d.r_series.push_back({st.source_id, st.name, routing::perf::equity_curve(st.trades, true)});
    split_sides(d);
    fill_cells(d);
    // Skipped for a publication, so broker results never enter the data its page is built from.
    if (!opts.publish) realize(d);
    return d;
}

}  // namespace detail
}  // namespace perf_dashboard
