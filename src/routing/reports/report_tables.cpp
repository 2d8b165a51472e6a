// The report's tables: the side table, the breakdowns with their bar charts, and the small formats they share.
#include <cstdlib>

#include "src/config/i18n.h"
#include "src/routing/perf/perf_bars.h"
#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/reports/perf_report.h"

namespace perf_report {

namespace {

using routing::perf::esc;
using routing::perf::fill_args;
using routing::perf::side_stats;

// Looks the text up at the moment of the call and hands it back as a string, so the builders below
// can join it with "+".
std::string tr(const char* text) { return i18n::tr(text); }

std::string f(double v, int decimals) { return routing::perf::fixed(v, decimals); }

// The sign is taken from the unrounded value: 0.004 is "pos" although two decimals print it as
// 0.00. Exactly zero, and a value that is not a number, fail both comparisons and become "flat".
const char* sign_class(double v) { return v > 0 ? "pos" : v < 0 ? "neg" : "flat"; }

// One row of the side table: a label and one cell per column.
template <class Cell>
std::string side_row(const char* label, const side_stats* cols[3], Cell cell) {
    // The label arrives untranslated and is translated here, which is why the callers only mark
    // it.
    std::string out = "<tr><th>" + tr(label) + "</th>";
    // The second argument tells the cell that its column is thin: 4 priced trades are thin, 5 are
    // not. The cell decides what to do with it. The same 5 is written out in the explanation under
    // the side table, so both change together.
    for (int i = 0; i < 3; ++i) out += cell(*cols[i], cols[i]->priced < 5);
    return out + "</tr>";
}

// Length and money carry separate flags, so either may be a dash on its own: an average length of
// 2.5 without a money figure over 4 runs gives "2.5 (-, n = 4)".
std::string run_avg(bool has_len, double len, bool has_money, double money, int runs) {
    return (has_len ? f(len, 1) : std::string("-")) + " (" + (has_money ? f(money, 2) : std::string("-")) + ", n = " +
           std::to_string(runs) + ")";
}

}  // namespace

// Takes a fraction, not a percentage: 0.375 becomes "37.5 %".
std::string pct(double fraction) { return routing::perf::formatted("%.1f %%", fraction * 100); }

const char* weekday_name(const char* key) {
    // The table keeps the marked source words; the translation is looked up on each call, not when
    // the table is built.
    static const char* const names[] = {i18n::mark("Mon"), i18n::mark("Tue"), i18n::mark("Wed"), i18n::mark("Thu"),
                                        i18n::mark("Fri"), i18n::mark("Sat"), i18n::mark("Sun")};
    // The digit's distance from '1' is the index, so "3" gives 2, "Wed". The range test keeps the
    // index within the seven names.
    if (key && key[0] >= '1' && key[0] <= '7') return i18n::tr(names[key[0] - '1']);
    // An unknown key is returned as the caller's own pointer, so the result lives no longer than
    // that key; null becomes an empty text.
    return key ? key : "";
}

const char* month_name(const char* key) {
    static const char* const names[] = {i18n::mark("Jan"), i18n::mark("Feb"), i18n::mark("Mar"), i18n::mark("Apr"),
                                        i18n::mark("May"), i18n::mark("Jun"), i18n::mark("Jul"), i18n::mark("Aug"),
                                        i18n::mark("Sep"), i18n::mark("Oct"), i18n::mark("Nov"), i18n::mark("Dec")};
    if (!key) return "";
    // Base 10 is given because of the leading zero: with base 0, "08" would be read as octal and
    // end as 0. Here it gives 8 and names[7], "Aug". A key without a number gives 0 and falls
    // through to the key itself.
    const long m = std::strtol(key, nullptr, 10);
    return m >= 1 && m <= 12 ? i18n::tr(names[m - 1]) : key;
}

void side_table(std::string& out, const routing::perf::summary& s) {
    // The order of the columns must match the header cells below, since the rows carry no column
    // name.
    const side_stats* cols[3] = {&s.all, &s.longs, &s.shorts};
    const std::string dash = "<td>-</td>";
    out += "<h3>" + tr("By side") + "</h3><table><tr><th></th><th>" + tr("all") + "</th><th>" + tr("long") +
           "</th><th>" + tr("short") + "</th></tr>";
    // The one row that ignores thinness: with 4 trades of which 3 are priced it still says so, and
    // thereby shows why the cells under it are dashes.
    out += side_row(i18n::mark("trades"), cols, [](const side_stats& c, bool) {
        return "<td>" + fill_args(tr("#1 (#2 priced)"), std::to_string(c.trades), std::to_string(c.priced)) + "</td>";
    });
    out += side_row(i18n::mark("won / lost"), cols, [&](const side_stats& c, bool thin) {
        return thin ? dash : "<td>" + std::to_string(c.won) + " / " + std::to_string(c.lost) + "</td>";
    });
    out += side_row(i18n::mark("win rate"), cols, [&](const side_stats& c, bool thin) {
        // A thin column returns before the division, so the divisor is at least 5. The cast keeps
        // the fraction: 3 won of 8 priced is 0.375, not 0.
        return thin ? dash : "<td>" + pct(double(c.won) / c.priced) + "</td>";
    });
    out += side_row(i18n::mark("net"), cols, [&](const side_stats& c, bool thin) {
        return thin ? dash : std::string("<td class=\"") + sign_class(c.net) + "\">" + f(c.net, 2) + "</td>";
    });
    out += side_row(i18n::mark("average winner"), cols, [](const side_stats& c, bool thin) {
        // The cell keeps its colour class even when it holds a dash, so the shared dash cell is
        // not used here.
        return "<td class=\"pos\">" + (!thin && c.has_avg_win ? f(c.avg_win, 2) : std::string("-")) + "</td>";
    });
    out += side_row(i18n::mark("average loser"), cols, [](const side_stats& c, bool thin) {
        return "<td class=\"neg\">" + (!thin && c.has_avg_loss ? f(c.avg_loss, 2) : std::string("-")) + "</td>";
    });
    out += side_row(i18n::mark("largest winner / loser"), cols, [&](const side_stats& c, bool thin) {
        return thin || !c.has_extremes ? dash : "<td>" + f(c.largest_win, 2) + " / " + f(c.largest_loss, 2) + "</td>";
    });
    out += side_row(i18n::mark("longest winning run"), cols, [&](const side_stats& c, bool thin) {
        return thin ? dash
                    : "<td>" + std::to_string(c.longest_win_run) + " (" + f(c.longest_win_run_money, 2) + ")</td>";
    });
    out += side_row(i18n::mark("longest losing run"), cols, [&](const side_stats& c, bool thin) {
        return thin ? dash
                    : "<td>" + std::to_string(c.longest_loss_run) + " (" + f(c.longest_loss_run_money, 2) + ")</td>";
    });
    out += side_row(i18n::mark("average winning run"), cols, [&](const side_stats& c, bool thin) {
        return thin ? dash
                    : "<td>" +
                          run_avg(c.has_avg_win_run, c.avg_win_run, c.has_avg_win_run_money, c.avg_win_run_money,
                                  c.win_runs) +
                          "</td>";
    });
    out += side_row(i18n::mark("average losing run"), cols, [&](const side_stats& c, bool thin) {
        return thin ? dash
                    : "<td>" +
                          run_avg(c.has_avg_loss_run, c.avg_loss_run, c.has_avg_loss_run_money, c.avg_loss_run_money,
                                  c.loss_runs) +
                          "</td>";
    });
    out += side_row(i18n::mark("running now"), cols, [&](const side_stats& c, bool thin) {
        if (thin) return dash;
        // The winning run is asked first, then the losing one; with neither above zero the cell is
        // a dash.
        if (c.current_win_run > 0)
            return "<td class=\"pos\">" + fill_args(tr("#1 winning"), std::to_string(c.current_win_run)) + "</td>";
        if (c.current_loss_run > 0)
            return "<td class=\"neg\">" + fill_args(tr("#1 losing"), std::to_string(c.current_loss_run)) + "</td>";
        return dash;
    });
    out += "</table>";
    out += routing::perf::why_box(
        tr("How a streak is counted, and why a thin column is a dash"),
        tr("<p>A run is counted over <b>its own side</b>: two long trades with a short between them are a long run of "
           "two. The figure in brackets is that run in money - and the longest run and the most expensive one are "
           "usually <b>different runs</b>.</p>") +
            fill_args(tr("<p>A column with fewer than #1 priced trades is <b>-</b>. Too few to judge is not a "
                         "number.</p>"),
                      "5"));
}

void bucket_table(std::string& out, const char* title, const std::vector<routing::perf::bucket>& buckets,
                  label_fn label, bool chart) {
    // A bucket of 19 is weak, one of 20 is not. Chart and table both test against this constant,
    // but the explanation at the end passes its own "20", which has to follow any change here.
    constexpr int weak_below = 20;
    out += std::string("<h3>") + title + "</h3>";
    if (buckets.empty()) {
        out += "<p class=\"note\">" + tr("no priced trade in this view") + "</p>";
        return;
    }
    // Without a label function the raw key is shown. Either way the text is escaped after
    // labelling, because a label function may hand the key back unchanged.
    auto shown = [&](const routing::perf::bucket& b) { return esc(label ? label(b.key.c_str()) : b.key); };
    if (chart) {
        std::vector<routing::perf::bar_item> items;
        for (const routing::perf::bucket& b : buckets) {
            routing::perf::bar_item item;
            // Set before the title, which reads the label back from the item.
            item.label = shown(b);
            item.value = b.net;
            item.weak = b.n < weak_below;
            item.title = fill_args(tr("#1: net #2, #3 trade(s), win rate #4"), item.label, f(b.net, 2),
                                   std::to_string(b.n), pct(b.win_rate));
            if (item.weak) item.title += " - " + tr("too few to judge");
            items.push_back(std::move(item));
        }
        out += "<div class=\"card\">" + routing::perf::draw_bars(items, 2, tr("no priced trade in this view")) + "</div>";
    }
    out += "<table><tr><th>" + tr("bucket") + "</th><th>n</th><th>" + tr("net") + "</th><th>" + tr("profit factor") +
           "</th><th>" + tr("win rate") + "</th><th>" + tr("expectancy") + "</th></tr>";
    // Same order as the bars, so chart and table can be read side by side.
    for (const routing::perf::bucket& b : buckets) {
        out += b.n < weak_below ? "<tr class=\"weak\">" : "<tr>";
        // Net and expectancy are each coloured by their own sign, and the profit factor is printed
        // only when its flag says there is one.
        out += "<td>" + shown(b) + "</td><td>" + std::to_string(b.n) + "</td><td class=\"" + sign_class(b.net) + "\">" +
               f(b.net, 2) + "</td><td>" + (b.has_profit_factor ? f(b.profit_factor, 2) : std::string("-")) +
               "</td><td>" + pct(b.win_rate) + "</td><td class=\"" + sign_class(b.expectancy) + "\">" +
               f(b.expectancy, 2) + "</td></tr>";
    }
    out += "</table>";
    out += routing::perf::why_box(
        fill_args(tr("What the faded bars and the grey rows mean (fewer than #1 trades)"), "20"),
        fill_args(tr("<p>A bucket under <b>#1 priced trades</b> is drawn faded in the chart and grey in the table. It "
                     "is <b>not hidden</b> - those trades really happened and leaving them out would make the row lie "
                     "about what was traded - but it is not evidence either, and <b>no rule may act on it</b>.</p><p>"
                     "Green is a positive net, red a negative one, and the bar sits above or below the zero line as "
                     "well - so the sign is readable without the colour. Hovering a bar names its trades and its win "
                     "rate.</p>"),
                  "20"));
}

}  // namespace perf_report
