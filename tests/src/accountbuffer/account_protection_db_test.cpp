/*
 * Stores account protections in an SQLite file, loads them back, and checks the columns with plain
 * SQL. One path runs through account_protection_db directly. The other runs through the
 * protection's own LoadAccountProtectionDB and SaveAccountProtectionDB, and both meet in
 * account_protection.db inside the fixture's temporary directory. Rows are keyed by the master
 * account, so a test names the master before it saves or loads. A protection can also write its
 * row when it is destroyed, which is why the lifetimes of the objects matter here.
 */
#include "src/accountbuffer/account_protection_db.h"

#include <functional>
#include <memory>

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "tests/src/accountbuffer/protection_fixture.h"
#include "tests/support/sqlite_value.h"

namespace {

// A stored value as text: "<none>" when there is no row, "NULL" for NULL.
std::string cell(const std::string& file, const std::string& query) {
    return vlx_test::db_text(file, query, "<none>", "NULL");
}

}  // namespace

using AccountProtectionDb = ProtectionTest;

TEST_F(AccountProtectionDb, FirstStoreInsertsLaterStoresUpdate) {
    // The raw SQL checks and the db object must name the same file: the db object gets the
    // directory, the checks the full path.
    const std::string file = (tmp / "account_protection.db").string();
    {
        zorbb_acc_protection p(facade, setup());
        p.master_account = "U1234567";
        p.pct = 5;
        p.baseline = 10000;
        account_protection_db db(nullptr, gtstring<char>(tmp.str()));
        ASSERT_TRUE(db.save_zorbb_acc_protection(&p));
        // The test never sets stop: 5 percent of 10000 is 500, so the threshold is 10000 - 500 =
        // 9500. The ".0" shows that SQLite holds it as a real number.
        EXPECT_EQ(cell(file, "SELECT threshold FROM account_protection"), "9500.0");  // computed before writing
        p.pct = 7;
        p.trail = true;
        p.state = 2;
        p.ref_account = "U7";
        ASSERT_TRUE(db.save_zorbb_acc_protection(&p));
        ASSERT_TRUE(db.save_zorbb_acc_protection(&p));  // unchanged values still count as a store
    }
    // Three saves for one account leave one row, so the later ones found the first row by its
    // account.
    EXPECT_EQ(cell(file, "SELECT COUNT(*) FROM account_protection"), "1");
    // In SQLite, joining with || gives NULL as soon as one part is NULL, so this also proves that
    // all four columns are filled. The extras column carries ref_account.
    EXPECT_EQ(cell(file, "SELECT pct||','||trail||','||state||','||extras FROM account_protection"), "7.0,1,2,U7");
    EXPECT_EQ(cell(file, "SELECT extrad FROM account_protection"), "NULL");

    zorbb_acc_protection loaded(facade, setup());
    // The master account is the key of the lookup and has to be set before the load.
    loaded.master_account = "U1234567";
    account_protection_db db(nullptr, gtstring<char>(tmp.str()));
    ASSERT_TRUE(db.load_zorbb_acc_protection(&loaded));
    EXPECT_EQ(loaded.pct, 7);
    EXPECT_EQ(loaded.baseline, 10000);
    EXPECT_TRUE(loaded.trail);
    EXPECT_EQ(loaded.state, 2);
    EXPECT_EQ(loaded.ref_account.str(), "U7");
}

// Without a master account there is no key to store under, so the save answers false, as it does
// for a null pointer.
TEST_F(AccountProtectionDb, EmptyMasterIsNeverStoredButTheTableExists) {
    zorbb_acc_protection p(facade, setup());
    account_protection_db db(nullptr, gtstring<char>(tmp.str()));
    EXPECT_FALSE(db.save_zorbb_acc_protection(&p));
    EXPECT_FALSE(db.save_zorbb_acc_protection(nullptr));
    EXPECT_FALSE(db.load_zorbb_acc_protection(nullptr));
    const std::string file = (tmp / "account_protection.db").string();
    // COUNT(*) can give 0 only if the table exists, so opening the database created it although
    // both saves were refused.
    EXPECT_EQ(cell(file, "SELECT COUNT(*) FROM account_protection"), "0");
}

TEST_F(AccountProtectionDb, AccountIdsAreBoundNotSpliced) {
    // An id with a quote selects and writes its own row only.
    zorbb_acc_protection a(facade, setup()), b(facade, setup());
    // Pasted between quotes, this id would read account='U1' OR '1'='1', which is true for every
    // row.
    a.master_account = "U1' OR '1'='1";
    b.master_account = "U2";
    b.pct = 3;
    account_protection_db db(nullptr, gtstring<char>(tmp.str()));
    ASSERT_TRUE(db.save_zorbb_acc_protection(&b));
    // The table holds just U2 at this point. A condition true for every row would find it and load
    // its pct of 3; instead a keeps its initial 10.
    EXPECT_FALSE(db.load_zorbb_acc_protection(&a));
    EXPECT_EQ(a.pct, 10);
    a.pct = 1;
    ASSERT_TRUE(db.save_zorbb_acc_protection(&a));
    // The save of a wrote pct 1. U2 still has its 3, so the write did not reach the other row.
    EXPECT_EQ(cell((tmp / "account_protection.db").string(), "SELECT pct FROM account_protection WHERE account='U2'"),
              "3.0");
}

