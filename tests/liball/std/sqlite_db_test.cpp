/*
 * Exercises a SQLite connection wrapper against real files in a temporary folder and reads its log
 * back as evidence. The first tests follow the automatic close: calls count as uses, reaching the
 * limit closes the file, and a later call opens it again, while a transaction, a live statement or
 * an in-memory database holds the close back. The rest cover the list of open databases, the
 * rising user version, recorded errors, the masking of values in the log, and copying, attaching,
 * moving and deleting the file.
 */
#include <gtest/gtest.h>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"
#include "tests/liball/std/sqlite_fixture.h"

using qv_sqlite::db;

namespace {

struct SqliteDb : ::testing::Test, vlx_test::sqlite_fixture {};

TEST_F(SqliteDb, UseCountClosesAfterTwentyTwoUsesAndReopensOnDemand) {
    auto d = open("a.db");
    ASSERT_TRUE(d->is_open());
    EXPECT_EQ(d->get_file_name(), "a.db");
    ASSERT_EQ(d->execute("CREATE TABLE t(x)"), 0);
    // The schema-version read at open was the first use; the table creation the second.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(d->execute("INSERT INTO t VALUES(1)"), 0);
    // Uses so far are 1 at open, 1 for the table and 19 inserts, 21 in all, one short of the
    // limit.
    EXPECT_TRUE(d->is_open());
    EXPECT_EQ(d->execute("INSERT INTO t VALUES(1)"), 0);  // the 21st execute
    EXPECT_FALSE(d->is_open());
    EXPECT_EQ(d->get_use_count(), 0);
    // The count query reopens the closed file by itself. The 19 + 1 inserts give 20 rows.
    EXPECT_EQ(d->select_single_str("SELECT count(*) FROM t", false), "20");
    EXPECT_TRUE(d->is_open());
    const auto text = log_text();
    EXPECT_NE(text.find("--- database [" + file("a.db") + "] closed"), std::string::npos);
    size_t opened = 0;
    // The ++pos steps past the start of the last hit; without it find would return the same place
    // again and the loop would not end. The two hits are the first open and the reopening by the
    // count query.
    for (size_t pos = 0; (pos = text.find("+++ database [", pos)) != std::string::npos; ++pos) ++opened;
    EXPECT_EQ(opened, 2u);
}

TEST_F(SqliteDb, CloseLimitsZeroNeverAndForced) {
    auto d = open("b.db");
    // A limit of 0 closes the file after a single execute.
    d->auto_close_limit = 0;
    EXPECT_EQ(d->execute("CREATE TABLE t(x)"), 0);
    EXPECT_FALSE(d->is_open());
    d->auto_close_limit = -1;
    // Fifty inserts are well past the 22 uses that close a connection with the default limit, so a
    // file still open shows that -1 switches the automatic close off.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(d->execute("INSERT INTO t VALUES(1)"), 0);
    EXPECT_TRUE(d->is_open());
    // The second argument asks for a close after this call and works even with the limit at -1.
    EXPECT_EQ(d->execute("INSERT INTO t VALUES(1)", true), 0);
    EXPECT_FALSE(d->is_open());

    db mem(gtstring<char>("#MEM#"), 10000, 20000, 4096, 0, log);
    EXPECT_TRUE(mem.is_in_memory());
    // SQLite does not use WAL for in-memory databases, so a true result here does not mean that
    // the mode is in force.
    EXPECT_TRUE(mem.pragma_journal_mode("WAL"));
    EXPECT_EQ(mem.execute("CREATE TABLE t(x)", true), 0);
    EXPECT_TRUE(mem.is_open());  // an in-memory database would lose everything on close
    EXPECT_EQ(mem.get_use_count(), 0);
}

TEST_F(SqliteDb, NoAutomaticCloseInsideATransactionOrUnderALiveStatement) {
    auto d = open("c.db");
    d->auto_close_limit = 0;
    ASSERT_EQ(d->execute("CREATE TABLE t(x)"), 0);
    ASSERT_EQ(d->beginTransaction(), 0);
    // The limit of 0 and the forced close both ask for a close here, but the open transaction
    // wins. Closing now would roll the insert back.
    EXPECT_EQ(d->execute("INSERT INTO t VALUES(1)", true), 0);
    EXPECT_TRUE(d->is_open());
    ASSERT_EQ(d->commitTransaction(), 0);
    EXPECT_EQ(d->get_transaction_depth(), 0);
    // The row is still there after the commit, although the limit of 0 lets the file close again
    // once the depth is 0.
    EXPECT_EQ(d->select_single_str("SELECT count(*) FROM t", false), "1");

    auto st = d->select("SELECT x FROM t");
    // Code 100 is SQLite's "row ready". The statement now stands on a row, which a close would
    // take away from it.
    ASSERT_EQ(st->step(), 100);
    EXPECT_EQ(d->execute("INSERT INTO t VALUES(2)", true), 0);
    EXPECT_TRUE(d->is_open());
    EXPECT_EQ(st->int32(0), 1);
    // Dropping the pointer gives up the statement, so the next execute can close the file under
    // the limit of 0 without being forced.
    st.reset();
    EXPECT_EQ(d->execute("INSERT INTO t VALUES(3)"), 0);
    EXPECT_FALSE(d->is_open());
}

TEST_F(SqliteDb, OpenRulesAndTheListOfOpenDatabases) {
    // The count covers the whole process, so the test compares with the starting value instead of
    // with fixed numbers.
    const unsigned before = qv_sqlite::open_database_count();
    auto a = open("same.db");
    auto b = open("same.db");
    EXPECT_EQ(qv_sqlite::open_database_count(), before + 2);
    // Two connections to one path are two entries, joined by ", ".
    EXPECT_NE(qv_sqlite::open_database_names().str().find(file("same.db") + ", " + file("same.db")), std::string::npos);
    // The path already open answers the previous result without reopening or listing it again.
    EXPECT_EQ(a->open(gtstring<char>(file("same.db"))), 0);
    EXPECT_EQ(a->open(gtstring<char>("")), 0);
    EXPECT_EQ(qv_sqlite::open_database_count(), before + 2);
    // Destroying a connection and closing it explicitly both take its entry off the list.
    a.reset();
    b->close();
    EXPECT_EQ(qv_sqlite::open_database_count(), before);

    // SQLite creates a missing file but not a missing folder, so this open fails. The object still
    // exists, stays off the list and keeps the error.
    auto bad = open("missing-folder/x.db");
    EXPECT_FALSE(bad->is_open());
    EXPECT_NE(bad->last_result_code(), 0);
    EXPECT_EQ(qv_sqlite::open_database_count(), before);
    EXPECT_EQ(bad->execute("SELECT 1"), -1);
    EXPECT_EQ(bad->last_error_text(), "no database");
    // Code 14 is SQLITE_CANTOPEN. The message and the sql part are empty in this line because no
    // statement was involved.
    EXPECT_NE(log_text().find("error db=" + file("missing-folder/x.db") + " ,fn=open code=14:  sql="),
              std::string::npos);
}

TEST_F(SqliteDb, UserVersionOnlyRises) {
    {
        auto d = open("v.db");
        EXPECT_EQ(d->read_user_version(), 0);
        EXPECT_TRUE(d->update_user_version(3));
        // An equal version is refused just like a lower one, so true means that the stored number
        // really rose.
        EXPECT_FALSE(d->update_user_version(3));
        EXPECT_FALSE(d->update_user_version(2));
        d->close();
        // Reading after the close goes back to the file, which shows that 3 was stored there and
        // not just remembered.
        EXPECT_EQ(d->read_user_version(), 3);
    }
    auto again = open("v.db");
    EXPECT_EQ(again->user_version(), 3);
}

TEST_F(SqliteDb, ErrorsAreRecordedWithOrWithoutALog) {
    db quiet(gtstring<char>(file("q.db")));
    EXPECT_EQ(quiet.execute("SELEC 1"), 1);
    EXPECT_NE(quiet.last_error_text().str().find("syntax error"), std::string::npos);
    // Without a log, set_error still stores the code and hands it back, even for 101, SQLite's
    // "done".
    EXPECT_EQ(quiet.set_error("f", 101, gtstring<char>("#"), gtstring<char>(""), true), 101);
    EXPECT_EQ(quiet.last_result_code(), 101);

    auto d = open("e.db");
    EXPECT_EQ(d->set_error("probe", 100, gtstring<char>("row"), gtstring<char>(""), true), 100);
    // The failing statement is logged with its literal masked, so the table name can be checked
    // below while the value must be absent.
    EXPECT_EQ(d->execute("INSERT INTO nowhere VALUES('secret-token')"), 1);
    const auto text = log_text();
    EXPECT_EQ(text.find("probe"), std::string::npos);  // row and done codes are never logged
    EXPECT_NE(text.find("error db=" + file("e.db") + " ,fn=execute_final code=1: no such table: nowhere sql="),
              std::string::npos);
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
}

TEST_F(SqliteDb, BoundExecutionLogsTheStatementNeverItsValues) {
    auto d = open("log.db");
    ASSERT_EQ(d->execute("CREATE TABLE k(name TEXT, token TEXT)"), 0);
    ASSERT_EQ(d->execute_bound("INSERT INTO k VALUES(?, ?)", {"alice", "tok-3141"}), 0);
    // One value for two parameters gives 25, SQLITE_RANGE. The refused value must stay out of the
    // log as well, hence "only-one" in the list below.
    EXPECT_EQ(d->execute_bound("INSERT INTO k VALUES(?, ?)", {"only-one"}), 25);
    // Here the values stand in the SQL text itself, so the log depends on masking: each quoted
    // literal becomes '?'.
    EXPECT_EQ(d->execute("UPDATE k SET token='tok-2718' WHERE name='alice'"), 0);
    gtstring<char> out;
    ASSERT_TRUE(d->select_single_str_bound("SELECT token FROM k WHERE name=?", {"alice"}, out));
    EXPECT_EQ(out, "tok-2718");
    const auto text = log_text();
    EXPECT_NE(text.find("(db::execute),sql=INSERT INTO k VALUES(?, ?)"), std::string::npos);
    EXPECT_NE(text.find("(db::execute),sql=UPDATE k SET token='?' WHERE name='?'"), std::string::npos);
    for (const char* secret : {"tok-3141", "tok-2718", "alice", "only-one"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(SqliteLogText, LiteralsAreMasked) {
    // Quoted literals are replaced as a whole: the doubled quote in 'it''s' does not end the text,
    // and an unclosed literal is masked to the end and closed. Bare numbers and double-quoted
    // names stay readable.
    const struct {
        const char* sql;
        const char* logged;
    } cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"x='a' AND y='it''s'", "x='?' AND y='?'"},
        {"v=X'00ff', w=\"col\"", "v=X'?', w=\"col\""},
        {"broken='never closed", "broken='?'"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_sqlite::sql_for_log(gtstring<char>(c.sql)), c.logged) << c.sql;
}

TEST_F(SqliteDb, BackupSavesAndLoadsAndAttachBindsTheFileName) {
    auto d = open("src.db");
    ASSERT_EQ(d->execute("CREATE TABLE t(x); INSERT INTO t VALUES(42)"), 0);
    // The apostrophe in the file name would end a quoted SQL literal early, so the attach below
    // works only if the name is passed as a value.
    ASSERT_EQ(d->backup(gtstring<char>(file("it's copy.db")), nullptr, false), 0);

    db mem(gtstring<char>(""), 10000, 20000, 4096, 0, log);
    ASSERT_EQ(mem.open_memory(gtstring<char>(file("it's copy.db")), 0), 0);
    EXPECT_EQ(mem.select_single_str("SELECT x FROM t", false), "42");

    EXPECT_EQ(d->attach(gtstring<char>(file("it's copy.db"))), 0);
    EXPECT_EQ(d->select_single_str("SELECT x FROM attached.t", false), "42");
    // Plain SQLite would create a missing file on ATTACH; here the call answers 2 and records its
    // own error text.
    EXPECT_EQ(d->attach(gtstring<char>(file("none.db"))), 2);
    EXPECT_EQ(d->last_error_text(), "no source database");
}

TEST_F(SqliteDb, ClearDeletesTheFileAndMoveRenamesIt) {
    auto d = open("m.db");
    ASSERT_EQ(d->execute("CREATE TABLE t(x)"), 0);
    ASSERT_TRUE(d->move_database(gtstring<char>(file("n.db"))));
    EXPECT_TRUE(std::filesystem::exists(file("n.db")));
    EXPECT_FALSE(std::filesystem::exists(file("m.db")));
    // The connection follows the file to its new name: the table is still found, and clear deletes
    // n.db.
    EXPECT_EQ(d->execute("INSERT INTO t VALUES(1)"), 0);
    EXPECT_TRUE(d->clear());
    EXPECT_FALSE(std::filesystem::exists(file("n.db")));
}

}  // namespace
