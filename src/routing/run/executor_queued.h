#pragma once
// The trail lines of the commands an executor queued for one event behind its record, written as one group (a line
// each cost the routing run a held line and a clock read per command): "queued <ticket> depth=<n>" of each, with its
// target, ticket and position, in the order queued. The source is the group's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/core/evlog.h"
#include "src/routing/planner/command.h"

namespace routing {

class queued_lines final : public evlog::line_group {
public:
    struct line {
        int32_t target;
        uint64_t ticket;
        uint64_t posid;
        order_role role;
        // The queue's length once the command was in it.
        uint32_t depth;
    };
    explicit queued_lines(size_t room) { lines_.reserve(room); }
    void add(const line& l) { lines_.push_back(l); }
    // The line's text: "queued <ticket> depth=<n>" (also the text of a command queued on its own).
    static void format(uint64_t ticket, order_role role, uint32_t depth, std::string& text);
    size_t size() const override { return lines_.size(); }
    void make(size_t i, evlog::ctx& c, std::string& text) const override;

private:
    std::vector<line> lines_;
};

}  // namespace routing
