#include "src/core/target_view.h"

#include <cstring>

namespace core::views {

namespace {

// Texts compare up to their first NUL, as the pages show them.
bool same_text(const qv_mfc_str& a, const qv_mfc_str& b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }

bool same_acc(const acc_row& a, const acc_row& b) {
    return same_text(a.account, b.account) && a.net_liquidation == b.net_liquidation &&
           a.maint_margin == b.maint_margin && a.change == b.change && a.has_values == b.has_values;
}

bool same_cur(const cur_row& a, const cur_row& b) {
    return same_text(a.account, b.account) && same_text(a.currency, b.currency) && a.cash_balance == b.cash_balance &&
           a.exchange_rate == b.exchange_rate;
}

bool same_page(const target_view& a, const target_view& b) {
    if (a.target_id != b.target_id || a.synced != b.synced || !same_text(a.name, b.name) ||
        !same_text(a.base_currency, b.base_currency) || !same_acc(a.total, b.total) ||
        a.accounts.size() != b.accounts.size() || a.currencies.size() != b.currencies.size())
        return false;
    for (size_t i = 0; i < a.accounts.size(); ++i)
        if (!same_acc(a.accounts[i], b.accounts[i])) return false;
    for (size_t i = 0; i < a.currencies.size(); ++i)
        if (!same_cur(a.currencies[i], b.currencies[i])) return false;
    return true;
}

}  // namespace

bool same_view(const std::vector<target_view>& x, const std::vector<target_view>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!same_page(x[i], y[i])) return false;
    return true;
}

}  // namespace core::views
