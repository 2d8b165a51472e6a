#pragma once
// What the keys do on the full-screen console, apart from the terminal: the input line and its cursor, the history
// of entered commands, and how far the output pane is scrolled up. The screen driver turns terminal input into keys
// and acts on the outcome; everything here runs on the console thread.
#include <cstddef>
#include <string>
#include <vector>

namespace console_ui {

enum class key {
    character,  // a typed character (its UTF-8 text comes with it)
    enter,
    backspace,
    del,
    left,
    right,
    home,
    end,
    up,
    down,
    page_up,
    page_down,
    ctrl_up,
    ctrl_down,
    wheel_up,
    wheel_down,
    ctrl_c,
    other,
};

enum class outcome {
    ignored,  // nothing changed
    changed,  // redraw
    entered,  // a line was entered: echo it, then hand it on
    exit,     // Ctrl+C: the console ends and the service stops
};

struct input_model {
    std::string text;
    size_t cursor = 0;  // byte offset into text, on a character boundary
    std::vector<std::string> history;  // oldest first, no entry twice in a row
    size_t history_pos = 0;            // history.size() while no earlier entry is shown
    int scroll = 0;                    // rows the pane is moved up from the newest one
    size_t rows = 0;                   // rows of output the last frame had
    std::string entered;               // the line of the last `entered` outcome

    outcome press(key k, const std::string& typed = {});
    // The greatest scroll: the oldest row at the focus.
    int max_scroll() const;

private:
    outcome scroll_by(int delta);
    outcome recall(size_t pos);
    outcome enter();
};

}  // namespace console_ui
