#pragma once
// The account page of one target, as the IB target facade assembles it and the trading views show it.
#include <vector>

#include "liball/std/qv_mfc_str.h"

namespace core::views {

struct acc_row {
    qv_mfc_str account;
    double nlv = 0;
    double maint_margin = 0;
    double change = 0;
    bool known = false;
};

struct cur_row {
    qv_mfc_str account;
    qv_mfc_str currency;
    double cash = 0;
    double rate = 0;
};

struct target_view {
    int id = 0;
    qv_mfc_str label;  // the master account, else "target N"
    bool connected = false;  // connected and synchronised
    qv_mfc_str base_currency;
    qv_mfc_str updated;  // "%H:%M:%S" of the last update; not part of the comparison
    acc_row total;
    std::vector<acc_row> accounts;
    std::vector<cur_row> ledger;
};

// Whether two lists of account pages show the same thing (the update time aside).
bool same_view(const std::vector<target_view>& x, const std::vector<target_view>& y);

}  // namespace core::views
