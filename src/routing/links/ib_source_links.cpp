/*
 * Passes a position question to whichever lookup is installed, and answers false with an empty map
 * when there is none.
 */
#include "src/routing/links/ib_source_links.h"

#include "liball/std/slot.h"

namespace routing {

namespace {
slot<ib_source_net_lookup> g_lookup;
}

bool ib_source_net_by_conid(long long source_id, std::map<long, double>& out) {
    out.clear();
    const auto lookup = g_lookup.get();
    return lookup && lookup(source_id, out);
}

void set_ib_source_net_lookup(ib_source_net_lookup lookup) { g_lookup.install(std::move(lookup)); }

}  // namespace routing
