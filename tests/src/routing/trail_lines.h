#pragma once
// Parsed order-trail lines for the tests of the journal, the trace page and the diagnosis queries: a line stamped at
// second s of one fixed minute, or at a given stamp.
#include <cstdio>
#include <string>

#include "src/routing/trail/trail_line.h"

namespace trail_lines {

inline routing::trail::line stamped(const std::string& stamp, const char* kind, int32_t target, int64_t ticket,
                                    int64_t uid = 0, const std::string& text = "\"x\"", int64_t posid = 0,
                                    int64_t orderid = 0) {
    return routing::trail::parse(stamp + "|I|f|1|" + kind + "|SRC|" + std::to_string(target) + "|" +
                                 std::to_string(ticket) + "|" + std::to_string(posid) + "|" + std::to_string(uid) +
                                 "|" + std::to_string(orderid) + "|" + text);
}

inline routing::trail::line at(int s, const char* kind, int32_t target, int64_t ticket, int64_t uid = 0,
                               const std::string& text = "\"x\"", int64_t posid = 0, int64_t orderid = 0) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Tue 2024-03-05 14:07:%02d.000000", s);
    return stamped(stamp, kind, target, ticket, uid, text, posid, orderid);
}

}  // namespace trail_lines
