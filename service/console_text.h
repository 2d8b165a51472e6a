#pragma once
// Console text as the terminal is allowed to see it, and how it is laid out in cells. Texts reach the console from
// peers (source names, broker and EA messages): a control byte in them would be obeyed by the terminal, so the
// screen draws every C0 byte, DEL, every C1 control (U+0080-U+009F, U+009B being a CSI) and every byte that is not
// valid UTF-8 as a visible mark ("^[", "<9b>"); the kept text stays as it came. Widths are display cells (wcwidth
// of the process's LC_CTYPE, which must be a UTF-8 locale for anything beyond ASCII).
#include <cstddef>
#include <string>
#include <vector>

namespace console_ui {

// One character as it is drawn: its UTF-8 bytes, or the mark standing for a byte the terminal must not get.
struct glyph {
    std::string bytes;
    int width = 0;  // display cells
    bool mark = false;
};

std::vector<glyph> glyphs_of(const std::string& text);
int width_of(const std::vector<glyph>& glyphs);
std::string text_of(const std::vector<glyph>& glyphs);

// How many glyphs at the start of `before` an input line leaves out so that the rest, then a cursor cell of
// `cell_width` cells, fit in `room` cells; all of them when even the cursor cell does not fit. Linear in the glyphs:
// it runs on every frame, and a pasted line can be long.
size_t glyphs_to_skip(const std::vector<glyph>& before, int cell_width, int room);

// Breaks a line into rows of at most `width` cells: at blanks (the blanks at a break are dropped), a word longer
// than a row broken where the row ends. Leading blanks stay. Always at least one row; a glyph wider than the row
// stands alone in it.
std::vector<std::vector<glyph>> wrap(const std::vector<glyph>& glyphs, int width);

// The text as plain output may reach a terminal: line feeds, carriage returns and tabs pass, every other control
// byte and invalid byte becomes its mark.
std::string terminal_safe(const std::string& text);

// Byte offsets of UTF-8 character boundaries: the start of the next character after `at` (the size at the end), and
// of the character before `at` (0 at the start). A continuation byte never starts a character.
size_t next_char(const std::string& s, size_t at);
size_t prev_char(const std::string& s, size_t at);

}  // namespace console_ui
