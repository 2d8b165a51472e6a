#pragma once
// The marks of the routing matrix: per connector cell, how many orders were copied, refused by the broker or not
// sent by the copier since a window start, with the time and reason of the latest. Counted from the records on
// every request; nothing is kept.
//
// Each column holds both numbers of its source: not-sent records carry the signed source id, refusals and copies
// the raw instance hash (as int64). A column of an unregistered source is (0, 0) and matches nothing.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace routing::marks {

struct event {
    int64_t source = 0;  // in the form of the store it came from
    int target = 0;      // 0: no particular target
    int64_t ms = 0;
    std::string text;  // the reason line; empty for copies
};

struct cell {
    int copied = 0;
    int64_t copied_last_ms = 0;
    int refused = 0;
    int not_sent = 0;
    int64_t refused_last_ms = 0;
    int64_t not_sent_last_ms = 0;
    std::string refused_text;
    std::string not_sent_text;
};

// (signed id, raw hash as int64) of one column.
using column = std::pair<int64_t, int64_t>;

// rows x columns cells; the cell of row r and column c at r * columns.size() + c. Events before since or of source 0
// are left out. A not-sent event of target 0 counts in every row of its column; among events of equal time the one
// later in its list gives the text.
std::vector<cell> count(const std::vector<event>& not_sent, const std::vector<event>& refused,
                        const std::vector<column>& columns, const std::vector<int>& target_ids, int64_t since_ms,
                        const std::vector<event>& copies);

}  // namespace routing::marks
