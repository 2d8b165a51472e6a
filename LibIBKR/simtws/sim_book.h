/*
 * Plain value records shared by SimTws, which stores and updates them, and the message builders,
 * which read them.
 */
#pragma once
// The simulator's records of orders, fills and positions.
#include <string>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/execution.h"
#include "LibIBKR/client/order.h"

namespace simtws {

struct SimOrder {
    long order_id = 0;
    int client_id = 0;
    long long perm_id = 0;
    tws::Contract contract;
    tws::Order order;
    std::string status;
    double filled = 0;
    double remaining = 0;
    double avg_fill_price = 0;
    double last_fill_price = 0;

    // SimTws refuses to modify, cancel or fill an order once this holds, so code that sets status
    // must use exactly these texts.
    bool is_final() const { return status == "Filled" || status == "Cancelled" || status == "Inactive"; }
};

struct SimExecution {
    tws::Contract contract;
    tws::Execution exec;
};

struct SimPosition {
    std::string account;
    tws::Contract contract;
    double position = 0;
    double avg_cost = 0;
};

}  // namespace simtws
