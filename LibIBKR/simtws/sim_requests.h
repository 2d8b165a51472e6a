#pragma once
// Reading the client's requests on the simulator's side. Each reader takes the fields after the message id.
#include <string>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/execution.h"
#include "LibIBKR/client/field_reader.h"
#include "LibIBKR/client/order.h"

namespace simtws::req {

struct PlaceOrder {
    long id = 0;
    tws::Contract contract;
    tws::Order order;
};

PlaceOrder read_place_order(tws::wire::FieldReader& r, int sv);

struct CancelOrder {
    long id = 0;
    tws::OrderCancel cancel;
};

CancelOrder read_cancel_order(tws::wire::FieldReader& r, int sv);

struct Executions {
    int req_id = 0;
    tws::ExecutionFilter filter;
};

Executions read_executions(tws::wire::FieldReader& r);

struct ContractDetailsReq {
    int req_id = 0;
    tws::Contract contract;
};

ContractDetailsReq read_contract_details(tws::wire::FieldReader& r, int sv);

// "v166..193" or "v176": the client's version range; false when the text is neither.
bool parse_version_range(const std::string& text, int& min_version, int& max_version);

}  // namespace simtws::req
