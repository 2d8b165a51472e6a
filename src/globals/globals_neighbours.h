#pragma once
// What the global state needs of the subsystems above it: the registry of sources and the bridge server. Each is
// held as an interface; without one the global state answers as if it held nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/qv_mfc_str.h"

class qv_log;
class ea_instance;
class mt_ib_order;

// One registered source as the connector list sees it.
struct registered_source {
    // The instance hash as a non-negative signed value.
    int64_t id = 0;
    // 0 MetaTrader expert advisor, 1 IBKR login, 2 Signal API, 3 remote feed.
    int kind = 0;
    std::string display_name;
    std::shared_ptr<qv_log> logger;
};

class source_registry {
public:
    virtual ~source_registry() = default;
    virtual std::vector<registered_source> sources() const = 0;
    // True only after the sources were read from the configuration database successfully: an empty registry
    // after a failed read says nothing about which connectors lost their source.
    virtual bool loaded() const = 0;
    // Stops every registered instance's dispatch and clears its bridge connection.
    virtual void unregister_all() = 0;
    // Whether a source may take an EA registration that reports this copy mode (0 no, 1 yes, -1 auto); the flag
    // has no effect.
    virtual bool can_create_instance(int copy_mode, bool) { return true; }
    // Every MetaTrader instance, as the messages to the expert advisors see them.
    virtual std::vector<std::shared_ptr<ea_instance>> ea_instances() const { return {}; }
    // The raw instance hash of the source whose ident token is exactly the text; false when no source has it.
    virtual bool find_by_token(const std::string& token, uint64_t& instance_hash) const { return false; }
    // A name of the source whose raw instance hash is the value: its short identity (short_identity) or its label;
    // empty when no source has it.
    virtual std::string name_of_hash(uint64_t hash, bool short_identity) const { return {}; }
    // Sends the master login's account data to every connected expert advisor (only changes unless `all`).
    virtual void b2mt_send_account_data(bool all) {}
    // The older order with this uid in any source's order stack; none when there is none.
    virtual std::shared_ptr<mt_ib_order> uid2order(long long uid) const { return nullptr; }
    // The older order that the stack of the source (raw instance hash in decimal) files under the ticket text for
    // the current target; none when the source or the order is unknown.
    virtual std::shared_ptr<mt_ib_order> ticket2order(const qv_mfc_str& ticket, const qv_mfc_str& source) const {
        return nullptr;
    }
};

// The MetaTrader bridge server: the copy port and the remote port with the expert advisors' connections.
class bridge_server {
public:
    virtual ~bridge_server() = default;
    // The number of expert-advisor connections.
    virtual int clientsConnected() = 0;
    // Connection 0: every expert-advisor connection, answers the number written to; else 1 handed over, -1 not.
    virtual int sendClientMessage(const std::string& text, long connection) = 0;
    virtual int postClientMessage(const std::string& text, long connection) = 0;
    // Waits until no expert advisor is connected or the time is used up (a total below 2 waits without limit, a
    // step of 0 is 5 ms); true when none is left.
    virtual bool wait_for_clients_closed(int total_ms, int step_ms) = 0;
    // Closes one connection; nothing for 0.
    virtual void close_client(long connection) = 0;
    // Reopens the copy port (and with it the remote port); stops both.
    virtual bool restart_socket() = 0;
    virtual bool stopSocket() = 0;
};
