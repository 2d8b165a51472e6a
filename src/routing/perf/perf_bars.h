#pragma once
// A bar chart of signed values as inline SVG: a zero line that is always in range, the range's top and bottom
// labelled, one bar per item rising or hanging from the zero line, weak bars faded, the largest and the smallest bar
// carrying their value. Labels and hover titles are written unchanged: callers pass escaped texts.
#include <string>
#include <vector>

namespace routing::perf {

struct bar_item {
    std::string label;
    std::string title;
    double value = 0;
    bool weak = false;
};

// The SVG, or chart_empty_note(empty_text) for no item.
std::string draw_bars(const std::vector<bar_item>& items, int decimals, const std::string& empty_text);

}  // namespace routing::perf