TEST_F(AccountProtectionDb, DisableAllSwitchesEveryRowOffAndKeepsTheRest) {
    const std::string file = (tmp / "account_protection.db").string();
    account_protection_db db(nullptr, gtstring<char>(tmp.str()));
    // The rows go in by SQL, so they hold exact values that no protection has recomputed. Execute
    // answers 0 on success.
    ASSERT_EQ(
        db.execute(gtstring<char>("INSERT INTO account_protection (account,pct,offset,threshold,trail,active,"
                                  "state,extras) VALUES ('U1',5,1000,950,1,1,2,''),('U2',8,2000,1840,0,1,0,'U2')")),
        0);
    ASSERT_TRUE(db.disable_all());
    EXPECT_EQ(cell(file, "SELECT SUM(active) FROM account_protection"), "0");
    // Switching off touches the active column and leaves the stored figures in place.
    EXPECT_EQ(cell(file, "SELECT offset FROM account_protection WHERE account='U1'"), "1000.0");

    zorbb_acc_protection p(facade, setup());
    EXPECT_TRUE(p.LoadAccountProtectionDB(qv_mfc_str("U1")));
    EXPECT_FALSE(p.active);
    // The row still has offset 1000, threshold 950 and state 2, but a switched-off protection
    // loads unarmed, with all three at 0.
    EXPECT_EQ(p.baseline, 0);
    EXPECT_EQ(p.stop, 0);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.ref_account.str(), "All");  // an empty extras column
}

TEST_F(AccountProtectionDb, AFailedStoreIsReportedAsAFailure) {
    account_protection_db db(nullptr, gtstring<char>(tmp.str()));
    // RAISE(IGNORE) drops the insert without raising an SQL error. The statement succeeds with no
    // row written, so success of the statement alone cannot count as a store.
    ASSERT_EQ(db.execute(gtstring<char>("CREATE TRIGGER refuse BEFORE INSERT ON account_protection BEGIN "
                                        "SELECT RAISE(IGNORE); END")),
              0);
    zorbb_acc_protection p(facade, setup());
    p.master_account = "U1";
    EXPECT_FALSE(db.save_zorbb_acc_protection(&p));
}

// Two protections of one master account, as the login's own and a target's: the target's trails its baseline from
// 100000 to 120000 and stores it. The login's, loaded before, writes its row at its end only when it changed since
// its load; unchanged it leaves the target's row, so a restart resumes at the trailed stop.
TEST_F(AccountProtectionDb, AProtectionStoresItsRowAtItsEndOnlyWhenItChangedSinceItWasLoadedOrStored) {
    struct test_case {
        const char* name;
        bool before_target;  // the change comes before the target's protection trails, else after
        std::function<void(zorbb_acc_protection&)> change;  // what the login's protection does after its load
        const char* row;                                    // active,offset,threshold,trail afterwards
    };
    // Storing before the target trails leaves the login's protection with nothing new to write, so
    // 120000 survives. Switching trail off without storing leaves a difference, and the end then
    // writes the whole row, putting 100000 and 90000 back over the target's figures.
    const test_case cases[] = {
        {"unchanged", false, [](zorbb_acc_protection&) {}, "1,120000.0,108000.0,1"},
        {"a reading of nothing", false, [](zorbb_acc_protection& p) { p.evaluate(0); }, "1,120000.0,108000.0,1"},
        {"stored, unchanged since", true, [](zorbb_acc_protection& p) { EXPECT_TRUE(p.SaveAccountProtectionDB()); },
         "1,120000.0,108000.0,1"},
        {"trail switched off, not stored", false, [](zorbb_acc_protection& p) { p.trail = false; },
         "1,100000.0,90000.0,0"},
    };
    const std::string file = (tmp / "account_protection.db").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // All cases share one file and one account, so this save puts the row back to its
            // starting values before the next case.
            zorbb_acc_protection first(facade, setup());
            first.master_account = "U1";
            first.active = true;
            first.pct = 10;
            first.trail = true;
            first.baseline = 100000;
            first.stop = 90000;
            ASSERT_TRUE(first.SaveAccountProtectionDB());
        }
        // Held by pointer so that reset() below can end it at a chosen moment, after the target
        // has stored its row.
        auto login = std::make_unique<zorbb_acc_protection>(nullptr, setup());
        login->LoadAccountProtectionDB(qv_mfc_str("U1"));
        if (c.before_target) c.change(*login);
        {
            zorbb_acc_protection target(facade, setup());
            target.target_id = 1;
            target.LoadAccountProtectionDB(qv_mfc_str("U1"));
            // 120000 is above the baseline and trail is on, so the answer is 1 and the stop moves
            // to 120000 - 12000 = 108000.
            EXPECT_EQ(target.evaluate(120000), 1);
        }
        if (!c.before_target) c.change(*login);
        login.reset();
        EXPECT_EQ(cell(file,
                       "SELECT active||','||offset||','||threshold||','||trail FROM account_protection WHERE "
                       "account='U1'"),
                  c.row);
    }
}
