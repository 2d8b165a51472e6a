/*
 * Holds the formatting helpers shared by the dashboard's sections. Colour and hover key are both
 * derived from the source id, which is what lets a table row, a legend entry and a chart line of
 * one source match. The drawing functions escape source names themselves, so callers pass them
 * raw.
 */
#include "src/routing/reports/dashboard_pieces.h"

#include <cstdio>

#include "src/routing/perf/perf_chart.h"
#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/perf/perf_stats.h"

namespace perf_dashboard::detail {

using routing::perf::esc;

std::string T(i18n::lang lang, const char* text) { return i18n::tr_in(lang, text); }

std::string stamp(int64_t time_us, int offset_minutes) { return routing::perf::stamp(time_us, offset_minutes, false); }

int colour_slot(int64_t source_id) {
    // Negating as unsigned is defined even for the smallest int64. Both signs of an id share a
    // slot: 13 and -13 leave 5 and give slot 6.
    const uint64_t magnitude = source_id < 0 ? 0 - uint64_t(source_id) : uint64_t(source_id);
    return int(magnitude % 8) + 1;
}

std::string colour(int64_t source_id) { return "var(--series-" + std::to_string(colour_slot(source_id)) + ")"; }

std::string hover_key(const std::map<int64_t, std::string>& keys, int64_t source_id) {
    const auto it = keys.find(source_id);
    return it == keys.end() ? std::string() : it->second;
}

std::string draw_curves(const std::vector<series>& list, const std::map<int64_t, std::string>& keys, bool in_r,
                        int offset_minutes, std::string& unit, i18n::lang lang) {
    std::vector<routing::perf::chart_series> chart;
    chart.reserve(list.size());
    // The chart writes labels unchanged: a name from an EA or an operator must not become markup.
    for (const series& s : list)
        chart.push_back({colour(s.source_id), esc(s.name), hover_key(keys, s.source_id), s.points});
    const char* empty = in_r ? i18n::mark("No closed trade carries a result yet - there is nothing to draw. This is "
                                          "not an empty chart, it is an empty book.")
                             : i18n::mark("No copied trade has both a filled entry and a filled exit yet.");
    return routing::perf::draw_equity_chart(chart, offset_minutes, in_r ? 1 : 0, unit, T(lang, empty));
}

std::string cell_table(const std::string& title, const std::vector<routing::perf::source_score>& ranked,
                       const std::map<int64_t, std::vector<routing::perf::cell>>& cells,
                       const std::vector<std::string>& labels, i18n::lang lang) {
    std::string s = "<h3 style=\"font-size:13px;font-weight:600;margin:16px 0 5px\">" + esc(title) + "</h3><table><tr><th class=\"src\">" + T(lang, "Source") +
                    "</th>";
    for (const std::string& l : labels) s += "<th>" + esc(l) + "</th>";
    s += "</tr>";
    for (const routing::perf::source_score& sc : ranked) {
        const auto it = cells.find(sc.source_id);
        // A source without cells gets no row at all, rather than a row of dots.
        if (it == cells.end()) continue;
        s += "<tr><td class=\"src\"><span class=\"cdot\" style=\"background:" + colour(sc.source_id) + "\"></span>" +
             esc(sc.name) + "</td>";
        // The columns come from the stored cells, not from the labels, so both must have the same
        // length and order or the figures slip under the wrong heading.
        for (const routing::perf::cell& c : it->second) {
            // Twenty trades averaging 0.35 show "0.35" with "20n" beside it, nineteen show only
            // their count, and none shows a dot.
            if (c.n >= 20) {
                // The class follows the unrounded mean, so 0.004 is marked positive although two
                // decimals show it as zero.
                const char* cls = c.avg_r > 0 ? "pos" : c.avg_r < 0 ? "neg" : "flat";
                s += std::string("<td class=\"") + cls + "\">" + fixed(c.avg_r, 2) + "<span class=\"nn\">" +
                     std::to_string(c.n) + "n</span></td>";
            } else if (c.n > 0) {
                s += "<td class=\"thin\">" + std::to_string(c.n) + "<span class=\"nn\">n</span></td>";
            } else {
                s += "<td class=\"thin\">&middot;</td>";
            }
        }
        s += "</tr>";
    }
    return s + "</table>";
}

}  // namespace perf_dashboard::detail
