/*
 * Defines the interface that receives decoded messages and client errors, plus a base class with
 * empty bodies. The client holds a plain pointer and does not delete the object, so it must
 * outlive both client and reader. Callbacks run from processMsgs, which is the reader thread when
 * a pump is used; error also comes on the thread whose request could not be sent. A slow callback
 * delays the messages queued behind it.
 */
#pragma once
// The callbacks through which the client reports what TWS sends, all on the thread that runs processMsgs
// (connectAck and refusals during eConnect: on the thread that connects).
#include <ctime>
#include <string>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/execution.h"
#include "LibIBKR/client/order.h"

namespace tws {

// The numbers are TWS's own codes for these kinds of data, so they must not be renumbered.
enum faDataType { GROUPS = 1, PROFILES = 2, ALIASES = 3 };

class EWrapper {
public:
    virtual ~EWrapper() = default;
    // TWS may repeat an unchanged status, so a handler should not count each call as a new event.
    virtual void orderStatus(OrderId orderId, const std::string& status, Decimal filled, Decimal remaining,
                             double avgFillPrice, long long permId, int parentId, double lastFillPrice, int clientId,
                             const std::string& whyHeld, double mktCapPrice) = 0;
    virtual void openOrder(OrderId orderId, const Contract&, const Order&, const OrderState&) = 0;
    virtual void openOrderEnd() = 0;
    // Follows the last queued message when the peer ends the stream or a frame is too long, in
    // which case error comes first. A local eDisconnect does not trigger it.
    virtual void connectionClosed() = 0;
    virtual void nextValidId(OrderId orderId) = 0;
    virtual void contractDetails(int reqId, const ContractDetails& details) = 0;
    // One request can match several contracts; this call with the same reqId says that the list is
    // complete.
    virtual void contractDetailsEnd(int reqId) = 0;
    virtual void execDetails(int reqId, const Contract& contract, const Execution& execution) = 0;
    virtual void execDetailsEnd(int reqId) = 0;
    // Errors raised by the client itself have an errorTime of 0 and an empty last argument. For a
    // failed send, id is the request or order id, or -1 for a request that has none.
    virtual void error(int id, time_t errorTime, int errorCode, const std::string& errorString,
                       const std::string& advancedOrderRejectJson) = 0;
    virtual void managedAccounts(const std::string& accountsList) = 0;
    virtual void receiveFA(faDataType pFaDataType, const std::string& cxml) = 0;
    virtual void currentTime(long time) = 0;
    virtual void accountSummary(int reqId, const std::string& account, const std::string& tag, const std::string& value,
                                const std::string& currency) = 0;
    virtual void accountSummaryEnd(int reqId) = 0;
    // Called inside eConnect once isConnected() is true, so requests may be sent from here.
    virtual void connectAck() = 0;
    virtual void positionMulti(int reqId, const std::string& account, const std::string& modelCode,
                               const Contract& contract, Decimal pos, double avgCost) = 0;
    virtual void positionMultiEnd(int reqId) = 0;
    virtual void accountUpdateMulti(int reqId, const std::string& account, const std::string& modelCode,
                                    const std::string& key, const std::string& value, const std::string& currency) = 0;
    virtual void accountUpdateMultiEnd(int reqId) = 0;
    virtual void pnlSingle(int reqId, Decimal pos, double dailyPnL, double unrealizedPnL, double realizedPnL,
                           double value) = 0;
};

// Every callback does nothing; derive and override what you need.
class DefaultEWrapper : public EWrapper {
public:
    void orderStatus(OrderId, const std::string&, Decimal, Decimal, double, long long, int, double, int,
                     const std::string&, double) override {}
    void openOrder(OrderId, const Contract&, const Order&, const OrderState&) override {}
    void openOrderEnd() override {}
    // Left empty, the end of the connection shows only in isConnected() and the log.
    void connectionClosed() override {}
    void nextValidId(OrderId) override {}
    void contractDetails(int, const ContractDetails&) override {}
    void contractDetailsEnd(int) override {}
    void execDetails(int, const Contract&, const Execution&) override {}
    void execDetailsEnd(int) override {}
    // A class that does not override this loses the reasons for failures: a refused connect then
    // shows only as false from eConnect and a log line.
    void error(int, time_t, int, const std::string&, const std::string&) override {}
    void managedAccounts(const std::string&) override {}
    void receiveFA(faDataType, const std::string&) override {}
    void currentTime(long) override {}
    void accountSummary(int, const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void accountSummaryEnd(int) override {}
    void connectAck() override {}
    void positionMulti(int, const std::string&, const std::string&, const Contract&, Decimal, double) override {}
    void positionMultiEnd(int) override {}
    void accountUpdateMulti(int, const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&) override {}
    void accountUpdateMultiEnd(int) override {}
    void pnlSingle(int, Decimal, double, double, double, double) override {}
};

}  // namespace tws
