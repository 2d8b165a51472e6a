#pragma once
// The per-source executor: takes the commands the routing run planned for one event, with the event's connectors,
// symbol and contract id, and runs them at their targets.
//
// This build has no order sending yet: submit sends nothing and says so once per batch in the source's log, and
// drain has nothing to wake.
#include <cstdint>
#include <vector>

#include "liball/std/qv_mfc_str.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/routing/command.h"

namespace routing {

class routed_source;

class executor {
public:
    // The source outlives its executor (it holds it); null: every operation does nothing.
    explicit executor(routed_source* source) : source_(source) {}
    executor(const executor&) = delete;
    executor& operator=(const executor&) = delete;

    void submit(const std::vector<command>& commands, const std::vector<zorbex_route>& routes,
                const qv_mfc_str& symbol, int64_t conid);
    int drain();

private:
    routed_source* source_;
};

}  // namespace routing
