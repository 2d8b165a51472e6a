#pragma once
// What the Signal API port needs of the layers above it: the sources (found by token or by identity hash), the
// configuration, the global state and the MetaTrader target backend. The session installs them; until a piece is
// installed the port answers as if it were absent: no source is found (every hello is refused), settings read their
// defaults, no target holds signals back, and a terminal's hello is refused. The performance ledger and the order
// trail are called directly (src/routing/perf, src/core/evlog.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "src/routing/events/mt_event.h"

class qv_log;
class zorb_globals;

namespace routing::mtt {
struct inbound;
}

namespace routing::signal {

// One source as the Signal API sees it; the source object implements it. Called on the core thread only.
class api_source {
public:
    virtual ~api_source() = default;
    // Of the Signal API kind.
    virtual bool is_signal_api() const = 0;
    virtual bool active() const = 0;
    virtual bool being_deleted() const = 0;
    // The raw identity hash: events, tickets and the book name the source by it.
    virtual uint64_t mtinstance_hash() const = 0;
    // The signed source id: connectors and the performance ledger name the source by it.
    virtual int64_t mtinstance_hash_signed() const = 0;
    // The source's own log, or none.
    virtual std::shared_ptr<qv_log> logger() const = 0;
    virtual std::string log_name() const = 0;
    virtual std::string fingerprint_short() const = 0;
    // One event into the routing run, routed at once (MetaTrader type -1, no command list).
    virtual void routing_run_event(const mt_event& event) = 0;
    // After the last event of one message.
    virtual void routing_drain() = 0;
    // A position report ("SYMBOL=value" items joined by "^"): kept as the source's reported net, marked received,
    // and handed to its sync handling.
    virtual void position_report(const std::string& report) = 0;
};

struct api_links {
    // The source a token belongs to (also one being deleted), or none.
    std::function<std::shared_ptr<api_source>(const std::string& token)> find_by_token;
    // The source of an identity hash, or none.
    std::function<std::shared_ptr<api_source>(uint64_t hash)> find_source;
    // An integer of the configuration (config.json), or the default.
    std::function<int64_t(const char* key, int64_t fallback)> setting;
    // The global state (connectors, targets, the boarding timeout), or none.
    std::function<zorb_globals*()> globals;
    // The MetaTrader target backend, for terminals that speak on this port: a "role":"target" hello answers the
    // admitted target's id (0: refused) and the line to send back either way; then every line of that connection,
    // and its close, belong to the target. Without a backend such a hello is refused with "bad_message".
    std::function<int(const mtt::inbound& hello, long long conn, const std::string& peer, std::string& reply)>
        target_hello;
    std::function<void(int target, long long conn, const std::string& line)> target_line;
    std::function<void(int target, long long conn)> target_closed;
};

// Installing an empty set takes every piece away. Installing is safe while the port's connections read the set.
void set_api_links(api_links links);
// The installed set, never null. A caller keeps the set it took for the whole of one use, so that an install in
// the meantime changes nothing under it.
std::shared_ptr<const api_links> links();

}  // namespace routing::signal
