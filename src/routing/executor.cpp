/*
 * Reduces a batch of planned commands to one log line with the symbol and the count.
 */
#include "src/routing/executor.h"

#include "src/core/zorbex_log.h"
#include "src/routing/routed_source.h"

namespace routing {

void executor::submit(const std::vector<command>& commands, const std::vector<zorbex_route>&,
                      const qv_mfc_str& symbol, int64_t) {
    // The null test comes first because the log line needs the source's logger; an empty batch
    // logs nothing.
    if (!source_ || commands.empty()) return;
    zorbex_log::printa(source_->logger(), 2, "submit", false,
                       "[EXEC] %s: %d command(s) NOT sent - this build has no order sending yet", symbol,
                       static_cast<int>(commands.size()));
}

int executor::drain() { return 0; }

}  // namespace routing
