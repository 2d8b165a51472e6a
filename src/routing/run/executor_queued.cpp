#include "src/routing/run/executor_queued.h"

#include <fmt/format.h>

#include <iterator>

namespace routing {

void queued_lines::make(size_t i, evlog::ctx& c, std::string& text) const {
    const line& l = lines_[i];
    c.target = l.target;
    c.ticket = l.ticket;
    c.posid = l.posid;
    fmt::format_to(std::back_inserter(text), "queued {} depth={}", ticket_id{l.ticket, l.role}.str(), l.depth);
}

}  // namespace routing
