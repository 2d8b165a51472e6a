/*
 * Changes the equity stop on the protection objects the IB facade hands out, and gives protected
 * targets their starting baseline. Both operations run as one on_core call and do nothing without
 * the facade. The second walks the target list of the globals instead, and writes the baseline
 * into the target record itself before saving it.
 */
#include "src/session/protection_actions.h"

#include <memory>
#include <vector>

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace core::actions {

int set_protection_all(bool active, double risk_pct, bool trail) {
    return on_core([&] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        if (!ib) return 0;
        std::vector<std::shared_ptr<zorbb_acc_protection>> all;
        ib->protection_all(all);
        for (const auto& p : all) {
            p->UpdateProtection(active, risk_pct, trail);
            p->SaveAccountProtectionDB();
        }
        if (!all.empty())
            zorbex_log::printa(core::main_log(), 3, "set_protection_all", true,
                               "Account protection set on %d target(s): active=%d risk=%.2f%% trail=%d",
                               static_cast<int>(all.size()), active ? 1 : 0, risk_pct, trail ? 1 : 0);
        return static_cast<int>(all.size());
    });
}

void arm_protection_baselines() {
    on_core([] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        zorb_globals* g = vlx_app::globals();
        if (!ib || !g) return;
        for (const auto& t : g->targets()) {
            // A baseline above 0 means armed, so a later pass never overwrites it and the stop
            // level does not drift with the account value.
            if (!t || t->kind == zorbex_target::client_group || !t->ap_enabled || t->ap_baseline.load() > 0) continue;
            if (!ib->target_verified(t->target_id)) continue;
            const double nlv = ib->TARGET_NLV(t->target_id);
            // An NLV of 0 or less counts as not yet known; the target stays unarmed and a later
            // call tries again.
            if (nlv <= 0) continue;
            t->ap_baseline = nlv;
            g->save_target(t);
            // With an NLV of 100000 and ap_pct 5 the message shows a stop of 95000.
            routing::log_target_v(t->target_id, 3, "arm_protection_baselines",
                                  "Account protection armed for target '%s' at NLV %.0f (stop %.0f)",
                                  t->master_account.c_str(), nlv, nlv * (1 - t->ap_pct / 100));
        }
    });
}

}  // namespace core::actions
