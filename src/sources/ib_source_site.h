#pragma once
// What the IBKR sources need of their neighbours: one source object by id, and the questions put to the IB target
// facade, the order registry and the source manager. The session installs them; a question without an answer
// takes the answer the copier has without that neighbour (no source, every contract known, no managed accounts,
// no installation id, no registered uid).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/routing/events/mt_event.h"

class qv_log;

namespace routing {

// One IBKR source as the source object offers it.
class ib_source_ref {
public:
    virtual ~ib_source_ref() = default;
    virtual uint64_t id() const = 0;  // the source's instance hash
    virtual std::string display_name() const = 0;
    virtual bool active() const = 0;
    virtual std::string ib_account() const = 0;
    virtual std::shared_ptr<qv_log> logger() const = 0;  // empty: lines go to the main log
    virtual std::string log_name() const = 0;
    virtual std::string ib_host() const = 0;
    virtual int ib_port() const = 0;
    virtual int ib_client_id() const = 0;
    // Switches the source off and stores it.
    virtual void deactivate_and_save() = 0;
    // Closes, on the targets of the set (0: every target), what the copier holds for this source where `nets`
    // (symbol, trimmed and upper case -> source net) shows it flat; opens nothing. Returns the total quantity
    // queued.
    virtual int square_off_own_positions(const std::map<std::string, double>& nets, const std::set<int>& targets,
                                         bool user_run, const char* reason) = 0;
    // Routes the event for real (no MetaTrader message type, no output list), then lets the executor send.
    virtual void routing_run_event(const mt_event& event) = 0;
    virtual void routing_drain() = 0;
};

struct target_endpoint {
    int id = 0;
    std::string host;
    int port = 0;
};

struct target_account_list {
    int id = 0;
    std::vector<std::string> accounts;
};

// One copy of a source order that the registry holds unsettled, and what the copier holds filled per target and
// contract for a source.
struct live_copy {
    int64_t uid = 0;
    int target_id = 0;
    int64_t ticket = 0;  // the source order's perm id
    std::string role;
    std::string symbol;
};
struct held_net {
    int target_id = 0;
    int64_t conid = 0;
    std::string symbol;
    double net = 0;
};

struct ib_source_site {
    std::function<std::shared_ptr<ib_source_ref>(int64_t source_id)> find;
    // Every IBKR source of the registry of sources.
    std::function<std::vector<std::shared_ptr<ib_source_ref>>()> ibkr_sources;
    // The TWS endpoints of the targets in the target manager's order; empty function: no IB facade.
    std::function<std::vector<target_endpoint>()> target_endpoints;
    // The accounts each target places orders for, in the target manager's order; empty function: no IB facade.
    std::function<std::vector<target_account_list>()> target_accounts;
    // The ids of the targets whose connection is synced now.
    std::function<std::vector<int>()> synced_targets;
    std::function<std::vector<live_copy>(int64_t source_hash)> live_copies;
    std::function<std::vector<held_net>(int64_t source_hash)> held_nets;
    // Tells the live view that a source's state changed.
    std::function<void(const ib_source_ref&)> notify_sources;
    void (*wake)() = nullptr;  // brings the core thread's next tick forward
    // Whether the copier knows the contract; false asks TWS for it through a synced target.
    std::function<bool(int64_t conid)> learn_contract;
    // Whether the contract map knows the contract now (no question asked).
    std::function<bool(int64_t conid)> contract_known;
    std::function<std::vector<std::string>(int64_t source_id)> managed_accounts;
    std::function<int64_t()> installation_id;
    std::function<bool(int64_t uid)> uid_known;
    // Whether the order registry holds a copy of the source's order (raw source hash, perm id).
    std::function<bool(int64_t source_hash, int64_t perm_id)> knows_source_order;
    // The house setting "/CommonOrder/fillToMarket" (default off).
    std::function<bool()> house_fill_to_market;
    std::function<int64_t()> tick_ms;  // a monotonic clock in ms
    std::function<int64_t()> wall_ms;  // ms since 1970; empty: the system clock
};

// Installed by the session open before the core thread starts; read on the core thread.
void set_ib_source_site(ib_source_site site);
const ib_source_site& ib_site();

}  // namespace routing
