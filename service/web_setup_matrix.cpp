// The routing matrix page: every source a column, every target a row, every connector a tile with its counters.
// Written in one hand-over to the core thread, so the columns, rows, connectors and counters show one moment.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <vector>

#include "service/web_setup.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/perf/perf_filter.h"
#include "src/session/app.h"
#include "src/session/route_state.h"
#include "src/session/setup_marks.h"
#include "src/session/setup_matrix.h"
#include "src/session/setup_summary.h"
#include "src/session/setup_target_form.h"

namespace web::views {

namespace {

namespace rs = core::route_state;

// Writes the routing grid as one JSON object in two stages: matrix() first gathers the heads, the
// end states and the target records into parallel vectors, then writes the columns, the rows and
// one cell for each pair of target and source from them. The small helpers write a single column
// or row and are handed its state as an argument, so a header and the tiles beside it rest on the
// same reading. Nothing here changes threads: the whole call must already run on the core thread.
const char* source_kind(const zorb_metatrader& s) {
    switch (s.source_kind()) {
        case zorb_metatrader::kind_ibkr: return "tws";
        case zorb_metatrader::kind_signal: return "signal";
        case zorb_metatrader::kind_remote: return "remote";
        default: return "mt";
    }
}

// The client group is tested first, and whatever is neither that nor an mt target is reported as
// "tws", so a new kind added to zorbex_target would show as "tws" until it gets its own branch.
const char* target_kind(const zorbex_target& t) {
    if (t.kind == zorbex_target::client_group) return "client";
    return t.kind == zorbex_target::mt_target ? "mt" : "tws";
}

void source_column(json::writer& w, const core::setup::source_head& head, int state) {
    w.StartObject();
    json::id64(w, "key", head.source_id);
    json::str(w, "name", head.title);
    json::str(w, "header", head.text);
    json::num(w, "state", state);
    json::str(w, "state_name", rs::end_state_name(state));
    json::num(w, "group", core::setup::source_group_state(head.source_id));
    // A head can be listed without a source object behind it. The four keys in this branch are
    // then absent, not empty, so a reader of the JSON has to treat them as optional.
    if (const auto s = source_of(head.source_id)) {
        json::str(w, "kind", source_kind(*s));
        json::boo(w, "active", s->active());
        json::boo(w, "running", s->running());
        json::str(w, "log_name", s->log_name().str());
    }
    // Asked by key and not through the object, so the flag is written even for a column whose
    // source object was not found.
    json::boo(w, "blocked_by_hand", routing::perf_filter_is_manually_blocked(head.source_id));
    w.EndObject();
}

// `t` may be null. The row is still written, with its text made from the title and state, but
// without "kind" and "enabled".
void target_row(json::writer& w, const core::setup::target_head& head, const std::shared_ptr<zorbex_target>& t,
                int state) {
    w.StartObject();
    json::num(w, "id", head.target_id);
    json::str(w, "name", head.title);
    json::str(w, "text", core::setup::target_row_text(t, head.title, state));
    json::num(w, "state", state);
    json::str(w, "state_name", rs::end_state_name(state));
    if (t) {
        json::str(w, "kind", target_kind(*t));
        json::boo(w, "enabled", t->enabled.load());
    }
    w.EndObject();
}

}  // namespace

void matrix(bool descending, json::writer& w) {
    // May be null. The grid is still written then: every record and route below becomes null, so
    // the cells show connectors that do not exist.
    zorb_globals* g = vlx_app::globals();
    const std::vector<core::setup::source_head> sources = core::setup::matrix_sources();
    // matrix_targets takes the opposite sense of this function's parameter, hence the negation:
    // descending = true passes false.
    const std::vector<core::setup::target_head> targets = core::setup::matrix_targets(!descending);
    const std::map<long long, std::string> mapping_names = core::setup::mapping_names();

    // `keys` and `source_states` run parallel to `sources` (index c), as the three vectors below
    // do to `targets` (index r). Each loop pass must push to every one of them, or the cells pair
    // a connector with the wrong end.
    std::vector<long long> keys;
    std::vector<int> source_states;
    for (const auto& s : sources) {
        keys.push_back(s.source_id);
        source_states.push_back(rs::source_state(s.source_id));
    }
    std::vector<int> ids;
    std::vector<int> target_states;
    std::vector<std::shared_ptr<zorbex_target>> records;
    for (const auto& t : targets) {
        ids.push_back(t.target_id);
        target_states.push_back(rs::target_state(t.target_id));
        records.push_back(g ? g->target(t.target_id) : nullptr);
    }

    w.StartObject();
    w.Key("sources");
    w.StartArray();
    for (size_t c = 0; c < sources.size(); ++c) source_column(w, sources[c], source_states[c]);
    w.EndArray();
    w.Key("targets");
    w.StartArray();
    for (size_t r = 0; r < targets.size(); ++r) target_row(w, targets[r], records[r], target_states[r]);
    w.EndArray();

    // A flat list, one target row after the other, in the order of `keys` and `ids`. With 4
    // sources, the cell of target row 2 and source column 1 is at 2 * 4 + 1 = 9.
    const std::vector<routing::marks::cell> marks = core::setup::count_marks(keys, ids);
    w.Key("cells");
    w.StartArray();
    for (size_t r = 0; r < targets.size(); ++r) {
        const bool group = records[r] && records[r]->kind == zorbex_target::client_group;
        for (size_t c = 0; c < sources.size(); ++c) {
            // Null when this pair has no connector. The shared pointer keeps the record alive
            // while the raw pointer from get() is handed out below.
            const std::shared_ptr<const zorbex_route> route = g ? g->route(keys[c], ids[r]) : nullptr;
            const bool enabled = route && route->enabled;
            const rs::tile_result tile = rs::tile_of(route.get(), source_states[c], target_states[r]);
            // The index is checked against the size of the answer, so a list shorter than rows
            // times columns gives a default cell instead of a read past its end.
            const routing::marks::cell mark =
                r * sources.size() + c < marks.size() ? marks[r * sources.size() + c] : routing::marks::cell{};
            const core::setup::mark_texts tips = core::setup::mark_tooltips(mark);
            // Worded once because a client group uses the same text for "detail" and "brief";
            // other targets get a long and a short summary of the route.
            const std::string group_text = group ? core::setup::group_tile_text(keys[c], enabled) : std::string();
            w.StartObject();
            json::id64(w, "source", keys[c]);
            json::num(w, "target", ids[r]);
            // "exists" and "enabled" are separate on purpose of the three cases: no connector
            // gives false/false, one switched off true/false, one switched on true/true.
            json::boo(w, "exists", route != nullptr);
            json::boo(w, "enabled", enabled);
            json::str(w, "state", rs::tile_name(tile.kind));
            json::str(w, "marker", tile.text);
            json::boo(w, "group", group);
            json::str(w, "detail", group ? group_text : core::setup::route_summary(route.get(), mapping_names));
            json::str(w, "brief", group ? group_text : core::setup::route_summary_short(route.get()));
            json::num(w, "copies", mark.copied);
            json::num(w, "errors", mark.refused);
            json::num(w, "warnings", mark.not_sent);
            json::str(w, "copies_text", tips.copied);
            json::str(w, "errors_text", tips.refused);
            json::str(w, "warnings_text", tips.not_sent);
            w.EndObject();
        }
    }
    w.EndArray();
    json::boo(w, "all_on", core::setup::any_route_on());
    json::num(w, "marks_since_ms", core::setup::marks_since_ms());
    json::boo(w, "offer_metatrader", core::setup::target_form_new().offer_metatrader);
    w.EndObject();
}

}  // namespace web::views
