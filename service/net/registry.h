#pragma once
// Internal to the net library: the process-wide registry that lets any thread reach a WebSocket connection by its
// id alone. Lock order: the registry's mutex before an endpoint's state lock, never after it.
#include <cstdint>
#include <string>

#include "service/net/endpoint_impl.h"

namespace net::registry {

// The next connection id of the process: 1 first, never reused.
int64_t next_id();
// Entered when a connection is open, removed when its close begins.
void add(int64_t id, endpoint::impl* ep, const std::string& peer);
void remove(int64_t id);
// Every entry of a stopped endpoint.
void remove_all_of(const endpoint::impl* ep);

}  // namespace net::registry
