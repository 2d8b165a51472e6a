#pragma once
// Plain blocking TCP with time-outs, as the client needs it. Errors come back as texts, never as exceptions.
#include <string>

namespace tws::net {

// Connects to host:port within timeout_ms; returns the descriptor (close-on-exec) or -1 with the reason in error.
int connect_tcp(const std::string& host, int port, int timeout_ms, std::string& error);
// Writes all bytes (no SIGPIPE); false when the peer is gone.
bool write_all(int fd, const char* data, std::size_t size);
// Waits up to timeout_ms for the descriptor to become readable: 1 readable, 0 time-out, -1 error.
int wait_readable(int fd, int timeout_ms);

}  // namespace tws::net
