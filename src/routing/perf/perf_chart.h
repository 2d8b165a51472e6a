#pragma once
// Cumulative results (in R or in money) as one inline SVG line chart: a time axis with day or week separators at
// local midnight, a zero line that is always inside the range, the range's top and bottom values, and per series a
// hover group (class "sgroup", data-k = its key) with its line and an end label. The page kit's style sheet and hover
// script give it its look and behaviour.
//
// A series' colour, label and key are written unescaped: callers pass palette variables and escaped texts.
#include <string>
#include <vector>

#include "src/routing/perf/perf_trades.h"

namespace routing::perf {

struct chart_series {
    std::string colour;  // e.g. "var(--series-2)"
    std::string label;
    std::string key;
    std::vector<curve_point> points;
};

// The SVG, or chart_empty_note(empty_text) when no series has a point. `unit` receives "day" or "week", the
// separators drawn.
std::string draw_equity_chart(const std::vector<chart_series>& series, int offset_minutes, int decimals,
                              std::string& unit, const std::string& empty_text);
std::string chart_empty_note(const std::string& text);
// The local date of a time as "MM-DD".
std::string chart_day_label(int64_t time_us, int offset_minutes);

}  // namespace routing::perf
