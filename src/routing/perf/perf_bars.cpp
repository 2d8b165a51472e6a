/*
 * Draws a list of values as an SVG bar chart and returns the markup as one string. A first pass
 * finds the value range, from which a linear scale to vertical positions is built; bars then rise
 * or hang from the zero line. Narrow slots get fewer labels, and the largest gain and deepest loss
 * have their values printed. Titles and labels are inserted as they come, so they must already be
 * valid markup text.
 */
#include "src/routing/perf/perf_bars.h"

#include <algorithm>

#include "src/routing/perf/perf_chart.h"
#include "src/routing/perf/perf_format.h"

namespace routing::perf {

std::string draw_bars(const std::vector<bar_item>& items, int decimals, const std::string& empty_text) {
    if (items.empty()) return chart_empty_note(empty_text);
    // Starting from 0 keeps the zero line inside the chart even if the values are all positive or
    // all negative.
    double lo = 0, hi = 0;
    for (const bar_item& b : items) {
        lo = std::min(lo, b.value);
        hi = std::max(hi, b.value);
    }
    // All values are practically zero; widening to -1 and 1 keeps the scale from dividing by
    // almost nothing.
    if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    const double margin = 0.14 * (hi - lo);
    const double top = hi + margin, bottom = lo - margin;
    // SVG's y grows downwards, hence the 1 minus. For values from 0 to 100 the margin is 14, so
    // the scale runs from -14 to 114, putting 0 at 198.125 and 100 at 41.875.
    auto y = [&](double v) { return 20 + 200 * (1 - (v - bottom) / (top - bottom)); };
    const double z = y(0);
    const size_t n = items.size();
    const double slot = 1018.0 / double(n);
    // Leaves a gap of 2 between bars until slots get narrower than 5, from 204 items on, where the
    // width stays at 3.
    const double w = std::max(slot - 2, 3.0);
    // -1 means none: zeros never qualify, and the strict comparisons keep the first of equal
    // values.
    int best = -1, worst = -1;
    for (size_t i = 0; i < n; ++i) {
        if (items[i].value > 0 && (best < 0 || items[i].value > items[size_t(best)].value)) best = int(i);
        if (items[i].value < 0 && (worst < 0 || items[i].value < items[size_t(worst)].value)) worst = int(i);
    }
    // 50 items have slots of about 20.4 and are all labelled; 60 have about 17 and get every
    // second label, 100 about 10.2 and every third.
    const size_t step = slot < 12 ? 3 : slot < 20 ? 2 : 1;

    std::string out;
    out += formatted("<svg viewBox=\"0 0 %d %d\" class=\"chart\" preserveAspectRatio=\"xMidYMid meet\">", 1100, 260);
    const std::string top_text = fixed(top, decimals), bottom_text = fixed(bottom, decimals);
    out += formatted(
        "<text class=\"axis\" x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text><text class=\"axis\" x=\"%d\" y=\"%d\" "
        "text-anchor=\"end\">%s</text><text class=\"axis\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\">0</text><line "
        "class=\"zero\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>",
        56, 28, top_text.c_str(), 56, 220, bottom_text.c_str(), 56, z + 3.5, 64, z, 1082, z);
    for (size_t i = 0; i < n; ++i) {
        const bar_item& b = items[i];
        const double x = 64 + double(i) * slot + (slot - w) / 2;
        const double cx = x + w / 2;
        const double h = b.value >= 0 ? z - y(b.value) : y(b.value) - z;
        // Gives a zero or tiny value a visible sliver.
        const double hh = std::max(h, 1.5);
        // Capped by the height and half the width, so the straight parts hh - r and w - 2 * r
        // never turn negative.
        const double r = std::min({hh, w / 2, 4.0});
        const char* weak = b.weak ? " bweak" : "";
        out += "<g class=\"bar\"><title>" + b.title + "</title>";
        if (b.value >= 0)
            out += formatted(
                "<path class=\"bpos%s\" d=\"M%.1f %.1f v%.1f a%.1f %.1f 0 0 1 %.1f -%.1f h%.1f a%.1f %.1f 0 0 1 %.1f "
                "%.1f v%.1f z\"/>",
                weak, x, z, -(hh - r), r, r, r, r, w - 2 * r, r, r, r, r, hh - r);
        else
            out += formatted(
                "<path class=\"bneg%s\" d=\"M%.1f %.1f v%.1f a%.1f %.1f 0 0 0 %.1f %.1f h%.1f a%.1f %.1f 0 0 0 %.1f "
                "-%.1f v%.1f z\"/>",
                weak, x, z, hh - r, r, r, r, r, w - 2 * r, r, r, r, r, -(hh - r));
        out += "</g>";
        if (i % step == 0) {
            out += formatted("<text class=\"blab\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">", cx, 240);
            out += b.label + "</text>";
        }
        if (int(i) == best || int(i) == worst) {
            const bool good = int(i) == best;
            // A y in SVG text is the baseline, so a label below a bar needs 12 units to clear it,
            // while 5 are enough above.
            out += formatted(
                "<text class=\"bval\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"var(--%s)\">%.*f</text>", cx,
                good ? y(b.value) - 5 : z + hh + 12, good ? "good" : "bad", decimals, b.value);
        }
    }
    return out + "</svg>";
}

}  // namespace routing::perf
