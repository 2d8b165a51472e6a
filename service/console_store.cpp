/*
 * Gathers console output into a bounded list of lines: text grows a partial line that a line feed
 * moves into the deque, parts go in as one whole line, and both ways then drop the oldest lines
 * past the limit.
 */
#include "service/console_store.h"

namespace console_ui {

void line_store::add_text(const std::string& text, tone t) {
    for (char c : text) {
        if (partial_.text.empty()) partial_.tone = t;
        if (c == '\r') continue;
        if (c == '\n') complete_partial();
        else partial_.text.push_back(c);
    }
    trim();
}

void line_store::add_parts(const std::vector<part>& parts) {
    if (!partial_.text.empty()) complete_partial();
    line l;
    for (const part& p : parts) l.text += p.text;
    l.parts = parts;
    lines_.push_back(std::move(l));
    trim();
}

size_t line_store::rows() const { return lines_.size() + (partial_.text.empty() ? 0 : 1); }

const line& line_store::row(size_t index) const { return index < lines_.size() ? lines_[index] : partial_; }

void line_store::complete_partial() {
    // The move leaves partial_ with unspecified contents, hence the reset after it.
    lines_.push_back(std::move(partial_));
    partial_ = line{};
}

void line_store::trim() {
    while (lines_.size() > max_lines) lines_.pop_front();
}

}  // namespace console_ui
