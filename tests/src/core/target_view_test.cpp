/*
 * Checks the comparison that decides whether two lists of target views show the same thing. One
 * fully filled view serves as the base, and each case changes a single field of a fresh copy, so a
 * failure points to the one field the comparison missed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "src/core/target_view.h"

namespace {

qv_mfc_str t(const char* s) { return qv_mfc_str(gtstring<char>(s)); }

// Fills the total, two accounts and a ledger row, so that the changes below have nested entries to
// alter.
core::views::target_view page() {
    core::views::target_view v;
    v.id = 3;
    v.label = t("IB main");
    v.connected = true;
    v.base_currency = t("USD");
    v.updated = t("10:00:00");
    v.total = {t(""), 1000, 100, 5, true};
    v.accounts = {{t("U1"), 600, 60, 3, true}, {t("U2"), 400, 40, 2, true}};
    v.ledger = {{t("U1"), t("EUR"), 50, 1.1}};
    return v;
}

TEST(TargetView, SameViewIgnoresOnlyTheUpdateTime) {
    using core::views::same_view;
    EXPECT_TRUE(same_view({}, {}));
    auto a = page();
    auto b = page();
    b.updated = t("11:11:11");
    EXPECT_TRUE(same_view({a}, {b}));
    EXPECT_FALSE(same_view({a}, {a, b}));  // a prefix is not the same list

    // The changes reach the view's own fields, its total, an account and a ledger row; the index
    // printed on failure is the position in this list.
    const std::vector<std::function<void(core::views::target_view&)>> changes = {
        [](auto& v) { v.id = 4; },
        [](auto& v) { v.connected = false; },
        [](auto& v) { v.label = t("other"); },
        [](auto& v) { v.total.nlv = 1001; },
        [](auto& v) { v.total.known = false; },
        [](auto& v) { v.accounts.pop_back(); },
        [](auto& v) { v.accounts[1].maint_margin = 41; },
        [](auto& v) { v.ledger[0].currency = t("GBP"); },
        [](auto& v) { v.ledger[0].rate = 1.2; },
        [](auto& v) { v.total.change = std::nan(""); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        auto c = page();
        changes[i](c);
        EXPECT_FALSE(same_view({a}, {c})) << "change " << i;
    }
    auto n = page();
    n.total.change = std::nan("");
    // Even a view compared with itself differs once it holds a NaN, so a shortcut by address would
    // break this.
    EXPECT_FALSE(same_view({n}, {n}));  // NaN never equals
}

}  // namespace
