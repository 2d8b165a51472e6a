/*
 * Feeds money readings to evaluate and checks the resulting state, stored row, events and close
 * calls. The first positive reading arms a protection: it becomes the baseline, and the stop lies
 * pct percent below it. A second breach without a recovery in between triggers, closes positions
 * once and keeps the state at 2. Readings below half the baseline are doubted and count only when
 * two come in a row. The answer of evaluate is the state: 0 while watching, 1 when the baseline
 * has just trailed up, 2 once triggered.
 */
#include "src/accountbuffer/zorbb_acc_protection.h"

#include "tests/src/accountbuffer/protection_fixture.h"

using AccProtection = ProtectionTest;

TEST_F(AccProtection, ReadingSequences) {
    struct scenario {
        const char* what;
        bool trail;
        std::vector<double> readings;
        std::vector<int> states;  // answered per reading
        double baseline, stop;
        int calls;
    };
    // With pct at its initial 10, a baseline of 10000 gives a stop of 9000 and a plausibility
    // limit of 5000. In 10000, 8900, 4000, 8900 the first 8900 counts as a breach, 4000 is skipped
    // without clearing that count, and the second 8900 triggers. In 10000, 8900, 9100, 8900 the
    // 9100 clears the count, so the last reading is a first breach again.
    const scenario cases[] = {
        {"arms at the first positive money", false, {0, -5, 10000}, {0, 0, 0}, 10000, 9000, 0},
        {"no trailing: a new high leaves the baseline",
         false,
         {10000, 10500, 9000, 9000},
         {0, 0, 0, 2},
         10000,
         9000,
         1},
        {"a recovery in between resets the count", false, {10000, 8900, 9100, 8900}, {0, 0, 0, 0}, 10000, 9000, 0},
        {"equality is a breach", false, {10000, 9000, 9000}, {0, 0, 2}, 10000, 9000, 1},
        {"half the baseline is plausible", false, {10000, 5000, 5000}, {0, 0, 2}, 10000, 9000, 1},
        {"one implausible reading is skipped", false, {10000, 4999.99, 9500}, {0, 0, 0}, 10000, 9000, 0},
        {"two implausible readings in a row trigger", false, {10000, 4000, 4000}, {0, 0, 2}, 10000, 9000, 1},
        {"implausible, plausible, implausible is skipped twice",
         false,
         {10000, 4000, 9500, 4000},
         {0, 0, 0, 0},
         10000,
         9000,
         0},
        {"a breach survives an implausible reading", false, {10000, 8900, 4000, 8900}, {0, 0, 0, 2}, 10000, 9000, 1},
        {"triggered stays triggered", false, {10000, 8000, 8000, 20000, 1}, {0, 0, 2, 2, 2}, 10000, 9000, 1},
        {"trailing moves the baseline up", true, {10000, 11000, 10500}, {0, 1, 0}, 11000, 9900, 0},
    };
    for (const scenario& s : cases) {
        SCOPED_TRACE(s.what);
        // The facade is shared by all cases, so calls left from the case before would spoil the
        // count.
        facade->calls.clear();
        zorbb_acc_protection p(facade, setup());
        p.master_account = "U1";
        p.trail = s.trail;
        std::vector<int> got;
        for (double r : s.readings) got.push_back(p.evaluate(r));
        EXPECT_EQ(got, s.states);
        EXPECT_DOUBLE_EQ(p.baseline, s.baseline);
        EXPECT_DOUBLE_EQ(p.stop, s.stop);
        EXPECT_EQ(int(facade->calls.size()), s.calls);
    }
}

