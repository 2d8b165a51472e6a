// What the console's listings gather: one core::actions::on_core per command reads the registry of sources, the
// published targets and connectors and their route states, or the targets' position rows; the lines are written on
// the calling thread (console_listing.cpp).
#include "service/console_cmd.h"

#include <map>
#include <memory>

#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/session/app.h"
#include "src/session/on_core.h"
#include "src/session/route_state.h"
#include "src/session/shell_ops.h"
#include "src/session/trading_positions.h"

namespace console_cmd {
namespace {

using source_list = std::vector<zorb_metatrader_map::source_ptr>;

// A snapshot of the registered sources; none before the registry exists. On the core thread.
source_list registered_sources() {
    source_list all;
    // Without globals, or with a registry of another type, the pointer is null and the list stays
    // empty, so callers need no check for that; null entries they do skip themselves.
    zorb_globals* g = vlx_app::globals();
    if (const auto registry = g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr)
        registry->export_elements_const(all);
    return all;
}

// Dereferences the source unchecked, so callers test the pointer first.
std::string source_name(const zorb_metatrader_map::source_ptr& source) {
    const std::string label = source->label().str();
    return label.empty() ? source->source_label().str() : label;
}

// The body writes to a local by reference, here as in the other commands, which relies on on_core
// returning after the body has run.
signal_counts today() {
    signal_counts n;
    core::actions::on_core([&] {
        const core::shell::status_line s = core::shell::status_line_now();
        n.copied = s.copied_today;
        n.not_copied = s.not_copied_today;
    });
    return n;
}

}  // namespace

// The rows take names and kinds as std::string copies, so that nothing of a source is touched once
// the core body is left.
std::vector<line> sources() {
    std::vector<source_item> items;
    core::actions::on_core([&] {
        for (const auto& s : registered_sources())
            if (s)
                items.push_back({source_name(s), s->kind_name().str(),
                                 core::route_state::source_state(s->mtinstance_hash_signed())});
    });
    return source_lines(items);
}

std::vector<line> targets() {
    std::vector<target_item> items;
    core::actions::on_core([&] {
        zorb_globals* g = vlx_app::globals();
        // The early return leaves items empty, and the listing then says that there is no target
        // yet.
        if (!g) return;
        for (const auto& t : g->targets())
            if (t)
                items.push_back({g->target_tag(t->target_id).str(), t->kind, core::route_state::target_state(t->target_id)});
    });
    return target_lines(items);
}

std::vector<line> routes() {
    std::vector<route_item> items;
    core::actions::on_core([&] {
        zorb_globals* g = vlx_app::globals();
        if (!g) return;
        // Built ahead of the routes so that each finds its source's name by id; should two sources
        // share a hash, emplace keeps the first.
        std::map<int64_t, std::string> names;
        for (const auto& s : registered_sources())
            if (s) names.emplace(s->mtinstance_hash_signed(), source_name(s));
        for (const zorbex_route& r : g->routes()) {
            // A route may name a source that is not registered; it is then listed by its id, for
            // example -42.
            const auto named = names.find(r.source_uid);
            const core::route_state::tile_result tile = core::route_state::tile_of(
                &r, core::route_state::source_state(r.source_uid), core::route_state::target_state(r.target_id));
            items.push_back({named != names.end() ? named->second : std::to_string(r.source_uid),
                             g->target_tag(r.target_id).str(), tile.kind, tile.text, r.enabled});
        }
    });
    return route_lines(items);
}

std::vector<std::vector<console_ui::part>> positions() {
    std::vector<position_item> items;
    core::actions::on_core([&] {
        // The sign is carried apart from the position text, so the formatter picks the colour
        // without parsing it.
        for (const auto& r : core::trading::position_rows(-1, true))
            items.push_back({r.master, r.account, r.symbol, r.position, r.avgprice, r.value, r.sign});
    });
    return position_lines(items);
}

std::vector<line> signals() { return signal_lines(today()); }

std::vector<line> report(unsigned long errors, unsigned long warnings) {
    // Taken in a core step of its own that is over before the copier time is read, so the two
    // figures can be a moment apart.
    const signal_counts n = today();
    // The copy times have a lock of their own: read here, off the core thread.
    return report_lines(n, errors, warnings, routing::loadtest_copier_time_line(routing::loadtest_snapshot()));
}

}  // namespace console_cmd
