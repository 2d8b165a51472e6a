/*
 * Forwards the filter's questions and commands to the functions held in the installed link set,
 * checking for each one separately whether it is there. A missing function yields a fixed answer:
 * an empty rule, a refusal with a text, false, or a log line for the hand block and its release.
 */
#include "src/routing/links/perf_filter_ops.h"

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/links/run_links.h"

namespace routing {

const char* const perf_filter_missing = "the performance filter is not part of this build";

bool perf_filter_rule_get(long long source_id, std::string& rule) {
    // The local pointer holds the set for the whole call, so a change_links on another thread
    // cannot free the function while it runs.
    const auto l = links();
    if (l->perf_filter_rule_get) return l->perf_filter_rule_get(source_id, rule);
    rule.clear();
    return false;
}

bool perf_filter_rule_set(long long source_id, const std::string& rule, std::vector<std::string>& errors) {
    const auto l = links();
    if (l->perf_filter_rule_set) return l->perf_filter_rule_set(source_id, rule, errors);
    // Replaces whatever the caller's list held, leaving exactly one error.
    errors.assign(1, perf_filter_missing);
    return false;
}

void perf_filter_rule_clear(long long source_id) {
    if (const auto l = links(); l->perf_filter_rule_clear) l->perf_filter_rule_clear(source_id);
}

bool perf_filter_is_manually_blocked(long long source_id) {
    const auto l = links();
    return l->perf_filter_is_manually_blocked && l->perf_filter_is_manually_blocked(source_id);
}

namespace {
void hand_block(long long source_id, const std::string& label, bool blocked) {
    if (const auto l = links(); l->perf_filter_hand_block) return l->perf_filter_hand_block(source_id, label, blocked);
    // Nothing is blocked: the operator is told so rather than left believing the entries stop.
    zorbex_log::printa(core::main_log(), 2, blocked ? "perf_filter_block" : "perf_filter_unblock", true,
                       "Source '%s': new entries not %s - %s", label, blocked ? "blocked" : "released",
                       perf_filter_missing);
}
}  // namespace

void perf_filter_block(long long source_id, const std::string& label) { hand_block(source_id, label, true); }
void perf_filter_unblock(long long source_id, const std::string& label) { hand_block(source_id, label, false); }

bool perf_filter_house_enabled() {
    const auto l = links();
    return l->perf_filter_house_enabled && l->perf_filter_house_enabled();
}

void perf_filter_status(long long source_id, int& verdict, std::string& reason, bool& in_force) {
    // Set first, so the caller reads unrated, no reason and not in force when no function is there
    // to fill them.
    verdict = 0;
    reason.clear();
    in_force = false;
    if (const auto l = links(); l->perf_filter_status) l->perf_filter_status(source_id, verdict, reason, in_force);
}

}  // namespace routing
