#include "src/routing/links/run_links.h"

#include <mutex>

namespace routing {

namespace {
std::mutex g_lock;
std::shared_ptr<const run_links> g_links = std::make_shared<run_links>();
}  // namespace

std::shared_ptr<const run_links> links() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_links;
}

void change_links(const std::function<void(run_links&)>& edit) {
    std::lock_guard<std::mutex> g(g_lock);
    auto next = std::make_shared<run_links>(*g_links);
    edit(*next);
    g_links = std::move(next);
}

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

void perf_record(long long source_id, const char* source, const mt_event& e, const char* qty_unit, perf_verdict verdict,
                 ignore_reason reason, const std::vector<int>& targets) {
    if (const auto l = links(); l->perf_record)
        l->perf_record(source_id, source, e, qty_unit, verdict, reason, targets);
}

}  // namespace routing
