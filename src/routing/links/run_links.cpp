/*
 * Holds the one installed link set and makes the engine's calls through it: publishing does
 * nothing, and the two questions answer false, where the function is empty.
 */
#include "src/routing/links/run_links.h"

#include "liball/std/slot.h"

namespace routing {

namespace {
// Starts as an empty set rather than null, because the callers below dereference it without a
// check.
slot<std::shared_ptr<const run_links>> g_links{std::make_shared<const run_links>()};
}  // namespace

std::shared_ptr<const run_links> links() { return g_links.get(); }

void change_links(const std::function<void(run_links&)>& edit) { change_copy(g_links, edit); }

void signal_publish(routed_source& source, const mt_event& e) {
    if (const auto l = links(); l->publish) l->publish(source, e);
}

bool signal_is_published(long long source_id) {
    const auto l = links();
    return l->is_published && l->is_published(source_id);
}

bool perf_filter_drops_event(long long source_id, const char* source, const mt_event& e, bool known,
                             filter_answer& answer) {
    const auto l = links();
    return l->perf_filter_drops_event && l->perf_filter_drops_event(source_id, source, e, known, answer);
}

}  // namespace routing
