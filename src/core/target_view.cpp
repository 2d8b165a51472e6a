/*
 * Compares two lists of account pages field by field and stops at the first difference. Pages,
 * accounts and ledger rows are paired by position, so the same rows in another order count as a
 * change.
 */
#include "src/core/target_view.h"

#include <cstring>

namespace core::views {

namespace {

// Texts compare up to their first NUL, as the pages show them.
bool same_text(const qv_mfc_str& a, const qv_mfc_str& b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }

// Amounts are compared exactly, without a tolerance: the smallest change counts, and a NaN differs
// even from itself.
bool same_acc(const acc_row& a, const acc_row& b) {
    return same_text(a.account, b.account) && a.nlv == b.nlv &&
           a.maint_margin == b.maint_margin && a.change == b.change && a.known == b.known;
}

bool same_cur(const cur_row& a, const cur_row& b) {
    return same_text(a.account, b.account) && same_text(a.currency, b.currency) && a.cash == b.cash &&
           a.rate == b.rate;
}

// The row counts are compared before the loops, which index both pages by the size of the first
// and would otherwise run past a shorter second one.
bool same_page(const target_view& a, const target_view& b) {
    if (a.id != b.id || a.connected != b.connected || !same_text(a.label, b.label) ||
        !same_text(a.base_currency, b.base_currency) || !same_acc(a.total, b.total) ||
        a.accounts.size() != b.accounts.size() || a.ledger.size() != b.ledger.size())
        return false;
    for (size_t i = 0; i < a.accounts.size(); ++i)
        if (!same_acc(a.accounts[i], b.accounts[i])) return false;
    for (size_t i = 0; i < a.ledger.size(); ++i)
        if (!same_cur(a.ledger[i], b.ledger[i])) return false;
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
