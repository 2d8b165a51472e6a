/*
 * Turns each typed request into an encoded message and hands it to the virtual sendRequest, whose
 * answer goes back to the caller unchanged. Nothing is remembered here about a request: its
 * outcome arrives later through the EWrapper callbacks, matched by the id the caller chose.
 * Encoders whose layout depends on the server take serverVersion(), so those requests make sense
 * only after a connect has settled it.
 */
#include "LibIBKR/client/eclient.h"

#include "LibIBKR/client/request_encoder.h"

namespace tws {

bool EClient::placeOrder(OrderId id, const Contract& contract, const Order& order) {
    // The narrowed order id serves only to label a send failure in the error callback; the encoder
    // gets the full OrderId.
    return sendRequest(encode::placeOrder(serverVersion(), id, contract, order), static_cast<int>(id));
}

bool EClient::cancelOrder(OrderId id, const OrderCancel& orderCancel) {
    return sendRequest(encode::cancelOrder(serverVersion(), id, orderCancel), static_cast<int>(id));
}

// This request carries no id of its own, so -1 is what the error callback receives if it cannot be
// written.
bool EClient::reqOpenOrders() { return sendRequest(encode::reqOpenOrders(), -1); }

bool EClient::reqAllOpenOrders() { return sendRequest(encode::reqAllOpenOrders(), -1); }

bool EClient::reqAutoOpenOrders(bool bAutoBind) { return sendRequest(encode::reqAutoOpenOrders(bAutoBind), -1); }

bool EClient::reqExecutions(int reqId, const ExecutionFilter& filter) {
    return sendRequest(encode::reqExecutions(reqId, filter), reqId);
}

bool EClient::requestFA(faDataType pFaDataType) { return sendRequest(encode::requestFA(pFaDataType), -1); }

bool EClient::reqAccountSummary(int reqId, const std::string& groupName, const std::string& tags) {
    return sendRequest(encode::reqAccountSummary(reqId, groupName, tags), reqId);
}

bool EClient::reqPositionsMulti(int reqId, const std::string& account, const std::string& modelCode) {
    return sendRequest(encode::reqPositionsMulti(reqId, account, modelCode), reqId);
}

bool EClient::reqAccountUpdatesMulti(int reqId, const std::string& account, const std::string& modelCode,
                                     bool ledgerAndNLV) {
    return sendRequest(encode::reqAccountUpdatesMulti(reqId, account, modelCode, ledgerAndNLV), reqId);
}

// Must be given the reqId used in reqPositionsMulti, since that number is all that names the
// subscription to end.
bool EClient::cancelPositionsMulti(int reqId) { return sendRequest(encode::cancelPositionsMulti(reqId), reqId); }

bool EClient::cancelAccountUpdatesMulti(int reqId) {
    return sendRequest(encode::cancelAccountUpdatesMulti(reqId), reqId);
}

bool EClient::reqPnLSingle(int reqId, const std::string& account, const std::string& modelCode, int conId) {
    return sendRequest(encode::reqPnLSingle(reqId, account, modelCode, conId), reqId);
}

bool EClient::cancelPnLSingle(int reqId) { return sendRequest(encode::cancelPnLSingle(reqId), reqId); }

bool EClient::reqContractDetails(int reqId, const Contract& contract) {
    return sendRequest(encode::reqContractDetails(serverVersion(), reqId, contract), reqId);
}

bool EClient::reqCurrentTime() { return sendRequest(encode::reqCurrentTime(), -1); }

}  // namespace tws
