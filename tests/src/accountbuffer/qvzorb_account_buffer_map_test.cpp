/*
 * Gives the map an account list and then money values per account, and checks the sums, the margin
 * level and the protection that follow from them. The list has to come first, because a value for
 * an account outside it is dropped. The key passed to the constructor decides which values count
 * as money. Protection then works on the total over the login's accounts.
 */
#include "src/accountbuffer/qvzorb_account_buffer_map.h"

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "tests/src/accountbuffer/protection_fixture.h"

using AccountBufferMap = ProtectionTest;

// The answer is true when a list replaces a different one. The first fill answers false, although
// it already runs books_reset.
TEST_F(AccountBufferMap, AccountListsAndMasterChanges) {
    qvzorb_account_buffer_map map(facade, setup(), qv_mfc_str(), 12);
    int resets = 0;
    map.books_reset = [&] { ++resets; };
    EXPECT_FALSE(map.initial_account_information("U1,U2", "U1", 1, 0));
    EXPECT_EQ(map.account_count, 2);
    EXPECT_TRUE(map.get(qv_mfc_str("U2")));
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(host.has_line("account changed"));

    map.update_account_value(12, 50000, "U1", "USD", false);
    // The list is the same and the master differs just in case, which is no account change, so the
    // money stays.
    EXPECT_FALSE(map.initial_account_information("U1,U2", "u1", 1, 0));
    EXPECT_EQ(map.SumMoney(false, qv_mfc_str("U1")), 50000);  // kept
    EXPECT_EQ(map.SumMoney(false, qv_mfc_str("u1")), 0);      // ids are case-sensitive

    EXPECT_TRUE(map.initial_account_information("U3", "U3", 0, 1));
    EXPECT_TRUE(map.demo);
    EXPECT_EQ(map.SumMoney(false, qv_mfc_str()), 0);
    EXPECT_EQ(map.acc_protection()->master_account.str(), "U3");
    EXPECT_TRUE(host.has_line("account changed from <U1,U2> to <U3> #accounts=1 demo=1"));

    map.initial_account_information("U1,,U2", "U9", 0, 0);
    EXPECT_EQ(map.account_count, 3);
    std::vector<qv_mfc_str> ids;
    // The empty piece between the two commas counts in account_count but yields no id here.
    EXPECT_EQ(map.get_account_list(ids), 2);
}

TEST_F(AccountBufferMap, MoneyAndMarginFigures) {
    qvzorb_account_buffer_map map(facade, setup(), qv_mfc_str(), 12);
    map.initial_account_information("U1,U2", "U1", 0, 0);
    // The leading 0 is not taken as the initial money; the first positive value, 50000, is. The
    // later 48000 gives a change of -2000, which is -4 percent of 50000.
    for (double v : {0.0, 50000.0, 48000.0}) map.update_account_value(12, v, "U1", "USD", false);
    EXPECT_EQ(map.SumInitMoney(qv_mfc_str("U1")), 50000);
    EXPECT_EQ(map.SumMoney(true, qv_mfc_str("U1")), -2000);
    EXPECT_DOUBLE_EQ(map.profit_percentage(), -4);
    // Stays 0 until a value for key 63 arrives; then 48000 / 12000 gives 400 percent.
    EXPECT_EQ(map.margin_level_percent(), 0);
    EXPECT_TRUE(map.update_account_value(63, 12000, "U1", "USD", false));
    EXPECT_DOUBLE_EQ(map.margin_level_percent(), 400);
    EXPECT_FALSE(map.update_account_value(57, 1, "U1", "USD", false));
    EXPECT_FALSE(map.update_account_value(12, 1, "", "USD", false));

    // Set to 0 so that the dropped value below visibly stamps it.
    map.last_check_ms = 0;
    EXPECT_FALSE(map.update_account_value(12, 7, "U9", "USD", false));  // dropped, but the check is stamped
    EXPECT_GT(map.last_check_ms, 0);
    map.account_update_finished(0, 0, 0, 0, "", "", "EUR", "");
    EXPECT_EQ(map.base_currency().str(), "EUR");
    EXPECT_EQ(map.id_available_money_str().str(), "NetLiquidation");
}

TEST_F(AccountBufferMap, TheMoneyKeyIsChosenAtConstruction) {
    qvzorb_account_buffer_map map(facade, setup(), qv_mfc_str(), 3);
    EXPECT_EQ(map.id_available_money_str().str(), "EquityWithLoanValue");
    map.initial_account_information("U1", "U1", 0, 0);
    // With key 3 chosen as money, a value under key 12 is refused.
    EXPECT_FALSE(map.update_account_value(12, 9000, "U1", "USD", false));
    EXPECT_TRUE(map.update_account_value(3, 8000, "U1", "USD", false));
    EXPECT_EQ(map.SumMoney(false, qv_mfc_str("U1")), 8000);
}

TEST_F(AccountBufferMap, ProtectionIsEvaluatedOnTheLoginsMoney) {
    qvzorb_account_buffer_map map(facade, setup(), qv_mfc_str(), 12);
    map.initial_account_information("U1,U2", "U1", 0, 0);
    map.update_account_value(12, 6000, "U1", "USD", false);
    map.update_account_value(12, 4000, "U2", "USD", false);
    facade->tradable = false;
    // While no orders can be placed the reading is not used, so the protection does not arm.
    EXPECT_FALSE(map.evaluate_protection());
    EXPECT_EQ(map.acc_protection()->baseline, 0);
    facade->tradable = true;
    EXPECT_FALSE(map.evaluate_protection());
    EXPECT_EQ(map.acc_protection()->baseline, 10000);  // summed over the login's accounts

    map.update_account_value(12, 3000, "U1", "USD", false);
    map.update_account_value(12, 3000, "U2", "USD", false);
    // The total is now 6000, below the stop of 9000 but above half the baseline. The first breach
    // is only counted; the second call triggers.
    EXPECT_FALSE(map.evaluate_protection());
    EXPECT_FALSE(map.acc_protection_triggered());
    EXPECT_TRUE(map.evaluate_protection());
    EXPECT_TRUE(map.acc_protection_triggered());
    EXPECT_TRUE(map.check_account_protection());
    // A single call is recorded, even after the further check above.
    EXPECT_EQ(facade->calls, std::vector<std::string>{"CANCEL_AND_CLOSE(100)"});
}
