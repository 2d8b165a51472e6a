#pragma once
// The operator's side of the performance entry filter, as the setup page uses it: a source's rule text, the hand
// block of its new entries, the house switch and the verdict. The filter installs these through change_links; until
// it does, each answers what is true without it: no rule, nothing stored, nothing blocked, the switch off, every
// source unrated and the filter not in force.
#include <string>
#include <vector>

namespace routing {

// The text every stand-in answer gives while no filter is installed.
extern const char* const perf_filter_missing;

// True with the source's stored rule (JSON text); false with the default rule text (switched off).
bool perf_filter_rule_get(long long source_id, std::string& rule);
// Parses, checks, stores and applies the rule; false with the error texts (the stored rule unchanged).
bool perf_filter_rule_set(long long source_id, const std::string& rule, std::vector<std::string>& errors);
// Removes the source's rule and its filter state.
void perf_filter_rule_clear(long long source_id);
bool perf_filter_is_manually_blocked(long long source_id);
// Blocks the source's new entries by hand, or lifts the hand block so that the rule decides again.
void perf_filter_block(long long source_id, const std::string& label);
void perf_filter_unblock(long long source_id, const std::string& label);
// "/Routing/perf_filter".
bool perf_filter_house_enabled();
// Verdict 0 unrated, 1 allowed, 2 blocked, with its reason and whether the filter is in force for the source.
void perf_filter_status(long long source_id, int& verdict, std::string& reason, bool& in_force);

}  // namespace routing
