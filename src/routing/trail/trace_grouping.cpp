/*
 * Sorts trail data into the groups that belong to one source ticket, in two independent ways. One
 * works on single lines: it first learns which uids the ticket used at which target, then hands
 * each usable line to a target's branch and settles that branch's outcome. The other works on
 * whole actions and keeps widening a set of ids until no further action shares one. Small mappings
 * turn a step into a display state and a state into a style class. No state outlives a call.
 */
#include "src/routing/trail/trace_grouping.h"

#include <algorithm>
#include <map>
#include <set>

namespace routing::trail {

namespace {

// The outcome depends on which kinds occur, not on their order: ERROR beats FILL, FILL beats
// WIRE_IN, and WIRE_IN beats WIRE_OUT. Lines WIRE_OUT, WIRE_IN, FILL settle as filled; one ERROR
// anywhere among them makes the branch refused.
void settle_branch(branch& b) {
    bool error = false, fill = false, in = false, out = false;
    for (const auto& l : b.lines) {
        if (l.kind == "ERROR") {
            error = true;
            b.error_text = l.text;
        }
        fill |= l.kind == "FILL";
        in |= l.kind == "WIRE_IN";
        out |= l.kind == "WIRE_OUT";
    }
    b.outcome = error  ? outcome::refused
                : fill ? outcome::filled
                : in   ? outcome::working
                : out  ? outcome::no_answer
                       : outcome::never_left;
}

}  // namespace

trace build(id_kind kind, long long id, const std::vector<line>& lines) {
    trace t;
    t.kind = kind;
    t.id = id;
    // The uids are gathered in a pass of their own because a line of another ticket can stand
    // before the ticket's line that names its uid; a single pass would miss it.
    std::map<int32_t, std::vector<int64_t>> uids;
    for (const auto& l : lines) {
        if (!l.ok || l.ticket != id) continue;
        t.found = true;
        if (t.source.empty()) t.source = l.source;
        // A line without a target still marks the ticket as found and may supply the source, so a
        // found trace can have no branches.
        if (l.target < 1) continue;
        // The lookup creates the target's entry even when the line has no uid; such a target still
        // gets a branch, with uid 0.
        auto& list = uids[l.target];
        // Uids 7, 8, 7 leave the list 7, 8, so the branch shows 8, not the 7 seen last.
        if (l.uid >= 1 && std::find(list.begin(), list.end(), l.uid) == list.end()) list.push_back(l.uid);
    }
    if (!t.found) return t;
    std::map<int32_t, branch> by_target;
    for (const auto& [target, list] : uids) {
        branch& b = by_target[target];
        b.target = target;
        b.uid = list.empty() ? 0 : list.back();
    }
    for (const auto& l : lines) {
        if (!l.ok) continue;
        branch* b = nullptr;
        // The ticket's own targeted lines go by target; other lines, including its own without a
        // target, can join by uid alone.
        if (l.ticket == id && l.target >= 1) {
            b = &by_target[l.target];
        } else if (l.uid >= 1) {
            for (auto& [target, list] : uids)
                if (std::find(list.begin(), list.end(), l.uid) != list.end()) {
                    b = &by_target[target];
                    break;
                }
        }
        if (!b) continue;
        b->lines.push_back(l);
        if (l.orderid >= 1) b->orderid = l.orderid;
    }
    for (auto& [target, b] : by_target) {
        settle_branch(b);
        t.branches.push_back(std::move(b));
    }
    return t;
}

unsigned step_state(const std::string& kind) {
    if (kind == "FILL" || kind == "WIRE_IN") return 1;
    if (kind == "WIRE_OUT" || kind == "DROP") return 2;
    if (kind == "ERROR" || kind == "WIRE!") return 3;
    return 0;
}

const char* state_class(int state) {
    switch (state) {
        case 1: return "good";
        case 2: return "warn";
        case 3: return "bad";
        case 4: return "dim";
        default: return "neutral";
    }
}

}  // namespace routing::trail

namespace routing::trace {

// Grows the id set to a fixed point. Asked for ticket 12 with actions (ticket 5, position 9) and
// (ticket 12, position 9), the first pass takes the second action and learns 9, and the next pass
// takes the first. The loop ends because another pass needs at least one newly taken action.
std::vector<routing::trail::action> actions_of(const std::vector<routing::trail::action>& actions, long long ticket) {
    std::vector<routing::trail::action> out;
    if (ticket == 0) return out;
    std::set<int64_t> ids{ticket};
    std::vector<bool> taken(actions.size(), false);
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < actions.size(); ++i) {
            const auto& a = actions[i];
            // Zero means no id here; matching on it would join unrelated actions.
            if (taken[i] || !((a.ticket != 0 && ids.count(a.ticket)) || (a.posid != 0 && ids.count(a.posid))))
                continue;
            taken[i] = more = true;
            if (a.ticket != 0) ids.insert(a.ticket);
            if (a.posid != 0) ids.insert(a.posid);
        }
    }
    // Copying in a separate pass keeps the input order, whatever pass found an action.
    for (size_t i = 0; i < actions.size(); ++i)
        if (taken[i]) out.push_back(actions[i]);
    return out;
}

}  // namespace routing::trace
