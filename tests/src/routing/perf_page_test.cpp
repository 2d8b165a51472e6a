// The performance page kit's pieces as exact text, and the equity chart's geometry read back from its SVG with the
// project's XML parser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/routing/perf/perf_chart.h"
#include "src/routing/perf/perf_page.h"
#include "src/xml/Reader.h"

namespace {

using namespace routing::perf;

// fill_args is handed up to four arguments for the marks #1 to #4 and must go over the text once.
// If it replaced the marks one after another, an argument that itself holds a mark would be filled
// by a later step, and the third row would give B.
TEST(PerfPage, FillArgsAndEscape) {
    struct case_ {
        std::string text, a1, a2, want;
    };
    // The second row keeps "&#1;" although the first argument is A: a mark right behind an
    // ampersand is a numeric character reference and has to reach the browser unchanged. Numbers
    // outside 1 to 4 and a lone # stay as text too.
    const std::vector<case_> cases = {
        {"#1 has #2 trades, #1 again", "A", "7", "A has 7 trades, A again"},
        {"#5 #0 # &#1; &#x2192; end#", "A", "B", "#5 #0 # &#1; &#x2192; end#"},
        {"#1", "#2", "B", "#2"},  // an argument is not scanned again
        {"#3#4", "", "", "#3#4"},
    };
    // The last two arguments are their own marks, so the fourth row reads the same after filling
    // as before; the call below uses real values for them.
    for (const auto& c : cases) EXPECT_EQ(fill_args(c.text, c.a1, c.a2, "#3", "#4"), c.want) << c.text;
    EXPECT_EQ(fill_args("#3#4", "", "", "c", "d"), "cd");

    // The ampersand has to be handled together with the other characters or ahead of them, or
    // "&lt;" would turn into "&amp;lt;". Bytes outside ASCII pass through, so UTF-8 text stays as
    // it is.
    EXPECT_EQ(esc("<b class=\"x\">S&P 'big'</b> \xc3\xa9"),
              "&lt;b class=&quot;x&quot;&gt;S&amp;P &#39;big&#39;&lt;/b&gt; \xc3\xa9");
    EXPECT_EQ(esc(""), "");
}

TEST(PerfPage, TilesBoxesAndThePageFrame) {
    // The last argument counts by its sign alone: 5 gives the same class as 1, and -3 below gives
    // "down".
    EXPECT_EQ(stat_tile("Net", "+1.5 R", "over 12 trades", 5),
              "<div class=\"tile\"><div class=\"lab\">Net</div><div class=\"val up\">+1.5 R</div><div class=\"sub2\">"
              "over 12 trades</div></div>");
    // With an empty third argument the whole "sub2" element is left out, not written empty.
    EXPECT_EQ(stat_tile("a", "b", "", 1), "<div class=\"tile\"><div class=\"lab\">a</div><div class=\"val up\">b</div></div>");
    EXPECT_EQ(stat_tile("a", "b", "", 0), "<div class=\"tile\"><div class=\"lab\">a</div><div class=\"val flat\">b</div></div>");
    EXPECT_EQ(stat_tile("a", "b", "", -3), "<div class=\"tile\"><div class=\"lab\">a</div><div class=\"val down\">b</div></div>");
    // The title is escaped but the body goes in as markup, so a caller has to escape any plain
    // text it puts into the body.
    EXPECT_EQ(why_box("R & risk", "<p>body</p>"),
              "<details class=\"why\"><summary><span class=\"qm\">?</span>R &amp; risk</summary><div class=\"whybody\">"
              "<p>body</p></div></details>");

    // The style sheet is taken from page_css and placed into the expected head, so these checks
    // fix the frame around the sheet and survive a change of its rules.
    const std::string css = page_css();
    // The heading is expected back with its entity intact, which shows that page_open does not
    // escape it. Text that may hold markup has to go through esc first.
    const std::string open = page_open("T", "&Didiz;-H", "S", "Dark / light");
    const std::string page = open + page_close("F");
    const std::string head = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                             "content=\"width=device-width,initial-scale=1\"><title>T</title><style>" + css +
                             "</style><script>";
    ASSERT_EQ(page.substr(0, head.size()), head);
    const std::string header = "</script></head><body><div class=\"wrap\"><header class=\"hdr\"><div><h1>&Didiz;-H</h1>"
                               "<div class=\"sub\">S</div></div><div class=\"spacer\"></div><button class=\"theme\" "
                               "id=\"qvTheme\" type=\"button\">Dark / light</button></header>";
    // page_open ends exactly at the closed header, so sections can be appended straight behind it.
    // They land inside the "wrap" element, which page_close ends after the footer.
    EXPECT_EQ(open.substr(open.size() - header.size()), header);
    EXPECT_EQ(page.substr(open.size(), 27), "<footer>F</footer></div><sc");
    EXPECT_EQ(page.substr(page.size() - 23), "</script></body></html>");
    // The stored theme is looked up in the opening part of the page, ahead of the sections a
    // caller appends.
    EXPECT_NE(open.find("localStorage.getItem(\"qv-perf-theme\")"), std::string::npos);

    // The dark set is written twice, once under the media query and once for the button's choice.
    const std::string dark_series = "--series-1:#3987e5;--series-2:#d95926;--series-3:#199e70;--series-4:#c98500;"
                                    "--series-5:#d55181;--series-6:#008300;--series-7:#9085e9;--series-8:#e66767;";
    const size_t media = css.find("@media (prefers-color-scheme:dark){:root:not([data-theme=\"light\"]){color-scheme:dark;");
    const size_t chosen = css.find(":root[data-theme=\"dark\"]{color-scheme:dark;");
    ASSERT_NE(media, std::string::npos);
    ASSERT_NE(chosen, std::string::npos);
    // Both searches give the same position only if no copy of the dark set stands before the media
    // query. They would also agree if the set were missing, which the next check rules out.
    EXPECT_EQ(css.find(dark_series, media), css.find(dark_series));
    EXPECT_NE(css.find(dark_series, chosen), std::string::npos);
    // rfind with start position 0 can match at the very beginning only, so this is a prefix test:
    // the light set comes first and the dark rules follow it.
    EXPECT_EQ(css.rfind(":root{color-scheme:light;--plane:#f9f9f7;", 0), 0u);
    for (const char* rule : {".chart.dim .sgroup{opacity:0.16}", ".aibox p{margin:0 0 10px 0;max-width:86ch}",
                             ".aibox p:last-child{margin-bottom:0}", ".legend span.k.off{opacity:0.35}"})
        EXPECT_NE(css.find(rule), std::string::npos) << rule;
}

// The elements of a parsed SVG, depth first.
void page_collect(const xml::NodeContainer& c, std::vector<const xml::Element*>& out) {
    // Children can be nodes other than elements, such as text; the cast yields null for those and
    // they are skipped.
    for (const xml::Node* n : c.GetChildren())
        if (const auto* e = dynamic_cast<const xml::Element*>(n)) {
            // Adding the element before going into its children keeps the list in document order,
            // which lets the tests address matches by index.
            out.push_back(e);
            page_collect(*e, out);
        }
}

// The document owns the nodes and the list points into them. Moving the struct hands over the same
// document, so the pointers stay valid, but they must not be used once the struct is gone.
struct parsed_chart {
    std::unique_ptr<xml::Document> doc;
    std::vector<const xml::Element*> all;
    std::vector<const xml::Element*> named(const std::string& name, const std::string& cls = "") const {
        std::vector<const xml::Element*> out;
        // An empty class matches every element of that name. Otherwise the whole attribute is
        // compared, so an element carrying two classes would not be found by one of them.
        for (const auto* e : all)
            if (e->GetName() == name && (cls.empty() || attr(*e, "class") == cls)) out.push_back(e);
        return out;
    }
    static std::string attr(const xml::Element& e, const char* name) {
        for (const auto* a : e.GetAttributes())
            if (a->GetName() == name) return a->GetValue();
        // A missing attribute and an empty one look the same to the caller.
        return "";
    }
};

parsed_chart page_parse(const std::string& svg) {
    parsed_chart p;
    xml::Parser parser(false);
    p.doc.reset(parser.Parse(svg.data(), static_cast<int>(svg.size()), nullptr));
    const xml::Element& root = p.doc->GetRoot("");
    // page_collect adds children and not the element it starts from, so the root goes in by hand;
    // this makes all[0] the root, where the viewBox is read.
    p.all.push_back(&root);
    page_collect(root, p.all);
    return p;
}

constexpr int64_t page_us_day = 86'400'000'000;
constexpr int64_t page_monday = 19723 * page_us_day;  // 2024-01-01

// The label is made different from the key, so a test can tell which of the two was drawn.
chart_series page_series(const std::string& key, std::vector<curve_point> points) {
    return {"var(--series-1)", "label " + key, key, std::move(points)};
}

TEST(PerfChart, RangesLabelsAndTheZeroLine) {
    std::string unit;
    struct case_ {
        const char* what;
        std::vector<double> values;
        const char *top, *bottom;
        double zero_y;
    };
    // The third row mirrors the second: its labels swap signs and its zero line is reflected about
    // 182, the height for a symmetric range, as 323.4 + 40.6 = 2 * 182.
    const std::vector<case_> cases = {
        {"all values 0", {0, 0, 0}, "1.2", "-1.2", 182.0},
        {"positive only: the bottom slightly below 0", {1, 2, 3}, "3.2", "-0.2", 323.4},
        {"negative only", {-1, -3}, "0.2", "-3.2", 40.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<curve_point> pts;
        for (size_t i = 0; i < c.values.size(); ++i) pts.push_back({page_monday + static_cast<int64_t>(i) * 3'600'000'000, c.values[i]});
        const parsed_chart p = page_parse(draw_equity_chart({page_series("a", pts)}, 0, 1, unit, "nothing"));
        EXPECT_EQ(p.attr(*p.all[0], "viewBox"), "0 0 1100 380");
        const auto axis = p.named("text", "axis");
        ASSERT_EQ(axis.size(), 3u);
        // The label of the zero line is drawn first, then the top and the bottom of the range; the
        // indexes rely on this order.
        EXPECT_EQ(axis[0]->GetValue(), "0");
        EXPECT_EQ(axis[1]->GetValue(), c.top);
        EXPECT_EQ(axis[2]->GetValue(), c.bottom);
        const auto zero = p.named("line", "zero");
        ASSERT_EQ(zero.size(), 1u);
        // Coordinates are written with one decimal, so they can be off by 0.05; the tolerance is
        // just above that.
        EXPECT_NEAR(std::stod(p.attr(*zero[0], "y1")), c.zero_y, 0.051);
        // The line starts on the zero line at the first point's time.
        const auto line = p.named("polyline", "sline");
        ASSERT_EQ(line.size(), 1u);
        // The space at the end of the prefix makes sure the y value ends there and is not the
        // start of a longer number.
        EXPECT_EQ(p.attr(*line[0], "points").rfind("64.0," + p.attr(*zero[0], "y1") + " ", 0), 0u);
    }
    EXPECT_EQ(draw_equity_chart({}, 0, 1, unit, "no trades yet"), "<p class=\"empty\">no trades yet</p>");
    EXPECT_EQ(draw_equity_chart({page_series("a", {})}, 0, 1, unit, "x"), chart_empty_note("x"));
    // The unit is an output of the drawing: it went in empty, and charts spanning one or two hours
    // set it to days.
    EXPECT_EQ(unit, "day");
}

TEST(PerfChart, SeparatorsDaysAndWeeks) {
    std::string unit;
    auto separators = [&](int64_t from, int64_t to, int offset) {
        // Only the two times matter here; both values are there to make a curve. The unit of the
        // last call stays in the outer variable for the checks that follow.
        const parsed_chart p =
            page_parse(draw_equity_chart({page_series("a", {{from, 1}, {to, 2}})}, offset, 0, unit, ""));
        std::vector<std::string> labels;
        for (const auto* t : p.named("text", "seplab")) labels.push_back(t->GetValue());
        return labels;
    };
    const int64_t start = page_monday - page_us_day / 2;  // Sunday noon
    // The range ends on Monday 15 January at noon, so three Mondays fall inside it.
    EXPECT_EQ(separators(start, start + 15 * page_us_day, 0), (std::vector<std::string>{"01-01", "01-08", "01-15"}));
    EXPECT_EQ(unit, "week");
    // One microsecond short of 15 days the separators go back to days: the midnights of 1 to 15
    // January, 15 in all.
    EXPECT_EQ(separators(start, start + 15 * page_us_day - 1, 0).size(), 15u);
    EXPECT_EQ(unit, "day");

    // One hour east: local midnight is 23:00 UTC, labelled with the next day.
    const parsed_chart p = page_parse(draw_equity_chart(
        {page_series("a", {{page_monday + page_us_day / 2, 1}, {page_monday + 3 * page_us_day / 2, 2}})}, 60, 0, unit, ""));
    const auto seps = p.named("line", "sep");
    ASSERT_EQ(seps.size(), 1u);
    // The plot runs from x = 64 to 1082, so the line stands at 64 + 11 / 24 * 1018 = 530.58.
    EXPECT_EQ(p.attr(*seps[0], "x1"), "530.6");  // 11 of 24 hours into the plot
    EXPECT_EQ(p.named("text", "seplab")[0]->GetValue(), "01-02");
    // The offset is in minutes: one microsecond before midnight is still 31 December, and one
    // minute more makes it 1 January.
    EXPECT_EQ(chart_day_label(page_monday - 1, 0), "12-31");
    EXPECT_EQ(chart_day_label(page_monday - 1, 1), "01-01");
}

TEST(PerfChart, SeriesGroupsAndEndLabels) {
    std::string unit;
    // One series ends at the right edge (label to the left), one in the middle; both share a key.
    const parsed_chart p = page_parse(draw_equity_chart(
        {page_series("k", {{0, 1}, {1000, 2}}), page_series("k", {{0, -1}, {500, -2}})}, 0, 1, unit, ""));
    const auto groups = p.named("g", "sgroup");
    // Series with the same key keep a group each; the shared data-k is what ties them together.
    ASSERT_EQ(groups.size(), 2u);
    for (const auto* g : groups) EXPECT_EQ(p.attr(*g, "data-k"), "k");
    const auto labels = p.named("text", "slab");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(p.attr(*labels[0], "text-anchor"), "end");
    EXPECT_EQ(p.attr(*labels[0], "x"), "1076.0");
    EXPECT_EQ(p.attr(*labels[1], "text-anchor"), "start");
    // Both series share one time range, so 500 of 1000 lies in the middle, at 64 + 509 = 573, and
    // the label starts 6 to the right. The other label ends 6 left of the edge at 1082.
    EXPECT_EQ(p.attr(*labels[1], "x"), "579.0");
    EXPECT_EQ(labels[1]->GetValue(), "label k");
    EXPECT_EQ(p.attr(*labels[0], "fill"), "var(--series-1)");
    // The hover target and the line share their points.
    const auto hit = p.named("polyline", "shit");
    const auto line = p.named("polyline", "sline");
    ASSERT_EQ(hit.size(), 2u);
    EXPECT_EQ(p.attr(*hit[1], "points"), p.attr(*line[1], "points"));
    EXPECT_EQ(p.attr(*line[1], "stroke"), "var(--series-1)");

    // A single point is drawn one hour wide from the left edge.
    const parsed_chart one = page_parse(draw_equity_chart({page_series("a", {{page_monday, 5}})}, 0, 0, unit, ""));
    // With a single point the time range would be zero and could not be scaled; only the x of the
    // line's start is checked here.
    EXPECT_EQ(one.attr(*one.named("polyline", "sline")[0], "points").substr(0, 5), "64.0,");
}

}  // namespace
