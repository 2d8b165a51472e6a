/*
 * Builds the dashboard's sections as HTML strings from one dashboard_data that is already
 * computed. Each public function reads that data, changes nothing in it and returns a complete
 * section element, so the sections do not depend on each other's order. Fixed texts are marked
 * here and translated through T in the data's language at the moment of use. Figures that lack a
 * basis are printed as a dash instead of 0, guarded by the has_ flags and counts. Source ids
 * choose the colours and hover keys, which ties legends, tables and curves together.
 */
#include "src/routing/reports/dashboard_sections.h"

#include "src/routing/perf/perf_page.h"
#include "src/routing/reports/dashboard_pieces.h"

namespace perf_dashboard::detail {

namespace {

using routing::perf::esc;
using routing::perf::fill_args;

// The notes carry markup and entities and go into the page unescaped, so a translation has to keep
// the tags intact. This one and k_week_note differ in a single word; curves_section picks one
// after the chart has chosen its unit.
const char* const k_day_note =
    i18n::mark(
    "Each source starts at the zero line; the vertical separators are <b>day</b> boundaries in the display time "
    "zone. A source is above the line when its copied signals have made more than they risked. <b>Point at a line, "
    "or at a name in the legend, and the others step back.</b>");
const char* const k_week_note =
    i18n::mark(
    "Each source starts at the zero line; the vertical separators are <b>week</b> boundaries in the display time "
    "zone. A source is above the line when its copied signals have made more than they risked. <b>Point at a line, "
    "or at a name in the legend, and the others step back.</b>");
// Worked through: a mean of 0.2 R with a deviation of 1 R scores 1.0 over 25 trades and 2.0 over
// 100. The |2| named here is the same bound that ranking_section and the best-score tile use.
const char* const k_rank_note =
    i18n::mark(
    "The score is <b>mean(R) &times; &radic;n / stdev(R)</b> - the t-statistic. It contains n by construction, so a "
    "handful of lucky trades cannot outrank a long record. <b>Below |2| a source is not distinguishable from "
    "chance</b>, whatever its profit factor says. Drawdown, profit factor and the largest trade's share are columns "
    "and never terms: the first two grow with n on their own, and the third disqualifies rather than ranks.");
// #1 is filled with "5" by sides_section and has to agree with the limit tested in side_cells.
const char* const k_sides_note =
    i18n::mark(
    "Every figure is in <b>R</b> and over the trades that carry one, so the n here is not the n of the ranking "
    "above. A side with fewer than #1 is <b>-</b>: too few to judge is not a number. The runs are counted <b>within "
    "each side</b> - two long trades with a short between them are a long run of two - and the figure in brackets is "
    "that run in R.");
// cells_section fills in 20, 3 and 480; the last is 24 hours times 20 trades, so it changes with
// the first.
const char* const k_cells_note =
    i18n::mark(
    "Mean R per cell, with its n. <b>A cell below #1 trades is grey and carries no colour at all</b> - \"weak\" and "
    "\"unmeasured\" must not look alike. Hours are in #2-hour blocks: at 24 separate hours a source would need over "
    "#3 trades before a single row could be read, and this is the chart people turn a source off by.");
const char* const k_realized_note =
    i18n::mark(
    "Everything above scores what the SOURCE did, at the source's own prices, including signals that were never "
    "copied. This part scores what <b>this copier</b> earned at the broker: real fill prices, after slippage and "
    "latency, in the size the mapping sent.<br>&#9888; It therefore measures <b>your configuration as well as the "
    "trader</b> - a route with a wrong size mapping makes its source look that many times bigger here. For \"what did "
    "this source cost me\" it is the right number; for \"which trader is better\" the ranking above is.<br>&#9888; In "
    "<b>price points &times; size</b> - the contract multiplier is 1 in this version - and not in R, because R needs "
    "the stop the trade was ENTERED with and the order book keeps only an order's current state.");
// Shown in place of the money chart when any_realized is false; the table above it is still
// written.
const char* const k_empty_book =
    i18n::mark(
    "The order book holds no filled entry and exit for any source yet - so there is nothing realized to score. This "
    "is not an empty chart, it is an empty book.");

// Writes its content as it stands, so text from outside has to pass through esc before it gets
// here.
std::string td(const std::string& content) { return "<td>" + content + "</td>"; }
const char* sign_class(double v) { return v > 0 ? "pos" : v < 0 ? "neg" : "flat"; }

// Gives exactly six cells in either case, matching the six headings per side in sides_section; a
// cell more or less would shift the short side under the wrong headings.
std::string side_cells(const routing::perf::side_stats& s) {
    std::string c = td(std::to_string(s.priced));
    // Returns before the division by s.priced below, so a side without trades never reaches it.
    if (s.priced < 5) return c + "<td>-</td><td>-</td><td>-</td><td>-</td><td>-</td>";
    c += std::string("<td class=\"") + sign_class(s.net) + "\">" + fixed(s.net, 2) + "</td>";
    // 100.0 makes the division a floating one: 3 wins of 7 print as 42.9.
    c += td(fixed(s.won * 100.0 / s.priced, 1));
    c += "<td class=\"pos\">" + (s.has_avg_win ? fixed(s.avg_win, 2) : "-") + "</td>";
    c += "<td class=\"neg\">" + (s.has_avg_loss ? fixed(s.avg_loss, 2) : "-") + "</td>";
    c += "<td class=\"neg\">" + std::to_string(s.longest_loss_run) + " (" + fixed(s.worst_loss_run_money, 2) + ")</td>";
    return c;
}

}  // namespace

// Visible to other sources because the header declares it extern first; a const at namespace scope
// would otherwise stay private to this one. As an example of the figure, a long entered at 100
// with its stop at 98 and closed at 103 earned 3 on a risk of 2, which is 1.5 R.
const char* const k_r_note =
    i18n::mark(
    "The trade's result divided by <b>its own risk</b> - the distance from the entry to the stop it was entered "
    "with. Money compares position sizes, not skill, and cannot be added across currencies. A trade whose entry "
    "reported no stop has no R: it is counted, listed, and left out of every figure here.");

std::string curves_section(const dashboard_data& d) {
    std::string unit = "day";
    // Has to run before the note is written: it takes unit by reference and may turn "day" into
    // "week".
    const std::string chart = draw_curves(d.r_series, d.keys, true, d.offset, unit, d.lang);
    std::string s = "<section><h2>" + T(d.lang, "Equity curves, cumulative R") + "</h2>";
    s += "<p class=\"note\">" + (unit == "week" ? T(d.lang, k_week_note) : T(d.lang, k_day_note)) + "</p>";
    s += "<div class=\"card\">" + chart + "</div><div class=\"legend\">";
    // The legend runs over the scores and the chart over r_series; the hover key and the colour,
    // both derived from the source id, link a name to its line.
    for (const routing::perf::source_score& sc : d.scores)
        s += "<span class=\"k\" data-k=\"" + hover_key(d.keys, sc.source_id) + "\"><span class=\"dot\" style=\"background:" +
             colour(sc.source_id) + "\"></span>" + esc(sc.name) + "</span>";
    return s + "</div></section>";
}

// The last argument of each tile is its tone: 1 good, -1 bad, 0 neutral.
std::string kpi_section(const dashboard_data& d) {
    const i18n::lang l = d.lang;
    const int total = int(d.scores.size());
    std::string s = "<section class=\"kpis\">";
    s += routing::perf::stat_tile(
        T(l, "Sources"), std::to_string(total),
        fill_args(T(l, "#1 rated &middot; #2 not enough history"), std::to_string(d.rated), std::to_string(total - d.rated)),
        0);
    s += routing::perf::stat_tile(T(l, "Scored trades"), std::to_string(d.scored), T(l, "closed trades that carry an R"), 0);
    // Even the best score is neutral between the bounds: 1.99 gives 0, while 2.0 gives 1 and -2.0
    // gives -1. Without has_best neither the score nor the name is read.
    if (d.has_best)
        s += routing::perf::stat_tile(T(l, "Best score"), fixed(d.best, 2), esc(d.best_name),
                                      d.best >= 2.0 ? 1 : d.best <= -2.0 ? -1 : 0);
    else
        s += routing::perf::stat_tile(T(l, "Best score"), "&ndash;", fill_args(T(l, "no source has #1 trades yet"), "10"), 0);
    s += routing::perf::stat_tile(T(l, "Blocked"), std::to_string(d.blocked),
                                  d.blocked > 0 ? T(l, "new entries refused") : T(l, "all sources are copying"),
                                  d.blocked > 0 ? -1 : 0);
    return s + "</section>";
}

std::string ranking_section(const dashboard_data& d) {
    const i18n::lang l = d.lang;
    std::string s = "<section><h2>" + T(l, "Ranking") + "</h2><p class=\"note\">" + T(l, k_rank_note) + "</p>";
    s += "<table><tr><th class=\"src\">" + T(l, "Source") + "</th><th>" + T(l, "Rank") + "</th><th>" +
         T(l, "Rank &oslash;10") + "</th><th>" + T(l, "Score (t)") + "</th><th>n (R)</th><th>" + T(l, "mean R") +
         "</th><th>" + T(l, "net R") + "</th><th>" + T(l, "Win %") + "</th><th>PF</th><th>" + T(l, "max DD (R)") +
         "</th><th>" + T(l, "now DD (R)") + "</th><th>" + T(l, "Largest trade") + "</th><th>" + T(l, "Last trade") +
         "</th></tr>";
    for (const routing::perf::source_score& sc : d.scores) {
        s += "<tr><td class=\"src\"><span class=\"cdot\" style=\"background:" + colour(sc.source_id) + "\"></span>" +
             esc(sc.name) + "</td>";
        if (sc.rated) {
            // Both bounds are exclusive, in step with the best-score tile: 1.4 is grey and tagged
            // as noise, 2.0 is "pos" and -2.5 is "neg".
            const bool noise = sc.score > -2.0 && sc.score < 2.0;
            s += td(std::to_string(sc.rank));
            s += td(sc.has_avg_rank ? fixed(sc.avg_rank, 1) : "-");
            s += std::string("<td class=\"") + (noise ? "flat" : sc.score > 0 ? "pos" : "neg") + "\">" +
                 fixed(sc.score, 2);
            if (noise) s += " <span class=\"nn\">" + T(l, "noise") + "</span>";
            s += "</td>";
        } else {
            // One cell across two columns plus a dash stand for rank, average rank and score, so
            // both kinds of row fill 13 columns. The "10" is text only; whether a source is rated
            // was decided before the data arrived.
            s += "<td colspan=\"2\" class=\"unrated\">" +
                 fill_args(T(l, "unrated &mdash; #1 of #2 trades"), std::to_string(sc.with_r), "10") +
                 "</td><td class=\"unrated\">-</td>";
        }
        // Asks for one trade with an R, not for a rating, so an unrated source still shows its
        // mean, net and win rate.
        const bool any = sc.with_r > 0;
        s += td(std::to_string(sc.with_r));
        s += td(any ? fixed(sc.mean_r, 3) : "-");
        s += td(any ? fixed(sc.sum_r, 2) : "-");
        s += td(any ? fixed(sc.win_rate * 100, 1) : "-");
        s += td(sc.has_profit_factor ? fixed(sc.profit_factor, 2) : "-");
        s += td(sc.has_drawdown ? fixed(sc.max_dd_r, 2) : "-");
        s += td(sc.has_drawdown ? fixed(sc.cur_dd_r, 2) : "-");
        s += td(sc.has_top_share ? fixed(sc.top_share * 100, 0) + " %" : "-");
        s += td(sc.last_exit_us > 0 ? stamp(sc.last_exit_us, d.offset) : "-");
        s += "</tr>";
    }
    return s + "</table></section>";
}

std::string sides_section(const dashboard_data& d) {
    const i18n::lang l = d.lang;
    std::string s = "<section><h2>" + T(l, "Long against short") + "</h2><p class=\"note\">" +
                    fill_args(T(l, k_sides_note), "5") + "</p><table><tr><th class=\"src\">" + T(l, "Source");
    // Each step closes the heading before it and leaves its own open, starting from the open
    // "Source" cell; the line after the loop closes the last. The order must follow side_cells:
    // count, net, win rate, average win, average loss, worst run, first long and then short.
    for (const char* h :
         {i18n::mark("n L"), i18n::mark("net R L"), i18n::mark("Win % L"), i18n::mark("&oslash;win L"),
          i18n::mark("&oslash;loss L"), i18n::mark("worst run L"), i18n::mark("n S"), i18n::mark("net R S"),
          i18n::mark("Win % S"), i18n::mark("&oslash;win S"), i18n::mark("&oslash;loss S"), i18n::mark("worst run S")})
        s += "</th><th>" + T(l, h);
    s += "</th></tr>";
    for (const side_pair& p : d.sides)
        s += "<tr><td class=\"src\">" + esc(p.name) + "</td>" + side_cells(p.longs) + side_cells(p.shorts) + "</tr>";
    return s + "</table></section>";
}

std::string cells_section(const dashboard_data& d) {
    const i18n::lang l = d.lang;
    std::string s = "<section><h2>" + T(l, "By weekday and hour of entry") + "</h2><p class=\"note\">" +
                    fill_args(T(l, k_cells_note), "20", "3", "480") + "</p>";
    std::vector<std::string> days;
    for (const char* w : {i18n::mark("Mon"), i18n::mark("Tue"), i18n::mark("Wed"), i18n::mark("Thu"),
                          i18n::mark("Fri"), i18n::mark("Sat"), i18n::mark("Sun")}) days.push_back(T(l, w));
    std::vector<std::string> blocks;
    // Both ends are whole hours inside the block, so "00-02" runs up to 02:59. Steps of 3 give
    // eight labels, the last being "21-23".
    for (int h = 0; h < 24; h += 3) blocks.push_back(routing::perf::formatted("%02d-%02d", h, h + 2));
    s += cell_table(T(l, "Weekday"), d.scores, d.weekday, days, l);
    s += cell_table(T(l, "Hour block (entry, display time zone)"), d.scores, d.hours, blocks, l);
    return s + "</section>";
}

std::string realized_section(const dashboard_data& d) {
    const i18n::lang l = d.lang;
    std::string s = "<section><h2>" + T(l, "What the copies actually earned") + "</h2><p class=\"note\">" +
                    T(l, k_realized_note) + "</p>";
    s += "<table><tr><th class=\"src\">" + T(l, "Source") + "</th><th>" + T(l, "Trades") + "</th><th>" + T(l, "Net") +
         "</th><th>" + T(l, "Win %") + "</th><th>PF</th><th>" + T(l, "max DD") + "</th><th>" + T(l, "Largest trade") +
         "</th><th>" + T(l, "Last") + "</th></tr>";
    std::vector<series> money;
    // One pass writes the table rows and collects each source's money curve for the chart below.
    for (const realized_entry& e : d.realized) {
        const routing::perf::summary& m = e.summary;
        s += "<tr><td class=\"src\"><span class=\"dot\" style=\"background:" + colour(e.source_id) + "\"></span>" +
             esc(e.name) + "</td>";
        s += td(std::to_string(m.priced));
        s += std::string("<td class=\"") + sign_class(m.net) + "\">" + (m.priced > 0 ? fixed(m.net, 2) : "-") + "</td>";
        s += td(m.priced > 0 ? fixed(m.win_rate * 100, 1) : "-");
        s += td(m.has_profit_factor ? fixed(m.profit_factor, 2) : "-");
        s += td(m.has_equity ? fixed(m.max_dd, 2) : "-");
        // The share makes sense only against a positive net: 50 out of 200 prints "25 %", while a
        // net of zero or less would divide by zero or turn the sign, and gets a dash.
        s += td(e.largest > 0 && m.net > 0 ? fixed(e.largest / m.net * 100, 0) + " %" : "-");
        s += td(e.last_exit_us > 0 ? stamp(e.last_exit_us, d.offset) : "-");
        s += "</tr>";
        money.push_back(e.money);
    }
    s += "</table>";
    if (!d.any_realized) {
        s += "<p class=\"empty\">" + T(l, k_empty_book) + "</p>";
    } else {
        std::string unit = "day";
        // Drawn in its own statement so that unit is final when the note below chooses its
        // wording. The keys are the ones the R curves use.
        const std::string chart = draw_curves(money, d.keys, false, d.offset, unit, l);
        s += "<div class=\"card\">" + chart + "</div><p class=\"note\">" +
             (unit == "week"
                  ? T(l, "Cumulative money from the copier's own fills; the separators are week boundaries.")
                  : T(l, "Cumulative money from the copier's own fills; the separators are day boundaries.")) +
             "</p>";
    }
    return s + "</section>";
}

}  // namespace perf_dashboard::detail
