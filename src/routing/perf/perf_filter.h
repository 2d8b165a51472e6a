#pragma once
// The operator's side of the performance entry filter: the house switch, a source's rule and the hand block of its
// new entries (its verdict: perf_filter_status, run_links.h).
//
// The filter itself is not part of this build. Until it is, every operation answers what is true without it: the
// switch off, no rule (an empty default text), nothing stored, nothing blocked - and a hand
// block only says in the log that it did not happen.
#include <string>
#include <vector>

namespace routing {

// The house switch /Routing/perf_filter.
bool perf_filter_house_enabled();

// True with the stored text; false with the default rule text when none is stored.
bool perf_filter_rule_get(long long source_id, std::string& text);
// Parses, checks, stores and applies the text; false with the messages when it is refused or cannot be stored
// (the stored and the applied rule then unchanged).
bool perf_filter_rule_set(long long source_id, const std::string& text, std::vector<std::string>& messages);
// Removes the rule and the filter state (the manual decision with it); true when storage removed them.
bool perf_filter_rule_clear(long long source_id);

void perf_filter_block(long long source_id, const char* source);
// Hands the decision back to the rule.
void perf_filter_unblock(long long source_id, const char* source);
bool perf_filter_is_manually_blocked(long long source_id);

}  // namespace routing
