#pragma once
// What the global state needs of the subsystems above it: the registry of sources and the bridge server. Each is
// held as an interface; without one the global state answers as if it held nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qv_log;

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
    // The raw instance hash of the source whose ident token is exactly the text; false when no source has it.
    virtual bool find_by_token(const std::string& token, uint64_t& instance_hash) const { return false; }
    // Sends the master login's account data to every connected expert advisor (only changes unless `all`).
    virtual void b2mt_send_account_data(bool all) {}
};

class bridge_server {
public:
    virtual ~bridge_server() = default;
    virtual int clientsConnected() = 0;
    // Socket 0: every connected expert advisor, answers the number written; else 1 written, -1 not.
    virtual int sendClientMessage(const std::string& text, long socket) = 0;
    virtual int postClientMessage(const std::string& text, long socket) = 0;
    virtual void stopSocket() = 0;
};
