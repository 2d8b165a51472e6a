#pragma once
// The Signal API port in the session: what it is given of the session, and its opening at the start.

namespace core {

// Gives the Signal API port the configuration and the global state (session open). The registry of sources is not
// part of this build, so no token finds a source yet and every hello is refused.
void install_signal_api_links();
// Closes the port and takes everything installed back (session close, before the global state goes).
void close_signal_api();
// The start step: opens the port on "/MTConnection/ApiPort" (7788) when "/MTConnection/ApiPortEnabled" is set.
void open_signal_api_port();

}  // namespace core
