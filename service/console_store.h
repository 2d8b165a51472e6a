#pragma once
// The console's kept output: the newest complete lines and the line being written. Plain data, no lock: the console
// holds it under its one mutex.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "service/console_ui.h"

namespace console_ui {

struct line {
    std::string text;  // without its line end; for a parts line, the parts' texts joined
    console_ui::tone tone = plain;
    std::vector<part> parts;  // empty for a line written by say
};

class line_store {
public:
    static constexpr size_t max_lines = 5000;

    // Splits at line feeds and drops carriage returns; a line takes the tone of the call that gave its first byte
    // (an empty line, of the call whose line feed ended it).
    void add_text(const std::string& text, tone t);
    // A pending partial line is completed first.
    void add_parts(const std::vector<part>& parts);

    // The rows a screen shows: the complete lines, then the partial line when it holds text.
    size_t rows() const;
    const line& row(size_t index) const;

    const std::deque<line>& lines() const { return lines_; }
    const line& partial() const { return partial_; }

private:
    void complete_partial();
    void trim();
    std::deque<line> lines_;
    line partial_;
};

}  // namespace console_ui
