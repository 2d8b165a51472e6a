/*
 * One pass checks memory use, triggers the contract expiry warnings and drains the queue of
 * unmapped symbols into the main log. The passes share only the highest memory reading reported so
 * far.
 */
#include "src/session/maintenance.h"

#include <atomic>
#include <string>

#include "liball/std/process_qv.h"
#include "src/core/unmapped_symbols.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/session/app.h"

namespace core::maintenance {

namespace {
std::atomic<double> g_highest_used_mem{0.0};
}

void check_memory(double pct) {
    // From 90 percent up, a reading must exceed the last reported one by a full point: 90.5 is
    // logged, 91.2 is not, 91.5 is. The mark is not lowered when usage falls, so a later return to
    // 91 stays silent.
    if (pct >= 90.0 && pct - g_highest_used_mem.load() >= 1.0) {
        g_highest_used_mem.store(pct);
        if (auto log = vlx_app::main())
            zorbex_log::printa(log, 2, "tick", false, "Critical memory usage %.2f percent", pct);
    }
}

int tick() {
    check_memory(qv_used_mem_pct());
    // The contract records file their expiry warnings; the operator sees them here.
    if (zorb_globals* g = vlx_app::globals()) g->warn_contract_expiry_foreground();
    int count = 0;
    std::string symbol;
    // A notice is taken and counted even when there is no main log to write it to.
    while (routing::unmapped_symbol_next(symbol)) {
        ++count;
        if (auto log = vlx_app::main())
            zorbex_log::printa(
                log, 1, "tick", false,
                "MetaTrader symbol <%s> has no mapping to an IBKR contract - it is not copied. See Log > "
                "Copy Errors.",
                symbol);
    }
    return count;
}

}  // namespace core::maintenance
