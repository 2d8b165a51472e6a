// The account page of one target built from fixed account views, and the money format behind its amounts.
#include <gtest/gtest.h>

#include <cmath>

#include "src/routing/views/account_page.h"

namespace {

namespace tr = core::trading;
using core::views::acc_row;
using core::views::cur_row;
using core::views::target_view;

qv_mfc_str t(const char* s) { return qv_mfc_str(gtstring<char>(s)); }

// The sign follows the value before rounding: -0.001 keeps its minus as "-0.00", while -0.0, which
// is not below zero, gives "0.00". The minus is not counted when the digits are grouped in threes,
// so -999999.5 becomes "-999,999.5".
TEST(AccountPage, MoneyTexts) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{1234567.891, 2, "1,234,567.89"}, {-1234.5, 2, "-1,234.50"}, {999, 0, "999"},
                 {1000, 0, "1,000"},               {-0.001, 2, "-0.00"},      {1.08123, 5, "1.08123"},
                 {-0.0, 2, "0.00"},                {100, 2, "100.00"},        {-999999.5, 1, "-999,999.5"}};
    for (const auto& c : cases) EXPECT_EQ(tr::money_str(c.value, c.decimals), c.text) << c.value;
}

// U1 and U2 add up to the total: 60000 + 40000 = 100000 net liquidation, 30000 + 25000 = 55000
// margin. The ledger holds rows of both accounts whatever is asked for, so login(1) has rows of an
// account outside its list.
target_view login(int accounts) {
    target_view v;
    v.id = 4;
    v.label = t("F100");
    v.connected = true;
    v.base_currency = t("USD");
    v.updated = t("12:00:00");
    v.total = {t(""), 100000, 55000, 0, true};
    if (accounts >= 1) v.accounts.push_back({t("U1"), 60000, 30000, 0, true});
    if (accounts >= 2) v.accounts.push_back({t("U2"), 40000, 25000, 0, true});
    // Each row is account, currency, balance, rate. A rate of 0 counts as no rate, and "u2" is
    // written small to show that accounts are matched without regard to case.
    v.ledger = {{t("U1"), t("USD"), 100, 1}, {t("U1"), t("EUR"), 20, 0}, {t("u2"), t("USD"), 50, 1},
                {t("U2"), t("CHF"), -5, 1.12345}};
    return v;
}

TEST(AccountPage, CardsAndUtilisation) {
    // The net liquidation is 100000, so the percentage is margin / 1000. Below 50 % the status is
    // 1 (49999 gives 49.999 %), from 80 % on it is 2, between them 0.
    const struct {
        double margin;
        int status;
    } utils[] = {{55000, 0}, {85000, 2}, {20000, 1}, {49999, 1}, {80000, 2}};
    for (const auto& u : utils) {
        auto v = login(1);
        v.total.maint_margin = u.margin;
        const auto page = tr::build_account_page(&v, 0);
        EXPECT_DOUBLE_EQ(page.util_pct, u.margin / 1000) << u.margin;
        EXPECT_EQ(page.util_status, u.status) << u.margin;
    }
    auto v = login(1);
    v.total.change = 1.0;
    auto page = tr::build_account_page(&v, 0);
    EXPECT_EQ(page.title, "F100");
    EXPECT_EQ(page.subtitle, "USD - updated 12:00:00");
    EXPECT_EQ(page.util_text, "Margin utilisation  55.0 %");
    EXPECT_EQ(page.cards[0].caption, "Net Liquidation");
    EXPECT_EQ(page.cards[0].value, "100,000.00");
    EXPECT_EQ(page.cards[0].note, "USD");
    EXPECT_EQ(page.cards[1].value, "55,000.00");
    EXPECT_EQ(page.cards[2].value, "45,000.00");
    EXPECT_EQ(page.cards[2].note, "net liquidation - maint. margin");
    EXPECT_EQ(page.cards[3].status, 1);
    // 0.9 still has status 0, while 1.0 above already had 1.
    for (const auto& [change, status] : std::vector<std::pair<double, int>>{{0.5, 0}, {-1.0, 2}, {0.9, 0}}) {
        v.total.change = change;
        EXPECT_EQ(tr::build_account_page(&v, 0).cards[3].status, status) << change;
    }

    // Without figures every amount is "-"; a net liquidation of 0 leaves "Free" and the utilisation empty.
    v.total.known = false;
    page = tr::build_account_page(&v, 0);
    EXPECT_EQ(page.subtitle, "waiting for account data");
    for (const auto& card : page.cards) EXPECT_EQ(card.value, "-");
    EXPECT_EQ(page.cards[3].status, 0);
    v.connected = false;
    EXPECT_EQ(tr::build_account_page(&v, 0).subtitle, "not connected");
    // The figures are known again, so the "-" comes from the net liquidation of 0. No percentage
    // can be formed from 500 / 0, and -1.0 stands for that.
    v.total = {t(""), 0, 500, 0, true};
    page = tr::build_account_page(&v, 0);
    EXPECT_EQ(page.cards[2].value, "-");
    EXPECT_DOUBLE_EQ(page.util_pct, -1.0);
    EXPECT_EQ(page.util_text, "");
}

