// The setup area's read-only helpers of its dialogs: the confirmation questions asked before risky actions, the
// preview of Maintain Source Positions, a source's performance filter and the seed of "protect all targets".
// Each page reads and writes in one hand-over to the core thread; the texts come worded from the operations layer.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>

#include "service/web_pages.h"
#include "service/web_setup.h"
#include "src/config/i18n.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/on_core.h"
#include "src/session/setup_maintain.h"
#include "src/session/setup_perf_filter.h"
#include "src/session/setup_remote.h"
#include "src/session/setup_route_form.h"
#include "src/session/setup_source_form.h"
#include "src/session/setup_target_form.h"

namespace web::views {

// Serves the set-up dialogs with what they show before the user decides: setup_question_page picks
// the branch by page name, and the branch turns query parameters into keys, reads on the core
// thread and writes one JSON object. The look-up of a confirmation text does not change threads
// itself, so it has to be called inside on_core, as the page does. It compares `what` with fixed
// words, and these are the contract with whoever sends the query: a renamed word falls through to
// an empty question.
setup_question question_for(const std::string& what, int64_t source, int target, const std::string& sender) {
    if (what == "block_source") return {i18n::tr("Block source"), core::setup::block_question(source)};
    if (what == "stop_entries")
        // Already stopped: no question, the browser resumes at once.
        return {i18n::tr("Stop new entries"), routing::signal_output::openings_stopped(source)
                                                  ? std::string()
                                                  : core::setup::stop_entries_question()};
    // source_of gives an empty pointer when no source has the key, and it is passed on unchecked,
    // so source_delete_question receives null in that case.
    if (what == "delete_source")
        return {i18n::tr("Delete source"), core::setup::source_delete_question(source_of(source))};
    if (what == "delete_target") return {i18n::tr("Delete target"), core::setup::target_delete_question(target)};
    if (what == "deactivate_target")
        return {i18n::tr("Deactivate target"), core::setup::target_deactivate_question(target)};
    if (what == "all_routes_off") return {i18n::tr("All connectors off"), core::setup::all_connectors_off_question()};
    if (what == "fetch_mappings") {
        // The company of a source that exists wins over `sender`; the caller's text is used only
        // when the key finds nothing. `s` keeps the source alive while its company is read.
        const auto s = source_of(source);
        return {i18n::tr("Symbol tables"), core::setup::fetch_mappings_question(s ? s->company().str() : sender)};
    }
    return {};
}

namespace {

void maintain_page(const query& q, json::writer& w) {
    // Parameters are read before the hand-over, since they need only the query. param_int yields a
    // wider integer than a target id, hence the narrowing to int.
    const int target = static_cast<int>(param_int(q, "target"));
    const int64_t source = param_int(q, "source");
    // The lambda captures the writer and both ids by reference, so it depends on on_core returning
    // only after the lambda has run.
    core::actions::on_core([&] {
        const core::setup::maintain_plan plan = core::setup::maintain_preview(target, source);
        w.StartObject();
        json::str(w, "title", plan.title);
        json::num(w, "refused", plan.refused);
        json::str(w, "refusal", plan.refusal);
        json::str(w, "question", plan.question);
        // Only the number of sources goes out, not the list; the cast turns the container's
        // unsigned size into the signed type written here.
        json::num(w, "sources", static_cast<int64_t>(plan.sources.size()));
        json::num(w, "own_positions", plan.own_positions);
        w.EndObject();
    });
}

void perf_filter_page(const query& q, json::writer& w) {
    const int64_t source = param_int(q, "source");
    core::actions::on_core([&] {
        const core::setup::perf_filter_view v = core::setup::perf_filter_of(source);
        w.StartObject();
        json::str(w, "name", v.name);
        json::str(w, "status", v.text);
        json::str(w, "text", v.rule);
        json::boo(w, "has_rule", v.has_rule);
        w.EndObject();
    });
}

void ap_all_page(json::writer& w) {
    core::actions::on_core([&] {
        // These are starting values handed over by reference: whatever ap_all_seed leaves unset
        // goes to the dialog as off, 10.0 and no trail.
        bool on = false, trail = false;
        double pct = 10.0;
        const int count = core::setup::ap_all_seed(on, pct, trail);
        w.StartObject();
        json::num(w, "count", count);
        json::boo(w, "on", on);
        json::dbl(w, "pct", pct);
        json::boo(w, "trail", trail);
        // The key is written in every case so the object keeps its shape: a count of 0 carries the
        // explanation, a count of 3 an empty string.
        json::str(w, "none_text", count == 0 ? core::setup::ap_none_text() : std::string());
        w.EndObject();
    });
}

}  // namespace

bool setup_question_page(const std::string& name, const query& q, json::writer& w) {
    if (name == "setup_question") {
        // Unlike the three helpers above, only the look-up runs on the core thread here. The two
        // strings come back by value and are written on the calling thread.
        const setup_question asked = core::actions::on_core([&] {
            return question_for(param(q, "what"), param_int(q, "source"), static_cast<int>(param_int(q, "target")),
                                param(q, "sender"));
        });
        w.StartObject();
        json::str(w, "title", asked.title);
        json::str(w, "text", asked.text);
        w.EndObject();
    } else if (name == "setup_maintain") {
        maintain_page(q, w);
    } else if (name == "setup_perf_filter") {
        perf_filter_page(q, w);
    } else if (name == "setup_ap_all") {
        ap_all_page(w);
    } else {
        // Reached before anything is written, so the writer is still untouched when the name
        // belongs to no page here.
        return false;
    }
    return true;
}

}  // namespace web::views
