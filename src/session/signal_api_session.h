#pragma once
// The Signal API port in the session: what it is given of the session, and its opening at the start.

namespace core {

// Gives the Signal API port the sources of the registry, the configuration and the global state (session open).
void install_signal_api_links();
// Closes the port and takes everything installed back (session close, before the global state goes).
void close_signal_api();
// The start step: opens the port on "/MTConnection/ApiPort" (7788) when "/MTConnection/ApiPortEnabled" is set.
void open_signal_api_port();

}  // namespace core
