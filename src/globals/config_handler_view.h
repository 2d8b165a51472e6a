#pragma once
// The configuration handler seen through the global state's settings interface.
#include <memory>

#include "src/globals/globals_config.h"

class config_handler;

std::shared_ptr<globals_config> config_handler_view(std::shared_ptr<config_handler> handler);
