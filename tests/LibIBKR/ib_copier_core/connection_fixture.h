#pragma once
// A simulated TWS on 127.0.0.1 (port 0) and a connection to it with short intervals, its log captured and every
// callback recorded, plus waits that poll a condition with a generous deadline.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/simtws/sim_tws.h"
#include "log_capture.h"

namespace ib_test {

using namespace std::chrono_literals;

// Polls `condition` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

struct SimPeer {
    explicit SimPeer(simtws::SimConfig config = {});
    simtws::SimTws tws;
    // Message ids of the requests simtws saw, in order, each as "<client id>:<message id>" plus its detail
    // ("1:62 All") when it has one.
    std::vector<std::string> requests() const;
};

// A stock on SMART in US dollars.
tws::Contract stock(const std::string& symbol);

// The settings of a connection to the peer with intervals a test can wait out.
rororudu::RoRoruduConfig quick_config(int port);

struct Recorder {
    mutable std::mutex mutex;
    std::vector<rororudu::CopierState> states;
    std::vector<rororudu::OrderStatusInfo> orders;
    std::vector<rororudu::ExecutionInfo> executions;
    std::vector<rororudu::ErrorInfo> errors;
    std::vector<rororudu::AccountValue> values;
    std::vector<rororudu::PositionInfo> positions;

    void attach(rororudu::RoRoruduApi& api);
    std::vector<rororudu::CopierState> state_list() const;
    int count_state(rororudu::CopierState s) const;
    std::vector<rororudu::OrderStatusInfo> order_list() const;
    std::vector<rororudu::ExecutionInfo> execution_list() const;
    std::vector<rororudu::ErrorInfo> error_list() const;
    std::vector<rororudu::AccountValue> value_list() const;
    std::vector<rororudu::PositionInfo> position_list() const;
};

// A connection whose log goes to a capture, with a recorder on every callback.
struct Connection {
    explicit Connection(rororudu::RoRoruduConfig config);
    ~Connection();
    // Waits until the connection is in state `s` and the recorder has heard it enter it.
    bool wait_state(rororudu::CopierState s, std::chrono::milliseconds timeout = 30s) const;
    LogCapture log;
    Recorder rec;
    std::unique_ptr<rororudu::RoRoruduApi> api;

private:
    std::shared_ptr<spdlog::logger> previous_core_;
};

}  // namespace ib_test
