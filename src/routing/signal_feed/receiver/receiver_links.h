#pragma once
// What the receiver needs of the layers above it: the remote sources of the registry, the routing of a received
// event and report through its source and the creation of new remote sources. The session installs them; until
// then no remote source is found and nothing is routed or created.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/routing/events/mt_event.h"

class qv_log;

namespace routing::signal_input {

// One remote source of the registry as the receiver sees it.
struct remote_source {
    int64_t source_key = 0;  // the signed source id: stand rows, channels and links name it
    uint64_t raw_hash = 0;   // the raw instance hash: the routed event carries it
    std::string label;
    std::string company;
    std::string remote_key;  // the access key text
    std::string account;     // the channel id in decimal
    bool active = false;
    std::shared_ptr<qv_log> log;  // the source's own log, or none
};

// One signal to be made a remote source.
struct remote_pick {
    uint64_t channel_id = 0;
    std::string name;
};

struct receiver_links {
    // The sources of the remote kind that are not deleted, active or not, in registry order.
    std::function<std::vector<remote_source>()> remote_sources;
    // The one source of that signed key, when it is a remote source that is not deleted (no copy of the others: the
    // intake asks it for every received event).
    std::function<bool(int64_t source_key, remote_source& out)> remote_source_of;
    // Routes a received event through the source of that key (the run, then the drain of its executor).
    std::function<void(int64_t source_key, const routing::mt_event& event)> route_event;
    // Hands a received report to the source: the orders to its report slot (when given), the positions to its sync.
    std::function<void(int64_t source_key, const std::string& positions, bool has_orders, const std::string& orders)>
        take_report;
    // Creates one remote source per pick; answers how many.
    std::function<unsigned(const std::string& key_text, const std::string& company,
                           const std::vector<remote_pick>& picks, std::string& error)>
        add_remote_sources;
    std::function<std::string()> program_version;
    // The distinct accounts this copier places orders for.
    std::function<uint32_t()> target_accounts;
};

// Installing an empty set takes every piece away.
void set_links(receiver_links links);

}  // namespace routing::signal_input
