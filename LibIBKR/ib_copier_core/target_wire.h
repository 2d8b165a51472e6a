#pragma once
// Between the IB connection's shapes and the target records: how a target request becomes the TWS contract and
// order that a connection places, how the copier's order reference reads back into a uid and an origin, and how
// a connection's reports become the records the target manager delivers.
#include <string>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/order.h"
#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/ib_copier_core/records.h"
#include "LibIBKR/ib_copier_core/target_records.h"

namespace zorbex {

// Fills `contract` and `order` (which start from the TWS defaults) from the request. The order reference carries
// the request's origin without a uid (the connection adds the uid when it places); `custom` goes into it only
// when it is exactly one JSON object, written compactly, and is left out with a warning otherwise. Returns that
// reference (a default one when the request carries no origin), so that a placement need not read it back.
rororudu::OrderRef build_contract_order(const order_request& request, tws::Contract& contract, tws::Order& order);

// Reads the copier's order reference: the uid and the origin. A text that is not the copier's JSON leaves both
// as they are.
void decode_ref(const std::string& order_ref, std::int64_t& uid, order_origin& origin);

// The connection's reports as target records; uid and origin read from the order reference.
order_event order_event_of(int target_id, const rororudu::OrderStatusInfo& report);
execution_event execution_event_of(int target_id, const rororudu::ExecutionInfo& report);
acct_value acct_value_of(const rororudu::AccountValue& value);
position_row position_row_of(const rororudu::PositionInfo& position);
error_event error_event_of(int target_id, const rororudu::ErrorInfo& error);
contract_detail contract_detail_of(const rororudu::ContractDetail& detail);

}  // namespace zorbex
