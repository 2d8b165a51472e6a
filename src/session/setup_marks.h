#pragma once
// The marks of the routing matrix's cells: what was copied, refused by the broker or not sent by the copier since
// the window start - the later of today's local midnight and the last time an operator cleared the marks (stored as
// decimal milliseconds at "/Routing/marks_cleared_ms" in config.json). Clearing deletes no record; it only moves the
// window. Core thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/routing/records/marks.h"

namespace core::setup {

// The tooltips of one cell; each empty when its count is 0.
struct mark_texts {
    std::string copied;
    std::string refused;
    std::string not_sent;
};

// The stored clearing time; 0 when absent or not a number.
int64_t marks_cleared_ms();
// The window start now.
int64_t marks_since_ms();
// Moves the window start to now (whole seconds), stores it at once, logs it and tells open pages (core event 23).
// False when the time could not be stored (it holds until the copier stops).
bool clear_marks();

// (signed id, raw hash) of the registered source with this signed id; (0, 0) for none.
routing::marks::column marks_column(long long source_id);
// The cells of the matrix with these columns and rows, in the caller's order (routing::marks::count).
std::vector<routing::marks::cell> count_marks(const std::vector<long long>& source_ids,
                                              const std::vector<int>& target_ids);
mark_texts mark_tooltips(const routing::marks::cell& cell);

}  // namespace core::setup
