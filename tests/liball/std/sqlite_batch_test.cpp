/*
 * Checks SQL batches that hold a database connection from start to finish. After a failed
 * statement the batch skips the rest, rolls back and returns the first error code from finish;
 * leaving the scope through an exception also rolls back and frees the connection. Row counts are
 * read back afterwards to show what was kept.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "liball/std/qv_event.h"
#include "liball/std/sqlite_db.h"
#include "tests/liball/std/sqlite_fixture.h"

namespace {

// Combines the gtest fixture with the shared SQLite helper, so that tests can call open, file and
// log_text directly.
struct SqliteBatch : ::testing::Test, vlx_test::sqlite_fixture {};

TEST_F(SqliteBatch, AFailedStatementStopsTheBatchRollsBackAndReachesTheCaller) {
    auto d = open("batch.db");
    ASSERT_EQ(d->execute("CREATE TABLE t(x INTEGER UNIQUE)"), 0);
    // This row is stored before the batch. It makes the batch's second insert break the UNIQUE
    // rule, and it is the one row left at the end.
    ASSERT_EQ(d->execute("INSERT INTO t VALUES(2)"), 0);

    // Declared outside the batch's scope because a future from std::async waits in its destructor.
    // Inside the scope it would be destroyed before the guard and wait for a thread that is itself
    // waiting for the connection.
    std::future<int> waiter;
    qv_event started(false);
    {
        qv_sqlite::bulk_guard batch(*d, true);
        ASSERT_EQ(batch.start_result(), 0);
        // Another thread asks for the connection while the batch holds it; it gets it only after the batch.
        waiter = std::async(std::launch::async, [&] {
            started.set_event();
            return std::stoi(d->select_single_str("SELECT count(*) FROM t", false).str());
        });
        ASSERT_TRUE(started.wait_event(10000, true));
        EXPECT_EQ(batch.execute("INSERT INTO t VALUES(1)"), 0);
        EXPECT_EQ(batch.execute("INSERT INTO t VALUES(2)"), 19);  // constraint
        EXPECT_EQ(batch.execute("INSERT INTO t VALUES(3)"), 19);  // skipped
        // The total is 5: the skipped insert never counts, and the other thread's select has not
        // run yet.
        EXPECT_EQ(d->get_statements_run(), 2u + 1u + 2u);         // create, insert, begin, two of the batch
        EXPECT_EQ(batch.finish(), 19);
    }
    EXPECT_EQ(waiter.get(), 1);  // neither the first nor the third insert survived
    EXPECT_FALSE(d->in_transaction());
    EXPECT_EQ(d->get_transaction_depth(), 0);
    const auto text = log_text();
    EXPECT_NE(text.find("batch on [" + file("batch.db") + "] failed with code=19 and was rolled back"),
              std::string::npos);
}

TEST_F(SqliteBatch, ABatchLeftByAnExceptionIsRolledBackAndUnlocked) {
    auto d = open("throw.db");
    ASSERT_EQ(d->execute("CREATE TABLE t(x)"), 0);
    // finish is never called here, so the guard's destructor has to do the rollback during
    // unwinding.
    EXPECT_THROW(
        {
            qv_sqlite::bulk_guard batch(*d, true);
            batch.execute("INSERT INTO t VALUES(1)");
            throw std::runtime_error("caller failed");
        },
        std::runtime_error);
    // Another thread can take the connection again, and nothing of the batch was kept.
    auto other = std::async(std::launch::async, [&] { return d->select_single_str("SELECT count(*) FROM t", false); });
    EXPECT_EQ(other.get(), "0");
}

TEST_F(SqliteBatch, ACommittedBatchAndTheRawInterface) {
    auto d = open("ok.db");
    ASSERT_EQ(d->execute("CREATE TABLE t(x)"), 0);
    // Without the guard, the caller must pair the start with end_bulk_execute.
    ASSERT_EQ(d->start_bulk_execute(true), 0);
    EXPECT_EQ(d->bulk_execute("INSERT INTO t VALUES(1)"), 0);
    EXPECT_EQ(d->bulk_execute("INSERT INTO t VALUES(?)", {"two"}), 0);
    EXPECT_EQ(d->end_bulk_execute(true), 0);
    EXPECT_EQ(d->select_single_str("SELECT group_concat(x) FROM t", false), "1,two");

    // The folder does not exist, so the database cannot be opened. The start's error 1 is then
    // repeated by execute and finish.
    qv_sqlite::db nowhere(gtstring<char>(file("no/such/folder.db")));
    qv_sqlite::bulk_guard batch(nowhere, true);
    EXPECT_EQ(batch.start_result(), 1);
    EXPECT_EQ(batch.execute("INSERT INTO t VALUES(1)"), 1);
    EXPECT_EQ(batch.finish(), 1);
}

}  // namespace
