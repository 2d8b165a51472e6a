/*
 * Keeps one shared configuration handler in a slot; install replaces it, and get hands out a
 * shared pointer.
 */
#include "src/config/running_config.h"

#include "liball/std/slot.h"

namespace running_config {

namespace {
slot<std::shared_ptr<config_handler>> g_handler;
}

void install(std::shared_ptr<config_handler> handler) { g_handler.install(std::move(handler)); }

std::shared_ptr<config_handler> get() { return g_handler.get(); }

}  // namespace running_config
