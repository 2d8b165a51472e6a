/*
 * Passes each call on to running_config and keeps no copy.
 */
#include "src/clients/clients_config.h"

#include "src/config/running_config.h"

namespace clients {

std::shared_ptr<config_handler> config() { return running_config::get(); }

}  // namespace clients
