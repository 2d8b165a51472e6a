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

    void placeOrder(OrderId id, const Contract& contract, const Order& order);
    void cancelOrder(OrderId id, const OrderCancel& orderCancel);
    void reqOpenOrders();
    void reqAllOpenOrders();
    void reqAutoOpenOrders(bool bAutoBind);
    void reqExecutions(int reqId, const ExecutionFilter& filter);
    void requestFA(faDataType pFaDataType);
    void reqAccountSummary(int reqId, const std::string& groupName, const std::string& tags);
    void reqPositionsMulti(int reqId, const std::string& account, const std::string& modelCode);
    void reqAccountUpdatesMulti(int reqId, const std::string& account, const std::string& modelCode,
                                bool ledgerAndNLV);
    void cancelAccountUpdatesMulti(int reqId);
    void reqPnLSingle(int reqId, const std::string& account, const std::string& modelCode, int conId);
    void cancelPnLSingle(int reqId);
    void reqContractDetails(int reqId, const Contract& contract);
    void reqCurrentTime();

protected:
    // Writes one request; on failure the wrapper hears of it with the given id.
    virtual void sendRequest(const wire::FieldWriter& request, int idForError) = 0;
    EWrapper* m_pEWrapper;
};

}  // namespace tws
