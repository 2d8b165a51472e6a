#pragma once
// One line per planned command, so that a plan reads (and fails) as a short list of orders.
#include <cstdio>
#include <string>
#include <vector>

#include "src/routing/planner/command.h"

namespace routing::testing {

inline std::string text_of(const command& c) {
    char buf[512];
    if (c.kind == command_kind::cancel) {
        std::snprintf(buf, sizeof buf, "CANCEL %d:%s (%s)", c.key.target, c.key.id.str().c_str(), c.why);
    } else {
        std::snprintf(buf, sizeof buf, "%s %d:%s %s %s q=%d l=%g s=%g t=%d p=%s (%s)", command_kind_name(c.kind),
                      c.key.target, c.key.id.str().c_str(), order_type_name(c.order_type), c.is_buy ? "BUY" : "SELL",
                      c.qty, c.lmt, c.stp, c.transmit ? 1 : 0, c.has_parent ? c.parent.str().c_str() : "-",
                      c.why);
    }
    return buf;
}

inline std::vector<std::string> texts(const std::vector<command>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(text_of(c));
    return out;
}

}  // namespace routing::testing
