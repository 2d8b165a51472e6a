/*
 * Supplies both ends of a connection test: a simulated TWS, and a RoRoruduApi whose log and
 * callbacks are kept for the test to read. Connection swaps the global core logger, creates the
 * api and then attaches the recorder; its destructor undoes this in reverse, so two Connections
 * may follow each other or nest but not overlap otherwise. Recorder's callbacks append under one
 * mutex, and its list methods copy under the same one. The waits poll through eventually.
 */
#include "connection_fixture.h"

#include <gtest/gtest.h>

namespace ib_test {

// The condition runs many times on the calling thread, so it should change nothing. It is checked
// once more after the deadline, in case it came true during the last sleep.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

SimPeer::SimPeer(simtws::SimConfig config) : tws(std::move(config)) {
    std::string err;
    // A failed start marks the test as failed but does not end it, since the fatal ASSERT macros
    // return and cannot be used in a constructor.
    EXPECT_TRUE(tws.start(err)) << err;
}

// Client 100 sending message 7 with detail 100 gives "100:7 100"; without a detail the text ends
// after the message id, as in "100:71".
std::vector<std::string> SimPeer::requests() const {
    std::vector<std::string> out;
    for (const auto& r : tws.request_log())
        out.push_back(std::to_string(r.client_id) + ":" + std::to_string(r.message_id) +
                      (r.detail.empty() ? "" : " " + r.detail));
    return out;
}

tws::Contract stock(const std::string& symbol) {
    tws::Contract c;
    c.symbol = symbol;
    c.secType = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

rororudu::RoRoruduConfig quick_config(int port) {
    rororudu::RoRoruduConfig c;
    c.port = port;
    c.reconnect_interval_ms = 100;
    c.reader_wait_ms = 50;
    c.next_valid_id_timeout_ms = 5000;
    c.fa_timeout_ms = 5000;
    return c;
}

// The callbacks hold this recorder's address, so it must outlive their use by the api.
void Recorder::attach(rororudu::RoRoruduApi& api) {
    using namespace rororudu;
    api.set_on_state([this](CopierState s) {
        std::lock_guard l(mutex);
        states.push_back(s);
    });
    api.set_on_order_status([this](const OrderStatusInfo& o) {
        std::lock_guard l(mutex);
        orders.push_back(o);
    });
    api.set_on_execution([this](const ExecutionInfo& e) {
        std::lock_guard l(mutex);
        executions.push_back(e);
    });
    api.set_on_error([this](const ErrorInfo& e) {
        std::lock_guard l(mutex);
        errors.push_back(e);
    });
    api.set_on_account_value([this](const AccountValue& v) {
        std::lock_guard l(mutex);
        values.push_back(v);
    });
    api.set_on_position([this](const PositionInfo& p) {
        std::lock_guard l(mutex);
        positions.push_back(p);
    });
}

// The copy is complete before the lock is released, so callers can walk it while callbacks go on
// appending.
std::vector<rororudu::CopierState> Recorder::state_list() const {
    std::lock_guard l(mutex);
    return states;
}

int Recorder::count_state(rororudu::CopierState s) const {
    std::lock_guard l(mutex);
    int n = 0;
    for (auto x : states) n += x == s;
    return n;
}

std::vector<rororudu::OrderStatusInfo> Recorder::order_list() const {
    std::lock_guard l(mutex);
    return orders;
}

std::vector<rororudu::ExecutionInfo> Recorder::execution_list() const {
    std::lock_guard l(mutex);
    return executions;
}

std::vector<rororudu::ErrorInfo> Recorder::error_list() const {
    std::lock_guard l(mutex);
    return errors;
}

std::vector<rororudu::AccountValue> Recorder::value_list() const {
    std::lock_guard l(mutex);
    return values;
}

std::vector<rororudu::PositionInfo> Recorder::position_list() const {
    std::lock_guard l(mutex);
    return positions;
}

Connection::Connection(rororudu::RoRoruduConfig config) : log("gw") {
    // The connection takes the core logger at construction, and its order buffer writes to the core logger: both
    // land in this capture while the connection lives.
    previous_core_ = rororudu::logging::get();
    rororudu::logging::get() = log.logger();
    api = std::make_unique<rororudu::RoRoruduApi>(std::move(config));
    rec.attach(*api);
}

Connection::~Connection() {
    // Members are destroyed only after this body, so the api is ended by hand here: what it still
    // logs while stopping goes to the capture, not to the restored logger.
    api.reset();
    rororudu::logging::get() = previous_core_;
}

bool Connection::wait_state(rororudu::CopierState s, std::chrono::milliseconds timeout) const {
    // The connection stores its state before it tells the subscribers: waiting for the recorder too means every
    // callback of the move has been heard when the wait returns.
    return eventually(
        [&] {
            // Only the present state counts. A state that is passed quickly, such as READY before
            // SYNCED, can be missed between two polls; for those, search state_list instead.
            if (api->state() != s) return false;
            const auto heard = rec.state_list();
            return !heard.empty() && heard.back() == s;
        },
        timeout);
}

}  // namespace ib_test
