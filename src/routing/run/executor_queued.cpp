/*
 * Turns the recorded facts of a queued command into its trail line when asked for it by index.
 */
#include "src/routing/run/executor_queued.h"

#include <fmt/format.h>

#include <iterator>

namespace routing {

// Other fields of `c` keep the caller's values.
void queued_lines::make(size_t i, evlog::ctx& c, std::string& text) const {
    const line& l = lines_[i];
    c.target = l.target;
    c.ticket = l.ticket;
    c.posid = l.posid;
    format(l.ticket, l.role, l.depth, text);
}

// Appends: text already in `text` stays in front; depth 3 ends it with "depth=3".
void queued_lines::format(uint64_t ticket, order_role role, uint32_t depth, std::string& text) {
    fmt::format_to(std::back_inserter(text), "queued {} depth={}", ticket_id{ticket, role}.str(), depth);
}

}  // namespace routing
