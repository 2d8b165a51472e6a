/*
 * Runs the whole data cleanup on a temporary folder and checks what is left on disk, in the
 * databases and in the log. Each test lays out files with touch or rows with sql, calls run, then
 * reads back through the file system, db_number and the lines recorded by the view. One run
 * handles quarantine folders, leftover files, order and record databases and the size budget, so a
 * test searches the lines for the one it is about. Row ages are counted back from the wall clock,
 * as run is given no time of its own.
 */
#include "src/core/data_cleanup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/core/core_events.h"
#include "tests/src/core/view_host.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using vlx_test::view_host;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
constexpr long long day_ms = 86400000LL;

// Runs statements on a database file with plain SQLite, outside the code under test.
void sql(const fs::path& file, const std::string& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &err);
    // The text is copied before SQLite's buffer is freed, and the database is closed before the
    // last assertion, which returns from here on failure and would otherwise leave it open.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Parent folders are made on the way, so one call lays out a nested path.
void touch(const fs::path& p, size_t bytes = 10) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
}

// Rows in fills belong to an order through uid, and meta holds the uid_ceiling without which no
// order is deleted. Tests about a missing table write their own CREATE statements instead.
const char* orders_schema =
    "CREATE TABLE orders(uid INTEGER PRIMARY KEY, target_id INTEGER, source_id INTEGER, ticket INTEGER, posid "
    "INTEGER, parent_uid INTEGER, conid INTEGER, action TEXT, filled REAL, status TEXT, created_ms INTEGER, "
    "updated_ms INTEGER);"
    "CREATE TABLE fills(exec_id TEXT PRIMARY KEY, uid INTEGER, shares REAL, price REAL, ms INTEGER);"
    "CREATE TABLE meta(k TEXT PRIMARY KEY, v INTEGER);";

struct DataCleanup : ::testing::Test {
    void SetUp() override {
        core::set_host(&view);
        fs::create_directories(data);
    }
    void TearDown() override { core::set_host(nullptr); }
    // The defaults keep 30 days and leave ample budget, so a test names only the value it is
    // about.
    core::data_cleanup::result run(int keep_days = 30, int budget_mb = 1000) {
        return core::data_cleanup::run(tmp.str(), data.string(), keep_days, budget_mb);
    }
    // Declared before data, which is built from it; members are initialised in the order of
    // declaration.
    vlx_test::temp_dir tmp;
    fs::path data = tmp / "data";
    view_host view;
};

