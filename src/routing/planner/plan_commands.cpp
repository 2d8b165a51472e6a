#include "src/routing/planner/plan_commands.h"

#include <algorithm>
#include <utility>

namespace routing {

command cancel_of(const order_key& key, uint64_t posid, const char* why) {
    command c;
    c.kind = command_kind::cancel;
    c.key = key;
    c.posid = posid;
    c.why = why;
    return c;
}

bool cancel_planned(const std::vector<command>& out, const order_key& key) {
    return std::any_of(out.begin(), out.end(),
                       [&](const command& c) { return c.kind == command_kind::cancel && c.key == key; });
}

void append_sized(std::vector<command>& out, command c, target_qty qty, unsized_list* unsized) {
    if (!qty) {
        if (unsized) unsized->push_back({c.key, c.kind, c.why});
        return;
    }
    c.qty = *qty;
    out.push_back(std::move(c));
}

}  // namespace routing
