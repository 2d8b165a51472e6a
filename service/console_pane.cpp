/*
 * Lays out kept lines as rows of glyphs for a pane of given width and height, working from the
 * newest line upward until the height is filled and then turning the rows the right way round.
 */
#include "service/console_pane.h"

#include <algorithm>

namespace console_ui {

std::vector<screen_row> rows_of(const line& l, int width) {
    std::vector<screen_row> rows;
    if (l.parts.empty()) {
        for (auto& r : wrap(glyphs_of(l.text), width)) rows.push_back({segment{std::move(r), l.tone, false}});
        return rows;
    }
    screen_row row;
    int used = 0;
    for (const part& p : l.parts) {
        segment s{{}, p.tone, p.bold};
        for (glyph& g : glyphs_of(p.text)) {
            if (used + g.width > width) break;
            used += g.width;
            s.glyphs.push_back(std::move(g));
        }
        row.push_back(std::move(s));
    }
    rows.push_back(std::move(row));
    return rows;
}

std::vector<screen_row> pane_rows(const std::vector<line>& lines, int width, int height, size_t* lines_shown) {
    std::vector<screen_row> bottom_up;
    const size_t want = static_cast<size_t>(std::max(height, 0));
    if (lines_shown) *lines_shown = 0;
    for (auto l = lines.rbegin(); l != lines.rend() && bottom_up.size() < want; ++l) {
        // A line shown in part counts too: with height 5 and lines of 3 rows, the newest line
        // appears whole, the one before it with its lower 2 rows, and the count is 2.
        if (lines_shown) ++*lines_shown;
        std::vector<screen_row> rows = rows_of(*l, width);
        for (auto r = rows.rbegin(); r != rows.rend() && bottom_up.size() < want; ++r) bottom_up.push_back(std::move(*r));
    }
    return {std::make_move_iterator(bottom_up.rbegin()), std::make_move_iterator(bottom_up.rend())};
}

}  // namespace console_ui
