#include "src/routing/planner/route_planner.h"

#include <algorithm>
#include <cmath>

#include "src/core/thread_kept_vector.h"
#include "src/routing/planner/bracket_planner.h"
#include "src/routing/planner/planner_steps.h"

namespace routing {

namespace {

bool listed(const std::vector<uint64_t>& ids, uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// No display size, strategy, parameter or id: scaled, such an algorithm stays the empty one (most sources send
// none, and making it anew for every entry copied it twice).
bool no_algo(const order_algo& a) {
    return a.display_size < 1 && a.strategy.empty() && a.params.empty() && a.id.empty();
}

const std::vector<mt_position> k_no_book;

// The route's book: none on a no-book route, the positions handed in as they are where the route excludes nothing
// (most routes: no copy of them is made), else a copy in `kept` with the excluded positions at 0 lots.
const std::vector<mt_position>& book_of(const route& r, const std::vector<mt_position>& positions,
                                        std::vector<mt_position>& kept) {
    if (r.no_book || positions.empty()) return k_no_book;
    if (r.excluded.empty()) return positions;
    kept.assign(positions.begin(), positions.end());
    for (auto& pos : kept)
        if (pos.ticket != 0 && listed(r.excluded, pos.ticket)) pos.lots = 0;
    return kept;
}

void plan_one_route(const mt_event& e, const route& r, const state_view& view, std::vector<command>& out,
                    unsized_list* unsized, uint64_t pk, const std::vector<mt_position>& positions,
                    const net_bracket& bracket, std::vector<mt_position>& kept) {
    const std::vector<mt_position>& book = book_of(r, positions, kept);
    planner::route_plan p{e, r, view, out, unsized, pk, {r.target_id, {pk, order_role::entry}}, book, {}};
    const bool excluded = !r.excluded.empty() && listed(r.excluded, pk);
    if (!book.empty()) p.bracket = &book == &positions ? bracket : form_net_bracket(book);
    const size_t first = out.size();
    switch (excluded ? event_kind::unknown : e.kind) {
        case event_kind::open: planner::step_open(p); break;
        case event_kind::modify_pending: planner::step_modify_pending(p); break;
        case event_kind::cancel_pending:
        case event_kind::close: planner::step_close(p); break;
        case event_kind::modify_bracket: planner::step_modify_bracket(p); break;
        case event_kind::modify_position: planner::step_modify_position(p); break;
        case event_kind::position_switch: planner::step_switch(p); break;
        default: break;
    }
    // Bracket step: with a book the legs follow the net position whatever the kind did. Net mode sizes the legs over
    // what the copies hold, not from a quantity handed in: none is scaled for it.
    if (!p.book.empty()) plan_bracket_update(e, r, p.key, std::nullopt, view, out, p.bracket, p.book, unsized);
    // Finishing step.
    for (size_t i = first; i < out.size(); ++i) {
        command& c = out[i];
        const bool leg = protective(c.key.id.role);
        c.prev_ticket = e.position_id_prev;
        c.source_size = e.lots;
        if (leg) c.tif.clear();
        else c.tif = e.tif;
        c.outside_rth = e.outside_rth;
        c.symbol = r.symbol;
        if (c.key.id.role == order_role::entry && c.kind != command_kind::cancel &&
            !(no_algo(e.algo) && no_algo(c.algo) && c.algo.display_size == 0))
            c.algo = scaled_algo(e.algo, c.qty, r.qty_per_lot, r.size_factor);
    }
}

}  // namespace

net_bracket form_net_bracket(const std::vector<mt_position>& positions) {
    double sum = 0;
    for (const auto& p : positions)
        if (p.lots > 0) sum += p.is_buy ? p.lots : -p.lots;
    net_bracket nb;
    if (!(std::fabs(sum) >= 1e-9)) return nb;
    nb.valid = true;
    nb.is_buy = sum > 0;
    nb.lots = std::fabs(sum);
    const mt_position* carrier = nullptr;
    for (const auto& p : positions) {
        if (p.lots <= 0 || p.is_buy != nb.is_buy) continue;
        if (!carrier || p.lots > carrier->lots || (p.lots == carrier->lots && p.ticket < carrier->ticket)) carrier = &p;
    }
    if (carrier) {
        nb.sl = carrier->sl;
        nb.tp = carrier->tp;
        nb.ticket = carrier->ticket;
    }
    return nb;
}

namespace {

// Appends to out, so that a leg cancelled by an earlier route of the batch is not cancelled twice.
void plan_routes_into(const mt_event& e, const std::vector<route>& routes, const state_view& view,
                      const std::vector<mt_position>& positions, std::vector<command>& out, unsized_list* unsized) {
    const net_bracket bracket = form_net_bracket(positions);
    const uint64_t pk = position_key(e);
    if (pk == 0) return;
    // A close plans up to four commands a route; growing the list command by command copied it again and again.
    out.reserve(out.size() + 4 * routes.size());
    // The book of each route that excludes positions in the one list: a copy of the positions per route cost each
    // target an allocation.
    thread_kept_vector<mt_position, struct route_book> kept_book;
    for (const route& r : routes)
        if (r.target_id >= 1) plan_one_route(e, r, view, out, unsized, pk, positions, bracket, *kept_book);
}

}  // namespace

std::vector<command> plan_routes(const mt_event& e, const std::vector<route>& routes, const state_view& view,
                                 const std::vector<mt_position>& positions, unsized_list* unsized) {
    std::vector<command> out;
    plan_routes_into(e, routes, view, positions, out, unsized);
    return out;
}

std::vector<command> plan(const mt_event& e, const std::vector<route>& routes, const state_view& view,
                          const std::vector<mt_position>& positions, unsized_list* unsized) {
    std::vector<command> out;
    plan_into(e, routes, view, positions, unsized, out);
    return out;
}

void plan_into(const mt_event& e, const std::vector<route>& routes, const state_view& view,
               const std::vector<mt_position>& positions, unsized_list* unsized, std::vector<command>& out) {
    out.clear();
    const auto ignores = [](const route& r) { return r.ignore_sltp; };
    if (std::none_of(routes.begin(), routes.end(), ignores)) {
        plan_routes_into(e, routes, view, positions, out, unsized);
        return;
    }
    mt_event bare = e;
    bare.stop_loss = 0;
    bare.take_profit = 0;
    std::vector<mt_position> bare_positions = positions;
    for (auto& p : bare_positions) p.sl = p.tp = 0;
    std::vector<route> with_levels, without_levels;
    for (const route& r : routes) (r.ignore_sltp ? without_levels : with_levels).push_back(r);
    plan_routes_into(e, with_levels, view, positions, out, unsized);
    plan_routes_into(bare, without_levels, view, bare_positions, out, unsized);
}

}  // namespace routing
