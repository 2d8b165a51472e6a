#include "src/clients/clients_config.h"

#include <atomic>

namespace clients {

namespace {
std::atomic<config_source> g_source{nullptr};
}

void set_config_source(config_source source) { g_source.store(source); }

void clear_config_source(config_source source) { g_source.compare_exchange_strong(source, nullptr); }

std::shared_ptr<config_handler> config() {
    const config_source source = g_source.load();
    return source ? source() : nullptr;
}

}  // namespace clients
