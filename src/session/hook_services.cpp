#include "src/session/hook_services.h"

#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/maintain_actions.h"
#include "src/session/position_actions.h"
#include "src/session/route_actions.h"
#include "src/session/target_actions.h"
#include "src/session/test_hooks.h"

namespace core {

int64_t copy_mapping_sets_named(const std::string& from, const std::string& to) {
    int64_t last = 0;
    for (const auto& set : mapping::db().sets())
        if (set.name == from) last = mapping::db().set_copy(set.id, to);
    return last;
}

bool live_orders_of_source(const std::string& token, std::vector<live_copy>& out) {
    out.clear();
    zorb_globals* globals = vlx_app::globals();
    const std::shared_ptr<source_registry> sources = globals ? globals->registry() : nullptr;
    uint64_t hash = 0;
    if (!sources || !sources->find_by_token(token, hash)) return false;
    std::vector<routing::order_registry::live_order> live;
    routing::registry().live_orders_of_source(static_cast<int64_t>(hash), live);
    for (const auto& l : live) out.push_back(live_copy{l.target_id, l.uid, l.role, l.symbol});
    return true;
}

void install_test_hook_services() {
    test_hook_services s;
    s.copy_mapping_set = copy_mapping_sets_named;
    s.live_orders_of_source = live_orders_of_source;
    s.maintain_all_sources = actions::maintain_all_sources;
    // The first line of "route_enable" is the connector's signed source key, as "signal_source" answers it.
    s.set_route_enabled = [](long long source_key, long target, bool enable) {
        return actions::set_route_enabled(source_key, static_cast<int>(target), enable);
    };
    s.cancel_order = [](long long uid) { return actions::cancel_order(uid); };
    s.set_target_active = [](long target, bool active, int& rc) {
        rc = actions::set_target_active(static_cast<int>(target), active, nullptr);
    };
    s.create_key = [](const std::string& customer, long group, std::string& key, std::string& error) {
        key = routing::signal_output::create_key(customer, static_cast<int32_t>(group), error);
        return !key.empty();
    };
    // The diagnostics switches of config.json, saved at once.
    s.set_config_bool = [](const std::string& path, bool value) { store_bool(path, value, "set_config_bool"); };
    set_test_hook_services(std::move(s));
}

}  // namespace core
