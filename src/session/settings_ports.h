#pragma once
// The settings page's view of the three server ports: switching one by its number (routing::port_status::which) and
// the words of its state. Called by the frontends on the core thread; the port operations marshal themselves.
#include <string>

#include "src/session/port_actions.h"

namespace core::settings_ops {

// 0 copy port: 1 open, -1 failed, 0 otherwise (from the port status after the switch); 1 the Signal API port and 2
// the remote port: their operations' answers (1 open, 0 off, -1 failed). Any other number: nothing happens, -1.
// With the state: whether config.json took the switch.
actions::port_answer set_port_enabled(int which, bool on);

// "FAILED - see the log", "open" or "off", translated; the server's reason of a failure is not part of it.
std::string state_words(int which);

}  // namespace core::settings_ops
