#include "src/session/signal_api_session.h"

#include "src/config/_config_json.h"
#include "src/routing/api_server.h"
#include "src/routing/signal_api_links.h"
#include "src/session/app.h"

namespace core {
namespace {

int64_t setting(const char* key, int64_t fallback) {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    zorb_local_config_json* local = config ? config->local() : nullptr;
    return local ? local->get_int64(key, fallback) : fallback;
}

}  // namespace

void install_signal_api_links() {
    routing::signal::api_links links;
    links.setting = setting;
    links.globals = [] { return vlx_app::globals(); };
    routing::signal::set_api_links(std::move(links));
}

void close_signal_api() {
    routing::api_server_stop();
    routing::signal::set_api_links({});
}

void open_signal_api_port() {
    if (setting("/MTConnection/ApiPortEnabled", 0) == 0) return;
    routing::api_server_start(static_cast<int>(setting("/MTConnection/ApiPort", 7788)));
}

}  // namespace core
