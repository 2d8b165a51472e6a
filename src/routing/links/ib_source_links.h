#pragma once
// What the routing engine asks of the IBKR sources, which sit above it: the IBKR sources install the answer when
// they start; until then (and in a process without them) no IBKR source has a position report.
#include <functional>
#include <map>

namespace routing {

// Empties `out`; when the IBKR source's connection is synced, fills it with the login's net position per contract
// id (flat positions left out) and answers true; false otherwise.
bool ib_source_net_by_conid(long long source_id, std::map<long, double>& out);

using ib_source_net_lookup = std::function<bool(long long source_id, std::map<long, double>& out)>;
// Installed by the IBKR sources; an empty function restores "no report".
void set_ib_source_net_lookup(ib_source_net_lookup lookup);

}  // namespace routing
