/*
 * Keeps the installed links in one slot that starts with an empty set, so links() has an answer
 * before any install.
 */
#include "src/routing/signal_api/signal_api_links.h"

#include <utility>

#include "liball/std/slot.h"

namespace routing::signal {
namespace {

slot<std::shared_ptr<const api_links>> g_links{std::make_shared<const api_links>()};

}  // namespace

void set_api_links(api_links l) { g_links.install(std::make_shared<const api_links>(std::move(l))); }

std::shared_ptr<const api_links> links() { return g_links.get(); }

}  // namespace routing::signal
