/*
 * Each function returns a filled writer and leaves the sending to the caller. Only placeOrder,
 * cancelOrder and reqContractDetails take the server version sv, since their layouts depend on it;
 * the others have one layout for the whole range this client offers. The reqId given to a request
 * identifies it later, so its cancel must be called with the same number.
 */
#pragma once
// The requests this client sends, each encoded for the negotiated server version.
#include <string>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/execution.h"
#include "LibIBKR/client/field_writer.h"
#include "LibIBKR/client/order.h"

namespace tws::encode {

// TWS expects this request after the version handshake and before the others.
wire::FieldWriter startApi(int clientId, const std::string& optionalCapabilities);
wire::FieldWriter placeOrder(int sv, OrderId id, const Contract& contract, const Order& order);
wire::FieldWriter cancelOrder(int sv, OrderId id, const OrderCancel& cancel);
wire::FieldWriter reqOpenOrders();
wire::FieldWriter reqAllOpenOrders();
wire::FieldWriter reqAutoOpenOrders(bool autoBind);
wire::FieldWriter reqExecutions(int reqId, const ExecutionFilter& filter);
wire::FieldWriter requestFA(int faDataType);
wire::FieldWriter reqAccountSummary(int reqId, const std::string& group, const std::string& tags);
wire::FieldWriter reqPositionsMulti(int reqId, const std::string& account, const std::string& modelCode);
wire::FieldWriter reqAccountUpdatesMulti(int reqId, const std::string& account, const std::string& modelCode,
                                         bool ledgerAndNLV);
// Takes the reqId of the earlier reqAccountUpdatesMulti.
wire::FieldWriter cancelAccountUpdatesMulti(int reqId);
wire::FieldWriter cancelPositionsMulti(int reqId);
wire::FieldWriter reqPnLSingle(int reqId, const std::string& account, const std::string& modelCode, int conId);
wire::FieldWriter cancelPnLSingle(int reqId);
wire::FieldWriter reqContractDetails(int sv, int reqId, const Contract& contract);
wire::FieldWriter reqCurrentTime();

}  // namespace tws::encode
