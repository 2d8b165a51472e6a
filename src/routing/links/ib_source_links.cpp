#include "src/routing/links/ib_source_links.h"

#include <mutex>

namespace routing {

namespace {

std::mutex g_mutex;
ib_source_net_lookup g_lookup;

}  // namespace

bool ib_source_net_by_conid(long long source_id, std::map<long, double>& out) {
    out.clear();
    ib_source_net_lookup lookup;
    {
        std::lock_guard lock(g_mutex);
        lookup = g_lookup;
    }
    return lookup && lookup(source_id, out);
}

void set_ib_source_net_lookup(ib_source_net_lookup lookup) {
    std::lock_guard lock(g_mutex);
    g_lookup = std::move(lookup);
}

}  // namespace routing
