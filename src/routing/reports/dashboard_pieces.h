#pragma once
// The small pieces the dashboard page is drawn with: translation into the page's language, the display stamp, the
// source colours, the curve charts and the weekday / hour-block tables. Pure functions of their arguments.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/config/i18n.h"
#include "src/routing/perf/perf_buckets.h"
#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_rank.h"
#include "src/routing/reports/perf_dashboard.h"

namespace perf_dashboard::detail {

std::string T(i18n::lang lang, const char* text);
// "YYYY-MM-DD hh:mm" of a time shifted by the offset; days floored before 1970, seconds cut off.
std::string stamp(int64_t time_us, int offset_minutes);
using routing::perf::fixed;
// |id| mod 8 + 1: the palette slot a source is drawn in everywhere (tables, curves, images).
int colour_slot(int64_t source_id);
std::string colour(int64_t source_id);  // "var(--series-N)"
// The hover key of a source in `keys` (dashboard_data::keys); "" for a source not in it.
std::string hover_key(const std::map<int64_t, std::string>& keys, int64_t source_id);
// One line per series, labelled with the escaped name and keyed by hover_key; `unit` receives "day" or "week".
std::string draw_curves(const std::vector<series>& list, const std::map<int64_t, std::string>& keys, bool in_r,
                        int offset_minutes, std::string& unit, i18n::lang lang);
// One row per ranked source that has cells, one cell per label: mean R from 20 trades on, the count alone below.
std::string cell_table(const std::string& title, const std::vector<routing::perf::source_score>& ranked,
                       const std::map<int64_t, std::vector<routing::perf::cell>>& cells,
                       const std::vector<std::string>& labels, i18n::lang lang);

}  // namespace perf_dashboard::detail
