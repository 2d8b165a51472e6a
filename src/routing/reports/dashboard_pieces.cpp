#include "src/routing/reports/dashboard_pieces.h"

#include <cstdio>

#include "src/routing/perf/perf_chart.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/perf/perf_stats.h"

namespace perf_dashboard::detail {

using routing::perf::esc;

std::string T(i18n::lang lang, const char* text) { return i18n::tr_in(lang, text); }

std::string stamp(int64_t time_us, int offset_minutes) {
    const int64_t t = time_us + int64_t(offset_minutes) * 60'000'000;
    const int64_t day = routing::perf::day_number(t, 0);
    int64_t seconds = t / 1'000'000 - day * 86'400;
    if (t % 1'000'000 < 0) --seconds;  // the division cut toward zero
    seconds = ((seconds % 86'400) + 86'400) % 86'400;
    // Days since 1970-01-01 to the proleptic Gregorian calendar.
    const int64_t z = day + 719'468;
    const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const int64_t doe = z - era * 146'097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int mday = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld", year, month, mday, (long long)(seconds / 3600),
                  (long long)((seconds / 60) % 60));
    return buf;
}

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

int colour_slot(int64_t source_id) {
    const uint64_t magnitude = source_id < 0 ? 0 - uint64_t(source_id) : uint64_t(source_id);
    return int(magnitude % 8) + 1;
}

std::string colour(int64_t source_id) { return "var(--series-" + std::to_string(colour_slot(source_id)) + ")"; }

std::string draw_curves(const std::vector<series>& list, bool in_r, int offset_minutes, std::string& unit,
                        i18n::lang lang) {
    std::vector<routing::perf::chart_series> chart;
    chart.reserve(list.size());
    // The chart writes labels unchanged: a name from an EA or an operator must not become markup.
    for (const series& s : list) chart.push_back({colour(s.source_id), esc(s.name), std::to_string(s.source_id), s.points});
    const char* empty = in_r ? "No closed trade carries a result yet - there is nothing to draw. This is not an empty "
                               "chart, it is an empty book."
                             : "No copied trade has both a filled entry and a filled exit yet.";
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
        if (it == cells.end()) continue;
        s += "<tr><td class=\"src\"><span class=\"cdot\" style=\"background:" + colour(sc.source_id) + "\"></span>" +
             esc(sc.name) + "</td>";
        for (const routing::perf::cell& c : it->second) {
            if (c.n >= 20) {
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