TEST_F(DataCleanup, BudgetIsRoundedToHundredsAndOnlyReported) {
    // The budget goes to the nearest hundred, halves up, and never below 100: 149 gives 100, 150
    // gives 200, 0 gives 100.
    const std::pair<int, long long> cases[] = {{0, 100},     {99, 100},    {149, 100},  {150, 200},
                                               {1000, 1000}, {1049, 1000}, {1050, 1100}};
    for (auto [given, want] : cases) {
        auto r = run(30, given);
        EXPECT_TRUE(r.ran);
        EXPECT_EQ(r.limit_bytes, want * 1048576) << given;
        EXPECT_FALSE(r.over_limit);
    }
    // A sparse file puts the folder over the budget without writing 150 MB.
    touch(data / "big.bin", 1);
    fs::resize_file(data / "big.bin", 150ull * 1048576);
    // Drops the lines of the seven runs above, which could be found in place of the one this run
    // writes.
    view.lines.clear();
    auto r = run(30, 100);
    EXPECT_TRUE(r.over_limit);
    // Being over the limit costs no file: big.bin stays, and last() still holds the result after
    // run has returned.
    EXPECT_TRUE(fs::exists(data / "big.bin"));
    EXPECT_TRUE(core::data_cleanup::last().over_limit);
    auto* line = view.find("[CLEANUP] data folder ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, 2);
    EXPECT_NE(line->text.find("limit 100 MB - STILL OVER THE LIMIT: nothing else may be deleted automatically; raise "
                              "the limit in the settings or move old data away"),
              std::string::npos);
}

TEST_F(DataCleanup, QuarantineFoldersAndLeftoverFiles) {
    // Quarantine folders go when they lie directly in the temporary root or in data and their name
    // starts with _quarantine, in either case. A plain file of such a name, a folder with the word
    // in the middle and one nested in reports all stay.
    touch(tmp / "_Quarantine_2024" / "a.txt", 2048);
    touch(data / "_quarantine_x" / "sub" / "b.txt");
    touch(data / "_Quarantine_file");
    touch(tmp / "old_quarantine_x" / "c.txt");
    touch(data / "reports" / "_quarantine_y" / "d.txt");
    touch(data / "config.json.bak", 1024);
    touch(data / "reports" / "order_trace_1.html");
    touch(data / "order_trace_2.html");
    touch(data / "test_hooks" / "x.done");
    // The name ends in .db, so the .tmp in the middle does not make it a leftover.
    touch(data / "orders.db.tmp.db");
    run();
    EXPECT_FALSE(fs::exists(tmp / "_Quarantine_2024"));
    EXPECT_FALSE(fs::exists(data / "_quarantine_x"));
    EXPECT_TRUE(fs::exists(data / "_Quarantine_file"));
    EXPECT_TRUE(fs::exists(tmp / "old_quarantine_x"));
    EXPECT_TRUE(fs::exists(data / "reports" / "_quarantine_y"));
    EXPECT_FALSE(fs::exists(data / "config.json.bak"));
    EXPECT_FALSE(fs::exists(data / "reports" / "order_trace_1.html"));
    EXPECT_TRUE(fs::exists(data / "order_trace_2.html"));
    EXPECT_FALSE(fs::exists(data / "test_hooks" / "x.done"));
    EXPECT_TRUE(fs::exists(data / "orders.db.tmp.db"));
    auto* folder = view.find("_Quarantine_2024 deleted (2.0 KB)");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->level, 3);
    // These are config.json.bak, order_trace_1.html and x.done; files inside the quarantine
    // folders are not part of this count.
    EXPECT_TRUE(view.find("[CLEANUP] 3 leftover file(s) deleted, "));
}

TEST_F(DataCleanup, OnlyAQuarantineFolderStillReportsWhatWasFreed) {
    touch(data / "_quarantine_1" / "a", 1024);
    run();
    // No single file was deleted, yet the 1024 bytes of the folder count as freed. The line about
    // no leftovers comes only from the second run, which finds neither files nor folders.
    EXPECT_TRUE(view.find("[CLEANUP] 0 leftover file(s) deleted, 1.0 KB freed"));
    view.lines.clear();
    run();
    EXPECT_TRUE(view.find("[CLEANUP] no leftover files"));
}

// One finished, flat position per stale uid: a cancelled copy that was never filled, with one fill row of 0 shares.
std::string stale_rows(long long first_uid, int n, long long old_ms) {
    // One transaction around all the inserts spares SQLite a commit for each row.
    std::string s = "BEGIN;";
    for (int i = 0; i < n; ++i) {
        const std::string uid = std::to_string(first_uid + i);
        // The uid doubles as the ticket and posid is 0, so no two of these rows share a position
        // and each is judged alone.
        s += "INSERT INTO orders VALUES(" + uid + ",1,7," + uid + ",0,0,265598,'BUY',0,'Cancelled'," +
             std::to_string(old_ms) + "," + std::to_string(old_ms) + ");";
        s += "INSERT INTO fills VALUES('e" + uid + "'," + uid + ",0,1.0," + std::to_string(old_ms) + ");";
    }
    return s + "COMMIT;";
}

