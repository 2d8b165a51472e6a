#include "src/routing/perf/perf_filter.h"

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace routing {

namespace {

constexpr const char* missing = "the performance filter is not part of this build";

// Nothing is blocked or released: the operator reads so rather than believing the entries stop.
void hand_decision_not_taken(const char* source, bool block) {
    zorbex_log::printa(core::main_log(), 2, block ? "perf_filter_block" : "perf_filter_unblock", true,
                       "Source '%s': new entries not %s - %s", source ? source : "", block ? "blocked" : "released",
                       missing);
}

}  // namespace

bool perf_filter_house_enabled() { return false; }

bool perf_filter_rule_get(long long, std::string& text) {
    text.clear();
    return false;
}

bool perf_filter_rule_set(long long, const std::string&, std::vector<std::string>& messages) {
    messages.assign(1, missing);
    return false;
}

bool perf_filter_rule_clear(long long) { return true; }

void perf_filter_block(long long, const char* source) { hand_decision_not_taken(source, true); }
void perf_filter_unblock(long long, const char* source) { hand_decision_not_taken(source, false); }
bool perf_filter_is_manually_blocked(long long) { return false; }

}  // namespace routing
