#pragma once
// The configuration of the running copier, for the parts below the session that read their settings while they work
// (the AI reading, the report publishing, the performance filter, the mailer and Client Mode). The session installs
// it when it opens and removes it when it closes; until then, and after, the answer is empty and every reader takes
// its defaults (and a setting written then is refused or stored nowhere, as each reader says).
#include <memory>

class config_handler;

namespace running_config {

// Installs the configuration (nullptr: none). Safe while other threads read.
void install(std::shared_ptr<config_handler> handler);
// The installed configuration, or empty.
std::shared_ptr<config_handler> get();

}  // namespace running_config
