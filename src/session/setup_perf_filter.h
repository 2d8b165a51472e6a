#pragma once
// The performance-filter form of a source on the setup page: its rule, the house switch and the verdict in one
// status block, and the save or removal of the rule. Core thread (inside core::run_sync). The filter's own
// operations are routing::perf_filter_* (src/routing/perf/perf_filter.h).
#include <string>

namespace core::setup {

struct perf_filter_view {
    std::string name;  // the source's label; empty when no source has the id
    std::string text;  // the rule line, then the house switch, the source and the verdict
    std::string rule;  // the stored rule, or the default rule text
    bool has_rule = false;
};

perf_filter_view perf_filter_of(long long source_id);
// clear removes the rule (always true). Otherwise true when the rule was stored; false with message holding the
// header line and one line per error of the filter.
bool perf_filter_save(long long source_id, const std::string& rule_text, bool clear, std::string& message);

}  // namespace core::setup
