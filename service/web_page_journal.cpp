// The journal page: what became of each source order, newest first, from the shared order journal. Written on
// the worker thread; the journal guards itself.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <map>

#include "service/web_area_diagnosis.h"
#include "service/web_pages.h"
#include "src/routing/trail/journal_source.h"
#include "src/routing/trail/trace_docs.h"
#include "src/routing/trail/trace_grouping.h"

namespace web::views::pages {

// Writes the order journal as one JSON array, with an object for each action and a nested array of
// its legs. It refreshes the journal, takes the list of actions, looks up the target tags in one
// call and then walks the list backwards until the row limit is reached. An optional target in the
// query keeps only the actions with a leg to that target.
void journal(const query& q, json::writer& w) {
    w.StartArray();
    routing::trail::journal_source& journal = routing::trail::shared_journal();
    journal.refresh();
    const std::vector<routing::trail::action> actions = journal.actions();
    const int32_t target = static_cast<int32_t>(param_int(q, "target"));
    const int limit = row_limit(q);
    // The target tags, read on the core thread once for every leg's target.
    std::set<int> ids;
    // Ids are gathered from the whole list, before filter and limit apply; the set keeps each id
    // once.
    for (const auto& a : actions)
        for (const auto& l : a.legs) ids.insert(l.target);
    std::map<int, std::string> tags = tags_of(ids);
    int written = 0;
    // The limit counts written rows, not visited ones, so actions skipped by the filter do not use
    // it up and older matches are still found.
    for (auto it = actions.rbegin(); it != actions.rend() && written < limit; ++it) {
        const routing::trail::action& a = *it;
        if (target != 0) {
            bool has_leg = false;
            for (const auto& l : a.legs) has_leg |= l.target == target;
            if (!has_leg) continue;
        }
        // The filter target shapes the summary, but the legs array below still lists the action's
        // legs to other targets.
        const routing::trail::row_summary s = journal.summarize(a, target);
        w.StartObject();
        json::str(w, "time", a.stamp);
        json::str(w, "source", a.source);
        json::id64(w, "ticket", a.ticket);
        json::str(w, "symbol", a.symbol);
        json::str(w, "context", routing::trail::context_name(a.context));
        // Any side other than 1 or 2 is written as an empty text.
        json::str(w, "side", a.side == 1 ? "BUY" : a.side == 2 ? "SELL" : "");
        json::str(w, "type", a.type);
        json::dbl(w, "lots", a.lots);
        json::str(w, "result", s.result);
        json::str(w, "state", routing::trail::state_class(s.state));
        json::str(w, "why", s.why);
        json::str(w, "latency", s.latency);
        w.Key("legs");
        w.StartArray();
        for (const auto& l : a.legs) {
            w.StartObject();
            json::num(w, "target", l.target);
            // An id missing from the map yields an empty tag, because operator[] inserts an empty
            // string for it.
            json::str(w, "target_tag", l.target > 0 ? tags[l.target] : std::string());
            json::str(w, "result", routing::trail::outcome_label(static_cast<int>(l.outcome)));
            json::str(w, "why", l.error_text);
            json::str(w, "out_ms", routing::trail::latency_ms(l.wire_out_us));
            json::str(w, "ack_ms", routing::trail::latency_ms(l.wire_in_us));
            json::str(w, "fill_ms", routing::trail::latency_ms(l.fill_us));
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        ++written;
    }
    w.EndArray();
}

}  // namespace web::views::pages
