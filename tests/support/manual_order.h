#pragma once
// An order typed into a simulated TWS login as a person at its screen would: a limit order to buy 7 SPY (conid
// 756733, SMART, USD) at 580 for the day. Answers its perm id (0 or less when the login refused it). Header only: the
// binaries that use it link simtws.
#include "LibIBKR/simtws/sim_tws.h"

namespace vlx_test {

// SPY as the simulated login knows it (conid 756733, SMART, USD).
inline tws::Contract spy_contract() {
    tws::Contract spy;
    spy.symbol = "SPY";
    spy.secType = "STK";
    spy.exchange = "SMART";
    spy.currency = "USD";
    spy.conId = 756733;
    return spy;
}

inline long long type_limit_order(simtws::SimTws& login) {
    const tws::Contract spy = spy_contract();
    tws::Order order;
    order.action = "BUY";
    order.totalQuantity = tws::DecimalFunctions::doubleToDecimal(7);
    order.orderType = "LMT";
    order.lmtPrice = 580;
    order.tif = "DAY";
    return login.enter_manual_order(spy, order);
}

}  // namespace vlx_test
