#pragma once
// The session's sources as the layers below them see them: the Signal API port and the IBKR sources find the
// source objects of the registry of sources through these, the position check lists them, and the source object
// reaches the IBKR sources (its liveness, its repair run) through the hooks installed here. Everything answers
// "no source" while the session has no global state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace routing {
class ib_source_ref;
namespace signal {
class api_source;
}
}  // namespace routing

namespace core {

// The source of a token (switched off or not), or none.
std::shared_ptr<routing::signal::api_source> signal_source_by_token(const std::string& token);
// The source of a raw instance hash, or none.
std::shared_ptr<routing::signal::api_source> signal_source_by_hash(uint64_t hash);

// The IBKR source of a raw instance hash, or none.
std::shared_ptr<routing::ib_source_ref> ib_source_by_hash(int64_t hash);
// Every IBKR source of the registry.
std::vector<std::shared_ptr<routing::ib_source_ref>> ibkr_sources();
// Tells the live view that the source changed (source event kind 0).
void notify_ib_source(const routing::ib_source_ref& source);

// The source object's hooks into the IBKR sources and the position check's list of sources (session open), and
// their removal (teardown, before the global state goes).
void install_source_links();
void remove_source_links();

}  // namespace core
