#pragma once
// The configuration of the running copier as the mailer and the Client Mode parts read it (running_config): until the
// session installs it, and after, the answer is empty and every reader takes its defaults (and a text store stores
// nothing).
#include <memory>

class config_handler;
class zorb_local_config_json;

namespace clients {

// The configuration handler, empty when none is installed or it has none.
std::shared_ptr<config_handler> config();

}  // namespace clients
