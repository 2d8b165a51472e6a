#pragma once
// A diagnostic that sets the commands the route planner produced for an event beside the actions another order
// path actually performed for it (actual_action.h), and names where they differ.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/routing/run/actual_action.h"
#include "src/routing/planner/command.h"

class qv_log;

namespace routing {

struct divergence {
    // 0 planned but not done, 1 done but not planned, 2 both with different counts or values.
    int32_t kind = 0;
    std::string key;  // action_key
    std::string detail;
};

// "NOT DONE by the old path", "NOT PLANNED by the new path", "DIFFERENT values", else "?".
const char* divergence_kind_text(int32_t kind);

namespace detail {
// "<target>#<ticket text> <PLACE|MODIFY|CANCEL|?>".
std::string action_key(int32_t target, const std::string& ticket, command_kind kind);
}  // namespace detail

// One divergence per action key (in key order) whose two sides differ. Prices differ when they are further apart
// than the tolerance (0 or less counts as 1e-9).
std::vector<divergence> compare(const std::vector<command>& planned, const std::vector<actual_action>& done,
                                double tolerance);

// Writes the comparison's "[DIVERGENCE]" lines into the log at level 3: a count and one line per divergence, or that
// the two paths agree; nothing when both lists are empty or there is no log. Answers the divergences.
std::vector<divergence> log_compare(const std::shared_ptr<qv_log>& log, const std::vector<command>& planned,
                                    const std::vector<actual_action>& done, double tolerance);

}  // namespace routing