TEST_F(AccProtection, ArmingStoresAndRaisesEvents) {
    zorbb_acc_protection p(facade, setup());
    p.master_account = "U1";
    p.evaluate(10000);
    EXPECT_EQ(host.kinds(), "4:0 ");
    // Read through a second object while p is still alive, so the row was written on arming and
    // not when p ended.
    zorbb_acc_protection stored(facade, setup());
    EXPECT_TRUE(stored.LoadAccountProtectionDB(qv_mfc_str("U1")));
    EXPECT_EQ(stored.baseline, 10000);
    EXPECT_EQ(stored.stop, 9000);

    host.events.clear();
    p.trail = true;
    p.evaluate(11000);
    p.evaluate(10500);
    // In events of kind 4 the second number follows the state: 0 on arming above, 1 on trailing
    // here, 2 on a trigger. The lower reading of 10500 adds no further event of that kind.
    EXPECT_EQ(host.kinds(), "4:1 5:0 5:0 ");
}

TEST_F(AccProtection, TriggerClosesExactlyTheProtectedScope) {
    struct scenario {
        int target;
        const char* ref;
        const char* call;
    };
    // A named account decides the scope, even when a target is set. An empty name or "all" in any
    // case means no single account; the target then decides, and target 0 stands for everything.
    const scenario cases[] = {
        {0, "", "CANCEL_AND_CLOSE(100)"},
        {0, "all", "CANCEL_AND_CLOSE(100)"},
        {0, "U1234567", "CANCEL_AND_CLOSE_ACCOUNT(U1234567,100)"},
        {3, "ALL", "CANCEL_AND_CLOSE_TARGET(3,100)"},
        {3, "U1234567", "CANCEL_AND_CLOSE_ACCOUNT(U1234567,100)"},
    };
    for (const scenario& s : cases) {
        SCOPED_TRACE(s.call);
        facade->calls.clear();
        zorbb_acc_protection p(facade, setup());
        p.target_id = s.target;
        p.ref_account = s.ref;
        // The third reading triggers. The fourth shows that the close is not requested again.
        for (double r : {10000.0, 8000.0, 8000.0, 8000.0}) p.evaluate(r);
        EXPECT_EQ(facade->calls, std::vector<std::string>{s.call});
    }
}

TEST_F(AccProtection, TheOperatorIsToldWhatWasActuallyDone) {
    zorbb_acc_protection p(facade, setup());
    p.master_account = "U1";
    for (double r : {10000.0, 8000.0, 8000.0}) p.evaluate(r);
    EXPECT_TRUE(
        host.has_line("Account protection triggered for <All accounts>: money=8000 <= stop=9000 (baseline=10000, "
                      "risk=10.00% = 1000). Cancelling all orders and closing all positions. Please check the "
                      "copier and your IBKR account."));
    EXPECT_TRUE(
        host.has_line("Account protection for <All accounts>: 2 order(s) cancelled, close orders=[SELL 100 AAPL]"));
    bool told = false;
    // Each user message overwrites told, so the last one must be the error that carries the count
    // from the facade.
    for (const auto& e : host.events)
        if (auto* m = std::any_cast<core::user_message>(&e.payload))
            told = m->error && m->text.find("2 order(s) cancelled") != std::string::npos;
    EXPECT_TRUE(told);
    // The three events must follow each other directly in this order.
    EXPECT_NE(host.kinds().find("4:2 19:0 5:0"), std::string::npos);

    // An empty answer must still be reported, as 0 orders and "none".
    facade->answer = {};
    zorbb_acc_protection q(facade, setup());
    q.ref_account = "U9";
    for (double r : {10000.0, 8000.0, 8000.0}) q.evaluate(r);
    EXPECT_TRUE(host.has_line("Account protection for <U9>: 0 order(s) cancelled, close orders=[none]"));

    // Without a facade the protection still reaches state 2, and the log has to say that nothing
    // was closed.
    zorbb_acc_protection orphan(nullptr, setup());
    for (double r : {10000.0, 8000.0, 8000.0}) EXPECT_GE(orphan.evaluate(r), 0);
    EXPECT_EQ(orphan.state, 2);
    EXPECT_TRUE(host.has_line("nothing was cancelled or closed - the IB connection is not available"));
}

