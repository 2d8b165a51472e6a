#pragma once
// The account page of one target as ready-to-show texts: four headline cards, the margin utilisation, one line per
// account and the cash balances of one currency tab. Built afresh from a copy of the target's account view
// (core::trading::account_view); holds nothing between calls.
#include <array>
#include <string>
#include <vector>

#include "src/core/target_view.h"

namespace core::trading {

struct account_card {
    std::string caption;
    std::string value;  // "-" without figures
    std::string note;
    int status = 0;  // 0 neutral, 1 positive, 2 negative
};

struct account_line {
    std::string account;  // the account id, or "All" (translated) for the login's total
    std::string nlv;
    std::string margin;
    std::string free;
    std::string util;  // "%.1f %"
    int util_status = 0;  // 1 below 50 %, 0 below 80 %, 2 from 80 %; 0 without a utilisation
};

struct currency_line {
    std::string code;
    std::string balance;
    std::string rate;   // 5 decimals, or "-"
    std::string value;  // cash times rate, or "-"
    int status = 0;     // 1 cash above 0.9, 2 below -0.9, else 0
};

struct account_page {
    std::string title;
    std::string subtitle;
    std::string base_currency;
    std::array<account_card, 4> cards;  // Net Liquidation, Maint. Margin, Free, Change
    double util_pct = -1.0;             // -1.0 when there is none
    std::string util_text;
    int util_status = 0;
    std::vector<account_line> accounts;
    std::vector<std::string> currency_tabs;
    int currency_tab = 0;
    std::vector<currency_line> currencies;
};

// The amount with ',' between groups of three whole digits and `decimals` decimals; "-" in front only for a value
// below 0 (so -0.001 with 2 decimals gives "-0.00", -0.0 gives "0.00"). No currency sign.
std::string money_str(double value, int decimals);

// The page of the view (null: no target configured) with the currency tab `tab` (out of range: the "All" tab).
account_page build_account_page(const core::views::target_view* view, int tab);

}  // namespace core::trading
