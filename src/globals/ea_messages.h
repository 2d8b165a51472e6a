#pragma once
// The status texts the copier sends to the expert advisors of the MetaTrader terminals over the bridge server:
// the copier's status (IB connection state, master account, log level), the accounts' money, the IB positions
// per contract, the instruction to detach and single status codes for one bridge connection.
//
// Account data (money, master account, positions) goes only to expert advisors that registered with a valid
// ident token; a broadcast of account data is sent connection by connection to the registered instances.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "liball/std/gtstring.h"
#include "src/globals/globals_neighbours.h"

class zorb_contract_map;

// What the messages need of one MetaTrader instance.
class ea_instance {
public:
    virtual ~ea_instance() = default;
    // The bridge connection of the instance; 0 when it has none.
    virtual long socket_id() const = 0;
    // True once the instance registered with an ident token that was verified.
    virtual bool registered() const = 0;
};

// What the messages need of the account value buffers of the master login.
class ea_account_view {
public:
    virtual ~ea_account_view() = default;
    // With an empty account the sum over all accounts; delta: minus each account's first positive value.
    virtual double SumMoney(bool delta, const gtstring<char>& account) = 0;
    virtual gtstring<char> master_account() = 0;
};

class ea_messages {
public:
    using text = gtstring<char>;
    using instance_ptr = std::shared_ptr<ea_instance>;

    // The bridge server as it is now; none until it is created.
    std::function<std::shared_ptr<bridge_server>()> bridge;
    std::shared_ptr<ea_account_view> accounts;
    std::shared_ptr<zorb_contract_map> contracts;
    // Every MetaTrader instance of the registry.
    std::function<std::vector<instance_ptr>()> instances;
    int32_t wait_closed_ms = 20000;
    uint32_t postwait_ms = 1500;

    // Detach: every expert advisor is told to close, waited for, then postwait_ms pass. Answers the number of
    // expert advisors still connected.
    int client_cmd_close(bool post, unsigned int, unsigned int);
    int client_net_liquid_delta(const instance_ptr& instance, bool post);
    int client_ib_conn_status(int state, const instance_ptr& instance, bool post);
    int client_conn_status_to_socket(int status, long socket);
    int client_ib_account_names(const instance_ptr& instance, bool post);
    int client_new_loglevel(int level, const instance_ptr& instance, bool post);
    int client_send_loglevel(int level, bool post);
    int client_ib_positions(const instance_ptr& instance, bool post);
    int update_single_position_all_metatraders(int uid, bool post);
    int post_raw_to_socket(const text& message, long socket);
    void drop_socket(long socket);

private:
    int deliver(const std::shared_ptr<bridge_server>& server, const text& message, long socket, bool post);
    // Account data: to the instance when it is registered, or connection by connection to the registered ones.
    int deliver_account_data(const std::shared_ptr<bridge_server>& server, const text& message,
                             const instance_ptr& instance, bool post);
    std::shared_ptr<bridge_server> server() const { return bridge ? bridge() : nullptr; }
    std::shared_ptr<bridge_server> live_bridge() const;
    text position_text(int32_t uid) const;
};
