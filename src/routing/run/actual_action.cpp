/*
 * Keeps one list pointer per thread; a recording scope swaps in its own list and restores the
 * previous one at its end, so the innermost scope receives the actions.
 */
#include "src/routing/run/actual_action.h"

namespace routing {

namespace {
thread_local std::vector<actual_action>* recording = nullptr;
}  // namespace

std::vector<actual_action>* tls_actions() { return recording; }

void record_action(const actual_action& action) {
    if (recording) recording->push_back(action);
}

action_recording::action_recording(std::vector<actual_action>& into) : saved_(recording) { recording = &into; }

action_recording::~action_recording() { recording = saved_; }

}  // namespace routing
