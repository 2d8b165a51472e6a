#pragma once
// What another order path actually did at a target, recorded per thread so that it can be set beside what the
// route planner planned for the same event (plan_compare.h). A thread records only while an action_recording
// lives on it; elsewhere nothing is kept.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/planner/command.h"

namespace routing {

struct actual_action {
    int32_t target = 0;
    // The ticket with its role suffix, as ticket_id::str writes it.
    std::string ticket;
    command_kind kind = command_kind::place;
    bool is_buy = false;
    int32_t qty = 0;
    double lmt = 0;
    double stp = 0;
    bool transmit = false;
};

// The calling thread's list of recorded actions; none while no recording runs on it.
std::vector<actual_action>* tls_actions();
// Appends to the calling thread's list when it has one; dropped otherwise.
void record_action(const actual_action& action);

// Installs `into` as the calling thread's list for the life of the scope; scopes nest.
class action_recording {
public:
    explicit action_recording(std::vector<actual_action>& into);
    ~action_recording();
    action_recording(const action_recording&) = delete;
    action_recording& operator=(const action_recording&) = delete;

private:
    std::vector<actual_action>* saved_;
};

}  // namespace routing
