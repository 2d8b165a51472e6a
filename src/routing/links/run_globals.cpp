/*
 * Keeps one process-wide pointer in an atomic; it is stored and handed out without ownership.
 */
#include "src/routing/links/run_globals.h"

#include <atomic>

namespace routing {

namespace {
std::atomic<zorb_globals*> g_globals{nullptr};
}

zorb_globals* run_globals() { return g_globals.load(); }
void set_run_globals(zorb_globals* globals) { g_globals.store(globals); }

}  // namespace routing
