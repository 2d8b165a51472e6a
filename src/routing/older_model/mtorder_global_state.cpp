/*
 * Answers the older order model from the session's global state, which is held weakly so that an
 * installed link does not keep it alive. Calls that need the state lock it first and hold it until
 * they return; once it is gone they answer -1, 1000 or null. Finding a source by hash depends on
 * the lookup function alone.
 */
#include "src/routing/older_model/mtorder_global_state.h"

#include "src/globals/zorb_globals.h"

namespace {

class global_state_links final : public mtorder_globals {
public:
    global_state_links(const std::shared_ptr<zorb_globals>& state, mtorder_source_lookup find_source)
        : state_(state), find_source_(std::move(find_source)) {}

    // The connection is read at the moment of sending, so a reconnected expert advisor gets the
    // message. A 0 for "not connected" is passed on to the bridge untested.
    int postClientMessage(const text& message, const std::shared_ptr<mtorder_source>& source) override {
        const auto state = state_.lock();
        if (!state || !source) return -1;
        return state->postClientMessageToSocket(message.str(), source->ea_socket());
    }

    // Calling an empty std::function would throw, so a missing lookup answers null instead.
    std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text& hash) override {
        return find_source_ ? find_source_(hash) : nullptr;
    }

    std::shared_ptr<mt_ib_order> uid2order(long long uid) override {
        const auto registry = registry_of_sources();
        return registry ? registry->uid2order(uid) : nullptr;
    }

    std::shared_ptr<mt_ib_order> ticket2order(const text& ticket, const text& source) override {
        const auto registry = registry_of_sources();
        return registry ? registry->ticket2order(ticket, source) : nullptr;
    }

    uint32_t replace_timer_delay_ms() override {
        const auto state = state_.lock();
        return state ? state->replace_timer_delay_ms : 1000;
    }

    std::shared_ptr<qv_type_to_type<long long, int>> order_status_table() override {
        const auto state = state_.lock();
        return state ? state->order_status() : nullptr;
    }

    std::shared_ptr<qv_global_order_statistics> order_statistics() override {
        const auto state = state_.lock();
        return state ? state->order_statistics() : nullptr;
    }

private:
    // The state is released again on return; the shared pointer keeps the registry alive while the
    // caller searches it.
    std::shared_ptr<source_registry> registry_of_sources() const {
        const auto state = state_.lock();
        return state ? state->registry() : nullptr;
    }

    std::weak_ptr<zorb_globals> state_;
    mtorder_source_lookup find_source_;
};

}  // namespace

std::shared_ptr<mtorder_globals> mtorder_globals_of(const std::shared_ptr<zorb_globals>& state,
                                                    mtorder_source_lookup find_source) {
    return std::make_shared<global_state_links>(state, std::move(find_source));
}