TEST(AccountPage, AccountsTableAndCurrencyTabs) {
    auto one = login(1);
    auto page = tr::build_account_page(&one, 1);
    ASSERT_EQ(page.accounts.size(), 1u);  // no "All" line for one account
    EXPECT_EQ(page.accounts[0].account, "U1");
    EXPECT_EQ(page.accounts[0].util, "50.0 %");
    EXPECT_EQ(page.accounts[0].util_status, 0);
    // The tabs follow the account list and not the ledger, which also names U2. Tab 1 therefore
    // does not exist here and the page falls back to tab 0.
    EXPECT_EQ(page.currency_tabs, std::vector<std::string>{"All"});
    EXPECT_EQ(page.currency_tab, 0);

    auto two = login(2);
    page = tr::build_account_page(&two, 2);
    ASSERT_EQ(page.accounts.size(), 3u);
    EXPECT_EQ(page.accounts[0].account, "All");
    EXPECT_EQ(page.accounts[0].free, "45,000.00");
    EXPECT_EQ(page.accounts[2].util_status, 0);  // 62.5 %
    EXPECT_EQ(page.currency_tabs, (std::vector<std::string>{"All", "U1", "U2"}));
    EXPECT_EQ(page.currency_tab, 2);
    // The rows of one account stay in ledger order, USD before CHF, unlike the sorted tab 0 below.
    ASSERT_EQ(page.currencies.size(), 2u);  // "u2" and "U2" alike
    EXPECT_EQ(page.currencies[0].code, "USD");
    EXPECT_EQ(page.currencies[1].code, "CHF");
    EXPECT_EQ(page.currencies[1].balance, "-5.00");
    EXPECT_EQ(page.currencies[1].rate, "1.12345");
    // -5 * 1.12345 = -5.61725, rounded to two decimals.
    EXPECT_EQ(page.currencies[1].value, "-5.62");
    EXPECT_EQ(page.currencies[1].status, 2);

    // Tab 0 without whole-login rows: one line per currency in byte order, summed, the last positive rate.
    for (const int tab : {0, -1, 3}) {
        // The tabs run from 0 to 2, so -1 and 3 fall back to 0.
        page = tr::build_account_page(&two, tab);
        EXPECT_EQ(page.currency_tab, 0) << tab;
        ASSERT_EQ(page.currencies.size(), 3u) << tab;
        EXPECT_EQ(page.currencies[0].code, "CHF");
        EXPECT_EQ(page.currencies[1].code, "EUR");
        EXPECT_EQ(page.currencies[1].rate, "-");
        EXPECT_EQ(page.currencies[1].value, "-");
        EXPECT_EQ(page.currencies[2].code, "USD");
        // 100 of U1 plus 50 of "u2".
        EXPECT_EQ(page.currencies[2].balance, "150.00");
        EXPECT_EQ(page.currencies[2].status, 1);
    }
    // Whole-login rows present: tab 0 shows exactly those.
    two.ledger.push_back({t(""), t("GBP"), 7, 1.3});
    // The account rows are left out here, as adding them to a whole-login row would count the same
    // money twice.
    page = tr::build_account_page(&two, 0);
    ASSERT_EQ(page.currencies.size(), 1u);
    EXPECT_EQ(page.currencies[0].code, "GBP");
    EXPECT_EQ(page.currencies[0].value, "9.10");
}

TEST(AccountPage, NoViewSaysWhatToDo) {
    const auto page = tr::build_account_page(nullptr, 2);
    EXPECT_EQ(page.title, "(no connection configured)");
    EXPECT_EQ(page.subtitle, "add a target on the Control page");
    for (const auto& card : page.cards) EXPECT_EQ(card.value, "-");
    EXPECT_TRUE(page.accounts.empty());
    EXPECT_EQ(page.currency_tabs, std::vector<std::string>{"All"});
    EXPECT_TRUE(page.currencies.empty());
}

}  // namespace
