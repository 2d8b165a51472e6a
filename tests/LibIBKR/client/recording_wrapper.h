/*
 * Turns the callbacks of the TWS client into lines of text, so that a test can wait for an event,
 * look it up or count it without writing a wrapper of its own. TestChannel ties such a wrapper to
 * a signal, a socket, a reader and a pump thread. Lines and the last objects come in through
 * callbacks, while the test asks for them through accessors that return copies. The channel's stop
 * also runs from its destructor, so a test need not call it before it ends.
 */
#pragma once
// A wrapper that writes every callback as one line and keeps the last order, execution and details it saw,
// plus a channel-like pump that runs processMsgs on its own thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibIBKR/client/eclient_socket.h"
#include "LibIBKR/client/ereader.h"
#include "LibIBKR/client/ewrapper.h"

namespace tws_test {

class RecordingWrapper : public tws::DefaultEWrapper {
public:
    void orderStatus(tws::OrderId id, const std::string& status, tws::Decimal filled, tws::Decimal remaining,
                     double avg, long long permId, int parentId, double last, int clientId, const std::string& whyHeld,
                     double) override;
    void openOrder(tws::OrderId id, const tws::Contract& c, const tws::Order& o, const tws::OrderState& s) override;
    // The text itself begins with openOrder, so a search with that bare prefix can find this end
    // marker instead of an order.
    void openOrderEnd() override { add("openOrderEnd"); }
    void connectionClosed() override { add("connectionClosed"); }
    void nextValidId(tws::OrderId id) override { add("nextValidId " + std::to_string(id)); }
    void contractDetails(int reqId, const tws::ContractDetails& d) override;
    void contractDetailsEnd(int reqId) override { add("contractDetailsEnd " + std::to_string(reqId)); }
    void execDetails(int reqId, const tws::Contract& c, const tws::Execution& e) override;
    void execDetailsEnd(int reqId) override { add("execDetailsEnd " + std::to_string(reqId)); }
    void error(int id, time_t, int code, const std::string& msg, const std::string& reject) override;
    void managedAccounts(const std::string& list) override { add("managedAccounts " + list); }
    void receiveFA(tws::faDataType kind, const std::string& xml) override;
    void accountSummary(int reqId, const std::string& account, const std::string& tag, const std::string& value,
                        const std::string& currency) override;
    void accountSummaryEnd(int reqId) override { add("accountSummaryEnd " + std::to_string(reqId)); }
    void positionMulti(int reqId, const std::string& account, const std::string& model, const tws::Contract& c,
                       tws::Decimal pos, double avgCost) override;
    void positionMultiEnd(int reqId) override { add("positionMultiEnd " + std::to_string(reqId)); }
    void accountUpdateMulti(int reqId, const std::string& account, const std::string& model, const std::string& key,
                            const std::string& value, const std::string& currency) override;
    void accountUpdateMultiEnd(int reqId) override { add("accountUpdateMultiEnd " + std::to_string(reqId)); }
    void pnlSingle(int reqId, tws::Decimal pos, double daily, double unrealized, double realized,
                   double value) override;
    // The comparison turns into 1 or 0: a clock value such as 1700000000 is kept as "currentTime
    // 1", and a test can match the line without knowing the time.
    void currentTime(long t) override { add("currentTime " + std::to_string(t > 0)); }

    // Waits until some recorded line starts with the prefix; returns that line (or "" on time-out).
    std::string wait_line(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool has_line(const std::string& prefix) const;
    std::vector<std::string> lines() const;
    int count(const std::string& prefix) const;

    // Returned by value, so the caller's copy stays as it was when a later callback replaces the
    // stored order.
    tws::Order last_order() const;
    tws::Contract last_contract() const;
    tws::Execution last_execution() const;
    tws::ContractDetails last_details() const;

private:
    void add(std::string line);
    // Mutable so that the const accessors can lock it too.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    tws::Order order_;
    tws::Contract contract_;
    tws::Execution exec_;
    tws::ContractDetails details_;
};

// One connected socket with its reader and a thread that hands on what the reader signalled it queued.
class TestChannel {
public:
    TestChannel() : signal_(50), client_(&wrapper_, &signal_) { client_.setLogSink(nullptr); }
    ~TestChannel() { stop(); }
    bool connect(int port, int client_id, const std::string& host = "127.0.0.1");
    void stop();
    tws::EClientSocket& client() { return client_; }
    RecordingWrapper& wrapper() { return wrapper_; }

private:
    // Declared ahead of client_, which is given the addresses of this wrapper and of signal_: both
    // are built before it and destroyed after it.
    RecordingWrapper wrapper_;
    tws::EReaderOSSignal signal_;
    tws::EClientSocket client_;
    std::unique_ptr<tws::EReader> reader_;
    // Declared last and so destroyed first: a jthread requests a stop and joins in its destructor,
    // which ends the thread before the reader and the socket go.
    std::jthread pump_;
};

}  // namespace tws_test
