/*
 * Turns one key at a time into a change of the input line, the history position or the scroll, and
 * answers what the screen has to do next. Keys come in through press, which first brings the
 * cursor back within the text and then handles the key itself or passes it to the scroll, recall
 * or enter step.
 */
#include "service/console_input.h"

#include <algorithm>

#include "service/console_text.h"

namespace console_ui {

// Ten rows allow 0 to 9; the test for fewer than two keeps 0 - 1 from wrapping in size_t.
int input_model::max_scroll() const { return rows < 2 ? 0 : static_cast<int>(rows - 1); }

outcome input_model::scroll_by(int delta) {
    scroll = std::clamp(scroll + delta, 0, max_scroll());
    return outcome::changed;
}

// A recalled entry replaces the text; the cursor stays where it was, within the new text.
outcome input_model::recall(size_t pos) {
    history_pos = pos;
    text = pos < history.size() ? history[pos] : std::string();
    cursor = std::min(cursor, text.size());
    // The old offset may fall inside a multi-byte character of the new text: stepping forward and
    // back again lands on that character's start.
    if (cursor < text.size()) cursor = prev_char(text, next_char(text, cursor));
    return outcome::changed;
}

outcome input_model::enter() {
    entered = text;
    text.clear();
    cursor = 0;
    // Repeating the last command adds no second entry, and neither does an empty line, though the
    // latter is still answered as entered.
    if (!entered.empty() && (history.empty() || history.back() != entered)) history.push_back(entered);
    history_pos = history.size();
    scroll = 0;
    return outcome::entered;
}

outcome input_model::press(key k, const std::string& typed) {
    cursor = std::min(cursor, text.size());
    switch (k) {
        case key::wheel_up: return scroll_by(3);
        case key::wheel_down: return scroll_by(-3);
        case key::page_up: return scroll_by(10);
        case key::page_down: return scroll_by(-10);
        case key::ctrl_up: return scroll_by(1);
        case key::ctrl_down: return scroll_by(-1);
        case key::home:
            if (text.empty()) return scroll_by(max_scroll());
            cursor = 0;
            return outcome::changed;
        case key::end:
            if (text.empty()) return scroll_by(-scroll);
            cursor = text.size();
            return outcome::changed;
        case key::up:
            if (history.empty()) return outcome::ignored;
            // With three entries the position rests at 3, so the first press shows entry 2; at
            // entry 0 it stays there.
            return recall(history_pos > 0 ? history_pos - 1 : 0);
        case key::down:
            if (history_pos >= history.size()) return outcome::ignored;
            // Stepping past the newest entry reaches history.size(), where recall empties the
            // line.
            return recall(history_pos + 1);
        case key::enter: return enter();
        case key::ctrl_c: return outcome::exit;
        case key::character:
            if (typed.empty()) return outcome::ignored;
            text.insert(cursor, typed);
            cursor += typed.size();
            return outcome::changed;
        case key::backspace: {
            if (cursor == 0) return outcome::ignored;
            const size_t from = prev_char(text, cursor);
            text.erase(from, cursor - from);
            cursor = from;
            return outcome::changed;
        }
        case key::del: {
            if (cursor >= text.size()) return outcome::ignored;
            text.erase(cursor, next_char(text, cursor) - cursor);
            return outcome::changed;
        }
        case key::left:
            if (cursor == 0) return outcome::ignored;
            cursor = prev_char(text, cursor);
            return outcome::changed;
        case key::right:
            if (cursor >= text.size()) return outcome::ignored;
            cursor = next_char(text, cursor);
            return outcome::changed;
        case key::other: return outcome::ignored;
    }
    return outcome::ignored;
}

}  // namespace console_ui
