/*
 * Stores the operator's port switches and numbers and applies them to the running servers, each
 * operation as one body under on_core. The setting is written first and the server restarted or
 * started afterwards, so that it comes up with the new value. The copy port and the remote port
 * belong to the bridge server, the Signal API port to its own start and stop calls. A setting that
 * could not be stored does not stop the switch from being applied; where a port_answer is
 * returned, it reports the two results separately.
 */
#include "src/session/port_actions.h"

#include <memory>

#include "src/bridgeservercomm/mt_comm_server.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/signal_api/api_server.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/on_core.h"

namespace core::actions {

namespace {

bool port_number(int port) { return port >= 1 && port <= 65535; }

// The bridge server, made when the session has none yet.
mt_comm_server* bridge() {
    zorb_globals* globals = vlx_app::globals();
    // Null without global state or when the server is of another type, so callers have to test the
    // result.
    return globals ? dynamic_cast<mt_comm_server*>(globals->open_com_ports(false)) : nullptr;
}

// The remote port's state as the bridge server last left it; 0 without a server.
int remote_state_now() {
    zorb_globals* globals = vlx_app::globals();
    // Only looks at an existing server, where bridge() would make one. The shared pointer keeps it
    // alive while its state is read.
    const std::shared_ptr<bridge_server> server = globals ? globals->bridge() : nullptr;
    const auto* comm = dynamic_cast<const mt_comm_server*>(server.get());
    return comm ? comm->remote_state() : 0;
}

int reopen_remote() {
    mt_comm_server* server = bridge();
    return server ? server->restart_remote() : 0;
}

}  // namespace

bool set_copy_port_enabled(bool on) {
    return on_core([&] {
        const bool stored = store_int("/MTConnection/CommPortEnabled", on ? 1 : 0, "set_copy_port_enabled");
        zorbex_log::printa(vlx_app::main(), 3, "set_copy_port_enabled", true, "MetaTrader copy port %s",
                           on ? "enabled" : "DISABLED");
        // Runs for "off" too, since the restart is what closes the port. Without a server the
        // setting is still stored.
        if (mt_comm_server* server = bridge()) server->restart_socket();
        return stored;
    });
}

bool set_copy_port(int port) {
    // A number out of range, such as 70000, stops at the first test and leaves config.json
    // untouched. The caller gets the same false as for a failed store.
    return on_core([&] { return port_number(port) && store_int("/MTConnection/CommPort", port, "set_copy_port"); });
}

bool set_api_port(int port) {
    return on_core([&] { return port_number(port) && store_int("/MTConnection/ApiPort", port, "set_api_port"); });
}

port_answer set_api_port_enabled(bool on) {
    return on_core([&] {
        const bool stored = store_int("/MTConnection/ApiPortEnabled", on ? 1 : 0, "set_api_port_enabled");
        zorbex_log::printa(vlx_app::main(), 2, "set_api_port_enabled", true, "Local API port (Signal API) %s",
                           on ? "enabled" : "DISABLED");
        if (!on) {
            routing::api_server_stop();
            return port_answer{stored, 0};
        }
        // The number is read back from the settings, so one stored earlier by set_api_port takes
        // effect here.
        const bool listens = routing::api_server_start(static_cast<int>(core::stored_int("/MTConnection/ApiPort", 7788)));
        return port_answer{stored, listens ? 1 : -1};
    });
}

port_answer set_remote_port_enabled(bool on) {
    return on_core([&] {
        const bool stored = store_int("/MTConnection/RemotePortEnabled", on ? 1 : 0, "set_remote_port_enabled");
        zorbex_log::printa(vlx_app::main(), 2, "set_remote_port_enabled", true, "remote port (TLS) %s",
                           on ? "enabled" : "DISABLED");
        return port_answer{stored, reopen_remote()};
    });
}

port_answer set_remote_port(int port) {
    return on_core([&] {
        // Nothing is stored or reopened for a bad number, but the answer still carries the port's
        // present state.
        if (!port_number(port)) return port_answer{false, remote_state_now()};
        // Must be read before the store below, or the comparison would find the new number equal
        // to itself.
        const int before = static_cast<int>(core::stored_int("/MTConnection/RemotePort", 29497));
        const bool stored = store_int("/MTConnection/RemotePort", port, "set_remote_port");
        // With 29497 in force, asking for 29497 again leaves the port alone and reports its state,
        // while 30000 reopens it. An absent key counts as 29497.
        return port_answer{stored, port == before ? remote_state_now() : reopen_remote()};
    });
}

}  // namespace core::actions