TEST_F(AccProtection, InactiveOrInvalidPercentageOnlyRecordsTheMoney) {
    zorbb_acc_protection p(facade, setup());
    p.active = false;
    EXPECT_EQ(p.evaluate(10000), 0);
    EXPECT_EQ(p.baseline, 0);
    EXPECT_EQ(p.last_money, 10000);
    p.active = true;
    // At 100 percent the stop would be 0, so this percentage does not arm the protection.
    p.pct = 100;
    EXPECT_EQ(p.evaluate(12000), 0);
    EXPECT_EQ(p.baseline, 0);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(AccProtection, SettingChanges) {
    zorbb_acc_protection p(facade, setup());
    p.master_account = "U1";
    p.evaluate(10000);
    // Trailing is off, so 12000 leaves the baseline at 10000 and is kept as the last money.
    p.evaluate(12000);
    // The minus sign asks for the re-arm and 5 becomes the percentage: the stop is 12000 - 600 =
    // 11400.
    EXPECT_EQ(p.UpdatePct(-5), 1.0);  // re-arm at the last money
    EXPECT_EQ(p.baseline, 12000);
    EXPECT_EQ(p.stop, 11400);
    EXPECT_EQ(p.state, 0);
    // 100 and 0 are out of range: the answer is the current stop, and pct keeps its 5.
    EXPECT_EQ(p.UpdatePct(100), 11400);
    EXPECT_EQ(p.UpdatePct(0), 11400);
    EXPECT_EQ(p.pct, 5);

    // The answer is false for the percentage of 0, yet the trail setting is still applied.
    EXPECT_FALSE(p.UpdateProtection(true, 0, true));
    EXPECT_TRUE(p.trail);
    EXPECT_TRUE(p.UpdateProtection(true, 20, false));
    // 20 percent of the kept baseline 12000 is 2400, which gives 9600.
    EXPECT_EQ(p.stop, 9600);

    p.ref_account = "All";
    host.events.clear();
    p.set_ref_account(qv_mfc_str("all"));  // the same as "All": nothing changes
    EXPECT_EQ(p.baseline, 12000);
    p.set_ref_account(qv_mfc_str("U7"));
    // A baseline measured on one scope means nothing for another, so it is dropped and the next
    // positive reading arms anew.
    EXPECT_EQ(p.baseline, 0);
    EXPECT_EQ(p.ref_account.str(), "U7");
    // One event since the clear above, so setting "all" raised none.
    EXPECT_EQ(host.kinds(), "4:0 ");
}

TEST_F(AccProtection, AReloadResumesWatchingAtTheStoredStop) {
    {
        zorbb_acc_protection p(facade, setup());
        p.master_account = "U1";
        p.pct = 20;
        // The stop is 8000, and 7000 is above half the baseline, so two such readings trigger.
        for (double r : {10000.0, 7000.0, 7000.0}) p.evaluate(r);
        ASSERT_EQ(p.state, 2);
    }
    zorbb_acc_protection again(facade, setup());
    EXPECT_TRUE(again.LoadAccountProtectionDB(qv_mfc_str("U1")));
    // The triggered state is not resumed, but the baseline and stop are. Watching goes on at 8000
    // instead of arming anew at the fallen 7000.
    EXPECT_EQ(again.state, 0);
    EXPECT_EQ(again.baseline, 10000);
    EXPECT_EQ(again.stop, 8000);
    EXPECT_EQ(again.pct, 20);

    // Another master without a row keeps the settings and starts unarmed.
    EXPECT_FALSE(again.LoadAccountProtectionDB(qv_mfc_str("U2")));
    EXPECT_EQ(again.pct, 20);
    EXPECT_TRUE(again.active);
    // Keeping 10000 would measure the money of U2 against the stop of U1.
    EXPECT_EQ(again.baseline, 0);
    EXPECT_EQ(again.ref_account.str(), "All");
}
