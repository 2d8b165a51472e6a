#pragma once
// The output pane's rows as the screen draws them: each kept line laid out to the pane's width (a written line
// wraps at blanks, a line of parts is cut at the pane's edge), the newest rows kept when there are more than fit.
#include <vector>

#include "service/console_store.h"
#include "service/console_text.h"

namespace console_ui {

struct segment {
    std::vector<glyph> glyphs;
    console_ui::tone tone = plain;
    bool bold = false;
};
using screen_row = std::vector<segment>;

// The rows of one line: an empty line is one empty row.
std::vector<screen_row> rows_of(const line& l, int width);
// The last `height` rows of the lines (oldest line first), top to bottom; fewer when the lines have fewer. With
// `lines_shown`, how many of the lines have at least one row among them.
std::vector<screen_row> pane_rows(const std::vector<line>& lines, int width, int height, size_t* lines_shown = nullptr);

}  // namespace console_ui
