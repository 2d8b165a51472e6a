#pragma once
// Which connectors of one source carry a symbol: the connector and target switches, the load-test mode and each
// connector's symbol filter applied to one snapshot of the connector list, with the source's log told why the
// others do not and, loudly, when nothing carries the symbol at all.
#include <cstdint>
#include <memory>
#include <vector>

#include "liball/std/qv_mfc_str.h"
#include "src/dbinterface/zorbex_route.h"

class qv_log;
class zorb_globals;

namespace routing {

// Appends a copy of every connector of the source (its signed source id) that carries the symbol, in the order of
// the connector list, to out (not cleared) and answers how many it appended. Connectors to Client Mode groups are
// never in the answer; they only decide whether "no broker route" or "NO route to any target" is logged. Lines go
// to the source's log, and nowhere when the source has none.
int routes_for_symbol(const zorb_globals& globals, int64_t source_uid, const std::shared_ptr<qv_log>& log,
                      std::vector<zorbex_route>& out, const qv_mfc_str& symbol);

// The connectors routes_for_symbol would append, logged as it logs them, in a list the calling thread keeps for the
// (source, symbol) pair: the copies are made again only when another set of connectors carries the symbol. Good
// until the thread's next call of either function.
const std::vector<zorbex_route>& carried_routes(const zorb_globals& globals, int64_t source_uid,
                                                const std::shared_ptr<qv_log>& log, const qv_mfc_str& symbol);

}  // namespace routing
