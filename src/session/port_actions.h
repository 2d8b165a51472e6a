#pragma once
// The three server ports as the operator switches them: the MetaTrader copy port, the local Signal API port and
// the remote TLS port. Operations (on_core.h): each stores its key in config.json and saves the file at once.
//
// A port that cannot be opened is no refusal: the switch stays stored, the port status (routing::port_status)
// shows the failure with the server's reason, and the answer is -1. A switch or number config.json could not take
// holds for this session only, and the answer says so: the caller refuses it as every other setting.
namespace core::actions {

// What a port operation did: whether config.json took the setting, and the port's state after it.
struct port_answer {
    bool stored = true;
    int state = 0;  // 1 open, 0 off, -1 failed
};

// "/MTConnection/CommPortEnabled" 1 or 0; then the bridge server closes its copy port and opens it again when the
// switch is on (with it the remote port). The outcome is in the port status of port 0; the answer: stored.
bool set_copy_port_enabled(bool on);
// "/MTConnection/CommPort" for 1..65535, anything else is ignored (false); used the next time the copy port opens.
// The answer: stored.
bool set_copy_port(int port);
// "/MTConnection/ApiPort" for 1..65535, anything else is ignored (false); used the next time the Signal API port
// opens. The answer: stored.
bool set_api_port(int port);
// "/MTConnection/ApiPortEnabled" 1 or 0. Off: the Signal API port closes (every client dropped), 0. On: it opens on
// "/MTConnection/ApiPort" (7788), 1 when it listens, -1 when it does not.
port_answer set_api_port_enabled(bool on);
// "/MTConnection/RemotePortEnabled" 1 or 0, then the remote port is reopened with the current settings: 1 open, 0
// off, -1 failed.
port_answer set_remote_port_enabled(bool on);
// "/MTConnection/RemotePort" for 1..65535 and the remote port reopened when the number changed; the remote port's
// state (1 open, 0 off, -1 failed), as it is when nothing was stored or the number is the stored one.
port_answer set_remote_port(int port);

}  // namespace core::actions
