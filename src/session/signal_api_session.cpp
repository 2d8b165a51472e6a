/*
 * Wires the Signal API port to the running session through a table of callbacks, which look up
 * sources, settings and the global state when they are called. The table has to be installed
 * before the port is opened. Closing goes the other way round, stopping the server before the
 * table is emptied. A target terminal's hello is checked against its address here and then handed
 * to the target code together with functions to send on and close its connection.
 */
#include "src/session/signal_api_session.h"

#include "service/net/endpoint.h"
#include "src/config/_config_json.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/signal_api/api_server.h"
#include "src/routing/mt_targets/mt_target.h"
#include "liball/std/one_line.h"
#include "src/routing/mt_targets/remote_ea.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/source_adapters.h"

namespace core {
namespace {

// A MetaTrader target terminal's hello on the Signal API port. The token and account it names are public data, so
// a peer that is not this machine is admitted only from an address the configuration lists for the token.
int target_hello(const routing::mtt::inbound& hello, long long conn, const std::string& peer, std::string& reply) {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    // A loopback peer skips the list. Without a configuration the list check gets null in place of
    // the local settings.
    if (!net::is_loopback(peer) && !routing::remote_ea_listed(config ? config->local() : nullptr, hello.token, peer)) {
        // The key is built from the token the peer sent, so it is put on one line before it
        // reaches the log.
        zorbex_log::printa(core::main_log(), 2, "target_hello", true,
                           "[MT] target hello from %s REFUSED - the address is not listed under %s", peer,
                           qvstr::one_line(routing::remote_ea_key(hello.token)));
        reply = routing::mtt::hello_ack_line(hello.id, false, "bad_token", 0);
        return 0;
    }
    routing::mt_session session;
    session.id = conn;
    session.peer = peer;
    // Both functions capture the connection id by value, so they stay usable after this call has
    // returned.
    session.send = [conn](const std::string& line) { return net::send(conn, line); };
    session.close = [conn] { net::close(conn); };
    int target = 0;
    routing::mt_target_hello(hello, session, reply, target);
    return target;
}

}  // namespace

void install_signal_api_links() {
    routing::signal::api_links links;
    links.find_by_token = signal_source_by_token;
    links.find_source = signal_source_by_hash;
    links.setting = [](const char* key, int64_t fallback) { return stored_int(key, fallback); };
    links.globals = [] { return vlx_app::globals(); };
    links.target_hello = target_hello;
    links.target_line = routing::mt_target_line;
    links.target_closed = routing::mt_target_closed;
    routing::signal::set_api_links(std::move(links));
}

void close_signal_api() {
    // The server stops first, so that it does not run on with an empty table.
    routing::api_server_stop();
    routing::signal::set_api_links({});
}

void open_signal_api_port() {
    // A missing setting reads as 0, so the port stays closed until it is switched on.
    if (stored_int("/MTConnection/ApiPortEnabled", 0) == 0) return;
    routing::api_server_start(static_cast<int>(stored_int("/MTConnection/ApiPort", 7788)));
}

}  // namespace core
