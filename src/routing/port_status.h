#pragma once
// Whether each listening port of the copier is off, open or failed, noted by the servers for the settings views.
#include <string>

namespace routing::port_status {

// 0 the local MetaTrader copy port, 1 the Signal API port, 2 the remote TLS port.
enum which : int { copy_port = 0, api_port = 1, remote_port = 2 };
// 0 off (by configuration or after a stop), 1 open (listening), 2 failed (with the server's reason).
enum state : int { off = 0, open = 1, failed = 2 };

struct entry {
    state st = off;
    std::string text;
};

// Ignored for an index above 2; the text is kept only for a failed port.
void set(int which, state st, const std::string& text);
// A copy; off with an empty text for an index above 2.
entry get(int which);

}  // namespace routing::port_status
