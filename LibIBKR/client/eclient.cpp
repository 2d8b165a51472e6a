#include "LibIBKR/client/eclient.h"

#include "LibIBKR/client/request_encoder.h"

namespace tws {

void EClient::placeOrder(OrderId id, const Contract& contract, const Order& order) {
    sendRequest(encode::placeOrder(serverVersion(), id, contract, order), static_cast<int>(id));
}

void EClient::cancelOrder(OrderId id, const OrderCancel& orderCancel) {
    sendRequest(encode::cancelOrder(serverVersion(), id, orderCancel), static_cast<int>(id));
}

void EClient::reqOpenOrders() { sendRequest(encode::reqOpenOrders(), -1); }

void EClient::reqAllOpenOrders() { sendRequest(encode::reqAllOpenOrders(), -1); }

void EClient::reqAutoOpenOrders(bool bAutoBind) { sendRequest(encode::reqAutoOpenOrders(bAutoBind), -1); }

void EClient::reqExecutions(int reqId, const ExecutionFilter& filter) {
    sendRequest(encode::reqExecutions(reqId, filter), reqId);
}

void EClient::requestFA(faDataType pFaDataType) { sendRequest(encode::requestFA(pFaDataType), -1); }

void EClient::reqAccountSummary(int reqId, const std::string& groupName, const std::string& tags) {
    sendRequest(encode::reqAccountSummary(reqId, groupName, tags), reqId);
}

void EClient::reqPositionsMulti(int reqId, const std::string& account, const std::string& modelCode) {
    sendRequest(encode::reqPositionsMulti(reqId, account, modelCode), reqId);
}

void EClient::reqAccountUpdatesMulti(int reqId, const std::string& account, const std::string& modelCode,
                                     bool ledgerAndNLV) {
    sendRequest(encode::reqAccountUpdatesMulti(reqId, account, modelCode, ledgerAndNLV), reqId);
}

void EClient::cancelAccountUpdatesMulti(int reqId) { sendRequest(encode::cancelAccountUpdatesMulti(reqId), reqId); }

void EClient::reqPnLSingle(int reqId, const std::string& account, const std::string& modelCode, int conId) {
    sendRequest(encode::reqPnLSingle(reqId, account, modelCode, conId), reqId);
}

void EClient::cancelPnLSingle(int reqId) { sendRequest(encode::cancelPnLSingle(reqId), reqId); }

void EClient::reqContractDetails(int reqId, const Contract& contract) {
    sendRequest(encode::reqContractDetails(serverVersion(), reqId, contract), reqId);
}

void EClient::reqCurrentTime() { sendRequest(encode::reqCurrentTime(), -1); }

}  // namespace tws
