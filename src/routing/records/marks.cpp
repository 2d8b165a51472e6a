#include "src/routing/records/marks.h"

namespace routing::marks {

namespace {

void take_latest(int64_t ms, const std::string& text, int64_t& last_ms, std::string& last_text) {
    if (ms < last_ms) return;
    last_ms = ms;
    last_text = text;
}

}  // namespace

std::vector<cell> count(const std::vector<event>& not_sent, const std::vector<event>& refused,
                        const std::vector<column>& columns, const std::vector<int>& target_ids, int64_t since_ms,
                        const std::vector<event>& copies) {
    const size_t width = columns.size();
    std::vector<cell> cells(width * target_ids.size());
    if (cells.empty()) return cells;
    // Visits every cell an event belongs to: its column by the chosen number, its row by target (0 = every row
    // when any_row).
    auto each_cell = [&](const event& e, bool by_hash, bool any_row, auto&& apply) {
        if (e.ms < since_ms || e.source == 0) return;
        for (size_t c = 0; c < width; ++c) {
            if ((by_hash ? columns[c].second : columns[c].first) != e.source) continue;
            for (size_t r = 0; r < target_ids.size(); ++r)
                if (target_ids[r] == e.target || (any_row && e.target == 0)) apply(cells[r * width + c]);
        }
    };
    for (const auto& e : not_sent)
        each_cell(e, false, true, [&](cell& x) {
            ++x.not_sent;
            take_latest(e.ms, e.text, x.not_sent_last_ms, x.not_sent_text);
        });
    for (const auto& e : refused)
        each_cell(e, true, false, [&](cell& x) {
            ++x.refused;
            take_latest(e.ms, e.text, x.refused_last_ms, x.refused_text);
        });
    for (const auto& e : copies)
        each_cell(e, true, false, [&](cell& x) {
            ++x.copied;
            if (e.ms > x.copied_last_ms) x.copied_last_ms = e.ms;
        });
    return cells;
}

}  // namespace routing::marks
