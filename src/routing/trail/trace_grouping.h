#pragma once
// The groupings the order trace pages rest on: the actions of one ticket (following the tickets and position ids the
// actions share), and the ticket's lines per target with a settled outcome. Pure functions over the caller's data.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/trail/trail_actions.h"

namespace routing::trail {

// What a trace follows; only the source ticket is used.
enum class id_kind : int32_t { ticket = 0 };

struct branch {
    int32_t target = 0;
    int64_t uid = 0;      // the last distinct uid the ticket's lines of this target carried
    int64_t orderid = 0;  // of the latest branch line with one
    std::vector<line> lines;
    routing::trail::outcome outcome = routing::trail::outcome::unsettled;
    std::string error_text;  // of the last ERROR line, as the line holds it
};

struct trace {
    id_kind kind = id_kind::ticket;
    int64_t id = 0;
    std::string source;  // of the first matching line that names one
    std::vector<branch> branches;  // ascending target
    bool found = false;
};

// The ticket's lines per target; lines of other tickets that carry one of its uids join that copy's branch (the
// lowest target holding the uid).
trace build(id_kind kind, long long id, const std::vector<line>& lines);
// 1 good ("FILL", "WIRE_IN"), 2 warn ("WIRE_OUT", "DROP"), 3 bad ("ERROR", "WIRE!"), else 0.
unsigned step_state(const std::string& kind);
// The class a display state is shown in: 1 "good", 2 "warn", 3 "bad", 4 "dim", any other "neutral".
const char* state_class(int state);

}  // namespace routing::trail

namespace routing::trace {

// Copies of the actions that belong to the ticket, in their order; nothing for ticket 0.
std::vector<routing::trail::action> actions_of(const std::vector<routing::trail::action>& actions, long long ticket);

}  // namespace routing::trace
