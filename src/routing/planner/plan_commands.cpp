/*
 * Builds cancels, looks for them in a batch and appends sized orders; live_legs_of alone reads the
 * state view.
 */
#include "src/routing/planner/plan_commands.h"

#include <algorithm>
#include <utility>

#include "src/core/thread_kept_vector.h"

namespace routing {

command cancel_of(const order_key& key, uint64_t posid, const char* why) {
    command c;
    c.kind = command_kind::cancel;
    c.key = key;
    c.posid = posid;
    c.why = why;
    return c;
}

namespace {

// The one ticket live_legs_of asks about and the answer, kept on the thread and taken as one.
struct anchor_lists {
    std::vector<uint64_t> ticket;
    std::vector<uint8_t> legs;

    void clear() {
        ticket.clear();
        legs.clear();
    }
};

}  // namespace

uint8_t live_legs_of(const state_view& view, const order_key& anchor) {
    thread_kept<anchor_lists> kept;
    anchor_lists& lists = *kept;
    // The list must start empty, since front() below answers for the first ticket.
    lists.ticket.push_back(anchor.id.ticket);
    view.live_legs(anchor.target, lists.ticket, lists.legs);
    // No answer counts as no live legs; 3 means both are live.
    return lists.legs.empty() ? 0 : lists.legs.front();
}

bool cancel_planned(const std::vector<command>& out, const order_key& key) {
    // The kind is compared too, as a place or modify can share the key.
    return std::any_of(out.begin(), out.end(),
                       [&](const command& c) { return c.kind == command_kind::cancel && c.key == key; });
}

void append_sized(std::vector<command>& out, command&& c, target_qty qty, unsized_list* unsized) {
    // Tests for a missing value, not for zero: a quantity of 0 is still appended.
    if (!qty) {
        if (unsized) unsized->push_back({c.key, c.kind, c.why});
        return;
    }
    c.qty = *qty;
    out.push_back(std::move(c));
}

}  // namespace routing
