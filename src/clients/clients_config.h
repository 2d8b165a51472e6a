#pragma once
// The configuration of the running copier as the mailer and the Client Mode parts read it. The session installs
// where it is found for as long as the application object lives; until then, and after, the answer is empty and
// every reader takes its defaults (and a text store stores nothing).
#include <memory>

class config_handler;
class zorb_local_config_json;

namespace clients {

using config_source = std::shared_ptr<config_handler> (*)();

// Installs the source (nullptr: none). Safe to call while other threads read.
void set_config_source(config_source source);
// Removes the source only when it is still the given one.
void clear_config_source(config_source source);

// The configuration handler, empty when none is installed or it has none.
std::shared_ptr<config_handler> config();

}  // namespace clients
