/*
 * Turns client callbacks into text lines that a test can wait for, and runs the connection that
 * produces them. A reader thread takes messages from the socket, a pump thread hands them to the
 * wrapper, and the wrapper appends one line per callback under a mutex and wakes waiting tests.
 * Some callbacks also store their object, for fields the text leaves out. Lines are kept for the
 * life of the wrapper, so tests search them by prefix and may do so after the channel has stopped.
 */
#include "recording_wrapper.h"

#include <algorithm>

namespace tws_test {

using tws::DecimalFunctions;

namespace {

// %g keeps six significant digits and drops trailing zeros: 100.0 becomes "100" and 190.25 stays
// "190.25", but 1000000 becomes "1e+06". Expected texts in tests must follow this.
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string dec(tws::Decimal d) { return d.isSet() ? num(d.value()) : "unset"; }

}  // namespace

void RecordingWrapper::add(std::string line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    cv_.notify_all();
}

void RecordingWrapper::orderStatus(tws::OrderId id, const std::string& status, tws::Decimal filled,
                                   tws::Decimal remaining, double avg, long long permId, int parentId, double last,
                                   int clientId, const std::string&, double) {
    add("orderStatus " + std::to_string(id) + " " + status + " filled=" + dec(filled) + " remaining=" + dec(remaining) +
        " avg=" + num(avg) + " last=" + num(last) + " parent=" + std::to_string(parentId) +
        " client=" + std::to_string(clientId) + " perm=" + std::to_string(permId > 0));
}

void RecordingWrapper::openOrder(tws::OrderId id, const tws::Contract& c, const tws::Order& o,
                                 const tws::OrderState& s) {
    {
        // The objects are stored before the line is added. A test that has seen the line can then
        // rely on last_order() and last_contract() being at least as new as that line.
        std::lock_guard lock(mutex_);
        order_ = o;
        contract_ = c;
    }
    add("openOrder " + std::to_string(id) + " " + s.status + " " + o.action + " " + dec(o.totalQuantity) + " " +
        c.symbol + " " + o.orderType + " lmt=" + (o.lmtPrice == tws::UNSET_DOUBLE ? "unset" : num(o.lmtPrice)));
}

void RecordingWrapper::contractDetails(int reqId, const tws::ContractDetails& d) {
    {
        std::lock_guard lock(mutex_);
        details_ = d;
    }
    add("contractDetails " + std::to_string(reqId) + " " + d.contract.symbol + " " + std::to_string(d.contract.conId));
}

void RecordingWrapper::execDetails(int reqId, const tws::Contract& c, const tws::Execution& e) {
    {
        std::lock_guard lock(mutex_);
        exec_ = e;
    }
    add("execDetails " + std::to_string(reqId) + " " + std::to_string(e.orderId) + " " + e.side + " " + dec(e.shares) +
        " " + c.symbol + " @" + num(e.price) + " acct=" + e.acctNumber);
}

// The time is dropped because it differs from run to run. The reject text is appended when there
// is one, so plain errors keep a short, fixed form.
void RecordingWrapper::error(int id, time_t, int code, const std::string& msg, const std::string& reject) {
    add("error " + std::to_string(id) + " " + std::to_string(code) + " " + msg +
        (reject.empty() ? "" : " reject=" + reject));
}

void RecordingWrapper::receiveFA(tws::faDataType kind, const std::string& xml) {
    add("receiveFA " + std::to_string(static_cast<int>(kind)) + " " + xml);
}

void RecordingWrapper::accountSummary(int reqId, const std::string& account, const std::string& tag,
                                      const std::string& value, const std::string& currency) {
    add("accountSummary " + std::to_string(reqId) + " " + account + " " + tag + "=" + value + " " + currency);
}

void RecordingWrapper::positionMulti(int reqId, const std::string& account, const std::string& model,
                                     const tws::Contract& c, tws::Decimal pos, double avgCost) {
    add("positionMulti " + std::to_string(reqId) + " " + account + " " + c.symbol + " " + dec(pos) +
        " avg=" + num(avgCost));
}

void RecordingWrapper::accountUpdateMulti(int reqId, const std::string& account, const std::string&,
                                          const std::string& key, const std::string& value,
                                          const std::string& currency) {
    add("accountUpdateMulti " + std::to_string(reqId) + " " + account + " " + key + "=" + value + " " + currency);
}

void RecordingWrapper::pnlSingle(int reqId, tws::Decimal pos, double daily, double unrealized, double realized,
                                 double value) {
    add("pnlSingle " + std::to_string(reqId) + " pos=" + dec(pos) + " unrealized=" + num(unrealized) +
        " value=" + num(value));
}

std::string RecordingWrapper::wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::string found;
    // The predicate runs before the first wait, so a line recorded earlier is found at once. The
    // search begins at the oldest line, and found stays empty if the timeout passes.
    cv_.wait_for(lock, timeout, [&] {
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) {
                found = l;
                return true;
            }
        return false;
    });
    return found;
}

bool RecordingWrapper::has_line(const std::string& prefix) const { return count(prefix) > 0; }

// Takes the mutex itself, so it must not be called with the lock held; has_line relies on it for
// locking.
int RecordingWrapper::count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> RecordingWrapper::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

tws::Order RecordingWrapper::last_order() const {
    std::lock_guard lock(mutex_);
    return order_;
}

tws::Contract RecordingWrapper::last_contract() const {
    std::lock_guard lock(mutex_);
    return contract_;
}

tws::Execution RecordingWrapper::last_execution() const {
    std::lock_guard lock(mutex_);
    return exec_;
}

tws::ContractDetails RecordingWrapper::last_details() const {
    std::lock_guard lock(mutex_);
    return details_;
}

bool TestChannel::connect(int port, int client_id, const std::string& host) {
    if (!client_.eConnect(host.c_str(), port, client_id, false)) return false;
    reader_ = std::make_unique<tws::EReader>(&client_, &signal_);
    client_.registerEReader(reader_.get());
    reader_->start();
    // The pump starts after the reader exists, since its loop uses reader_. It ends on a stop
    // request or when the connection is gone.
    pump_ = std::jthread([this](std::stop_token st) {
        while (!st.stop_requested() && client_.isConnected()) {
            signal_.waitForSignal();
            reader_->processMsgs();
        }
        // Hands over messages queued between the last pass and the end of the loop, so the last
        // ones before a disconnect are still recorded.
        reader_->processMsgs();
    });
    return true;
}

// The order matters: the stop request and the disconnect make the loop condition false, the signal
// then wakes a pump that is still waiting, and the join must finish before reader_ is destroyed
// because the pump uses it to the end. The joinable checks allow a call without a pump or a second
// call.
void TestChannel::stop() {
    if (pump_.joinable()) pump_.request_stop();
    if (client_.isConnected()) client_.eDisconnect();
    signal_.issueSignal();
    if (pump_.joinable()) pump_.join();
    reader_.reset();
}

}  // namespace tws_test
