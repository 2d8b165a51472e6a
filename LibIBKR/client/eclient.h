#pragma once
// The requests a client sends to TWS. Every request is encoded for the server version agreed at connect and
// written as one frame; requests from several threads are serialised per socket.
#include <string>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/ewrapper.h"
#include "LibIBKR/client/execution.h"
#include "LibIBKR/client/order.h"

namespace tws {

namespace wire {
class FieldWriter;
}

class EClient {
public:
    explicit EClient(EWrapper* wrapper) : m_pEWrapper(wrapper) {}
    virtual ~EClient() = default;
    EClient(const EClient&) = delete;
    EClient& operator=(const EClient&) = delete;

    virtual bool isConnected() const = 0;
    virtual int serverVersion() const = 0;

    // Each request answers whether it was written to the socket (false: not connected, or the write failed).
    bool placeOrder(OrderId id, const Contract& contract, const Order& order);
    bool cancelOrder(OrderId id, const OrderCancel& orderCancel);
    bool reqOpenOrders();
    bool reqAllOpenOrders();
    bool reqAutoOpenOrders(bool bAutoBind);
    bool reqExecutions(int reqId, const ExecutionFilter& filter);
    bool requestFA(faDataType pFaDataType);
    bool reqAccountSummary(int reqId, const std::string& groupName, const std::string& tags);
    bool reqPositionsMulti(int reqId, const std::string& account, const std::string& modelCode);
    bool reqAccountUpdatesMulti(int reqId, const std::string& account, const std::string& modelCode, bool ledgerAndNLV);
    bool cancelAccountUpdatesMulti(int reqId);
    bool cancelPositionsMulti(int reqId);
    bool reqPnLSingle(int reqId, const std::string& account, const std::string& modelCode, int conId);
    bool cancelPnLSingle(int reqId);
    bool reqContractDetails(int reqId, const Contract& contract);
    bool reqCurrentTime();

protected:
    // Writes one request; on failure the wrapper hears of it with the given id (unless the socket's failure
    // reports are switched off). True when the request was written.
    virtual bool sendRequest(const wire::FieldWriter& request, int idForError) = 0;
    EWrapper* m_pEWrapper;
};

}  // namespace tws
