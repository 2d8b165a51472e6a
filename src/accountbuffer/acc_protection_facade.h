#pragma once
// What the equity stop needs of the IB target facade: whether the active target can trade, and the three
// cancel-and-close operations. Each answers what it actually did, so that the operator is told the truth.
#include <string>
#include <vector>

#include "liball/std/qv_mfc_str.h"

struct cancel_close_result {
    int cancelled = 0;                      // working orders cancelled
    std::vector<std::string> close_orders;  // one text per close order sent; empty when none was sent
};

class acc_protection_facade {
public:
    virtual ~acc_protection_facade() = default;
    virtual bool can_place_orders() const = 0;
    // Every working order and position of the current target.
    virtual cancel_close_result CANCEL_AND_CLOSE(int n) = 0;
    // One account's orders and positions; an empty account means CANCEL_AND_CLOSE.
    virtual cancel_close_result CANCEL_AND_CLOSE_ACCOUNT(const qv_mfc_str& account, int n) = 0;
    // One target's orders and positions (IB or MetaTrader).
    virtual cancel_close_result CANCEL_AND_CLOSE_TARGET(int target, int n) = 0;
};
