/*
 * Selects the sources that are present, undeleted, running, not of the signal kind and served by
 * an enabled route, and asks each for a position sync. The public function only hands maintain_now
 * to on_core; the selection and the log line happen there.
 */
#include "src/session/maintain_actions.h"

#include <memory>
#include <vector>

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace core::actions {

namespace {

int maintain_now() {
    zorb_globals* globals = vlx_app::globals();
    // Without globals, or with a registry of another type, the pointer is null: nothing is asked,
    // yet the log line below still reports 0 sources.
    const auto sources = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    int asked = 0;
    if (sources) {
        std::vector<std::shared_ptr<zorb_metatrader>> all;
        sources->export_elements_const(all);
        const auto connectors = globals->routes();
        for (const auto& s : all) {
            if (!s || s->deleted() || !s->running() || s->source_kind() == zorb_metatrader::kind_signal) continue;
            const int64_t id = s->mtinstance_hash_signed();
            bool routed = false;
            // One enabled connector with this source uid is enough; a disabled one does not count.
            for (const auto& c : connectors) routed |= c.source_uid == id && c.enabled;
            if (!routed) continue;
            if (s->source_kind() == zorb_metatrader::kind_ibkr) s->ibkr_source_reconcile(0);
            else s->request_position_sync(0);
            ++asked;
        }
    }
    zorbex_log::printa(core::main_log(), 2, "maintain_all_sources", true,
                       "Maintain Source Positions for every route (test hook) - %d source(s)", asked);
    return asked;
}

}  // namespace

int maintain_all_sources() { return on_core(maintain_now); }

}  // namespace core::actions
