#pragma once
// The bridge in a test: the registry fixture's global state and registry of sources with the real bridge server
// listening on a free port of 127.0.0.1, and simulated EAs that connect to it.
#include <chrono>
#include <memory>
#include <string>

#include "src/bridgeservercomm/mt_comm_server.h"
#include "tests/src/mtinstance_map/registry_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/free_port.h"
#include "tests/support/sim_ea/sim_ea.h"

namespace vlx_test {

// A MetaTrader 5 terminal of the simulated broker with this account.
inline sim_ea::identity mt5_terminal(const std::string& account) {
    sim_ea::identity who;
    who.mtv = 5;
    who.account = account;
    who.company = "Sim Broker Ltd";
    return who;
}

struct bridge_fixture : registry_fixture {
    std::shared_ptr<mt_comm_server> server;
    int port = 0;

    void SetUp() override {
        registry_fixture::SetUp();
        port = free_loopback_port();
        ASSERT_GT(port, 0);
        handler->local()->set_int("/MTConnection/CommPort", port, true);
        state->set_bridge_factory([this] {
            server = std::make_shared<mt_comm_server>(nullptr, handler);
            return server;
        });
        ASSERT_NE(state->open_com_ports(true), nullptr);
        ASSERT_TRUE(server->startSocket());
    }
    void TearDown() override {
        if (server) server->stopSocket();
        server.reset();
        registry_fixture::TearDown();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/"; }
};

}  // namespace vlx_test