TEST_F(DataCleanup, StaleOrdersGoInChunksInOneTransaction) {
    const fs::path db = data / "orders.db";
    // Uids from here on do not fit in 32 bits, so a uid narrowed on the way would miss its row.
    const long long base = 1LL << 32;  // installation 1
    // Ten days past the default retention of 30.
    const long long old_ms = now_ms() - 40 * day_ms;
    sql(db, orders_schema);
    sql(db, "INSERT INTO meta VALUES('install_id',1),('uid_ceiling'," + std::to_string(base + 100000) + ");");
    sql(db, stale_rows(base + 1, 1234, old_ms));
    // An open position (bought, not sold) and a row above the ceiling stay.
    sql(db, "INSERT INTO orders VALUES(" + std::to_string(base + 5000) +
                ",1,7,99,99,0,1,'BUY',10,'Filled',1,1);"
                "INSERT INTO fills VALUES('open'," +
                std::to_string(base + 5000) +
                ",10,1.0,1);"
                "INSERT INTO orders VALUES(" +
                std::to_string(base + 100001) + ",1,7,98,0,0,1,'BUY',0,'Cancelled',1,1);");
    run();
    // The two rows added last remain, and with them the one fill of the open position.
    EXPECT_EQ(vlx_test::db_number(db, "SELECT COUNT(*) FROM orders"), 2);
    EXPECT_EQ(vlx_test::db_number(db, "SELECT COUNT(*) FROM fills"), 1);
    auto* line = view.find(
        "[CLEANUP] orders.db: table orders 1234 row(s) of finished flat positions older than 30 "
        "day(s) deleted, table fills 1234 row(s) with them, 2 order row(s) left - ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, 3);
}

TEST_F(DataCleanup, AFailedDeleteRollsBackEveryChunk) {
    const fs::path db = data / "orders.db";
    const long long old_ms = now_ms() - 40 * day_ms;
    sql(db, orders_schema);
    sql(db, "INSERT INTO meta VALUES('uid_ceiling',100000);");
    sql(db, stale_rows(1, 1234, old_ms));
    // The third chunk's delete of orders fails after two chunks were deleted.
    sql(db,
        "CREATE TRIGGER refuse BEFORE DELETE ON orders WHEN OLD.uid = 1100 BEGIN SELECT RAISE(ABORT, 'kept'); "
        "END;");
    run();
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so rows of
    // the earlier chunks come back only through a rollback of the whole transaction. The full
    // count in both tables shows that it happened.
    EXPECT_EQ(vlx_test::db_number(db, "SELECT COUNT(*) FROM orders"), 1234);
    EXPECT_EQ(vlx_test::db_number(db, "SELECT COUNT(*) FROM fills"), 1234);
    auto* line = view.find("[CLEANUP] orders.db: the delete failed and was rolled back - nothing changed");
    ASSERT_TRUE(line);
    // The failure is logged at level 1, where a completed delete is logged at level 3.
    EXPECT_EQ(line->level, 1);
}

TEST_F(DataCleanup, OrdersWithoutACeilingAreAllKept) {
    const fs::path db = data / "orders.db";
    sql(db,
        "CREATE TABLE orders(uid INTEGER PRIMARY KEY, target_id INTEGER, source_id INTEGER, ticket INTEGER, "
        "posid INTEGER, parent_uid INTEGER, conid INTEGER, action TEXT, filled REAL, status TEXT, created_ms "
        "INTEGER, updated_ms INTEGER);"
        "INSERT INTO orders VALUES(5,1,7,5,0,0,1,'BUY',0,'Cancelled',1,1);");
    // 7 is raised to the minimum of 8, as the log line shows. With no meta table there is no
    // ceiling, so even a cancelled, unfilled row dated 1 ms after the epoch is kept.
    run(7);
    EXPECT_EQ(vlx_test::db_number(db, "SELECT COUNT(*) FROM orders"), 1);
    EXPECT_TRUE(
        view.find("[CLEANUP] orders.db: nothing to delete - 1 row(s), none of them in a finished flat "
                  "position older than 8 day(s) (no uid ceiling stored - every row kept)"));
}

TEST_F(DataCleanup, OrdersWithoutAFillsTableArePruned) {
    const fs::path db = data / "orders.db";
    sql(db,
        "CREATE TABLE orders(uid INTEGER PRIMARY KEY, target_id INTEGER, source_id INTEGER, ticket INTEGER, "
        "posid INTEGER, parent_uid INTEGER, conid INTEGER, action TEXT, filled REAL, status TEXT, created_ms "
        "INTEGER, updated_ms INTEGER); CREATE TABLE meta(k TEXT PRIMARY KEY, v INTEGER);"
        "INSERT INTO meta VALUES('uid_ceiling',100);"
        "INSERT INTO orders VALUES(5,1,7,5,0,0,1,'BUY',0,'Cancelled',1,1);");
    // Uid 5 lies under the ceiling of 100, so the row may go, and the missing fills table must not
    // make its delete fail.
    run();
    EXPECT_EQ(vlx_test::db_number(db, "SELECT COUNT(*) FROM orders"), 0);
}

TEST_F(DataCleanup, RecordDatabasesLoseRowsOlderThanTheRetention) {
    const long long now = now_ms();
    // 9 and 7 days lie on either side of the 8-day minimum used by the first run.
    const std::string old_ms = std::to_string(now - 9 * day_ms), fresh_ms = std::to_string(now - 7 * day_ms);
    const fs::path ignored = data / "ignored.db", rejected = data / "rejected.db";
    // last_ms decides the age, and first_ms takes its place when it is NULL. Ticket 1 is old;
    // ticket 2 falls back to an old first_ms; both go. Ticket 3 has no time at all and is kept;
    // ticket 4 began 9 days ago but was last seen 7 days ago and is kept too.
    sql(ignored,
        "CREATE TABLE ignored(source_id, ticket, source, symbol, reason, target_id, first_ms, last_ms, hits, "
        "detail, PRIMARY KEY(source_id, ticket));"
        "INSERT INTO ignored VALUES(1,1,'s','x','r',1," +
            old_ms + "," + old_ms +
            ",1,'');"
            "INSERT INTO ignored VALUES(1,2,'s','x','r',1," +
            old_ms +
            ",NULL,1,'');"
            "INSERT INTO ignored VALUES(1,3,'s','x','r',1,NULL,NULL,1,'');"
            "INSERT INTO ignored VALUES(1,4,'s','x','r',1," +
            old_ms + "," + fresh_ms + ",1,'');");
    // The only row is 7 days old, so this database gets the line that nothing is older.
    sql(rejected,
        "CREATE TABLE rejected(target_id, uid, source_id, source, ticket, role, symbol, code, message, "
        "first_ms, last_ms, hits, PRIMARY KEY(target_id, uid));"
        "INSERT INTO rejected VALUES(1,1,1,'s',1,'r','x',201,'m'," +
            fresh_ms + "," + fresh_ms + ",1);");
    run(0);  // counts as 8 days
    EXPECT_EQ(vlx_test::db_number(ignored, "SELECT COUNT(*) FROM ignored"), 2);
    EXPECT_EQ(vlx_test::db_number(ignored, "SELECT COUNT(*) FROM ignored WHERE ticket IN (3,4)"), 2);
    EXPECT_TRUE(view.find("[CLEANUP] ignored.db: table ignored 2 row(s) older than 8 day(s) deleted - "));
    EXPECT_TRUE(view.find("[CLEANUP] rejected.db: nothing older than 8 day(s)"));
    view.lines.clear();
    sql(ignored, "INSERT INTO ignored VALUES(1,5,'s','x','r',1," + old_ms + "," + old_ms + ",1,'');");
    // With 10 days the new row, 9 days old, is still within the retention, so 8 is a floor and not
    // a fixed value: tickets 3, 4 and 5 remain.
    run(10);
    EXPECT_EQ(vlx_test::db_number(ignored, "SELECT COUNT(*) FROM ignored"), 3);
}

TEST_F(DataCleanup, UsageIsMeasuredAtMostOnceAMinute) {
    touch(data / "a.bin", 4096);
    run();
    auto first = core::data_cleanup::current_usage();
    // The path shows that the figure is for this test's folder and not one kept from an earlier
    // test.
    EXPECT_EQ(first.path, data.string());
    EXPECT_GE(first.used, 4096);
    EXPECT_GT(first.free, 0);
    touch(data / "b.bin", 8192);
    auto second = core::data_cleanup::current_usage();
    // The second call comes well within the minute and returns the kept figure; a new measurement
    // would include the 8192 bytes of b.bin.
    EXPECT_EQ(second.used, first.used);
}

}  // namespace
