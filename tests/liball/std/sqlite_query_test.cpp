/*
 * Runs queries through the connection and checks the forms in which results come back: joined
 * text, a table of cells, one row as a map, a single value, and a callback for each row. A
 * query_result carries the SQL in and the text, cells, row count and error out, and it is marked
 * completed on success and on failure, so a waiter is released either way. The same object can run
 * its query on a thread of its own; the caller then waits before reading it. Further tests cover
 * prepared statements kept between runs and how failed opens are counted.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_query_result.h"
#include "tests/liball/std/sqlite_fixture.h"

using qv_sqlite::query_result;

namespace {

// The fixture base is constructed before d, so its folder and log exist when open runs, and d is
// destroyed before them. Each test starts with the rows (1, 'x', NULL) and (2, '', 'z').
struct SqliteQuery : ::testing::Test, vlx_test::sqlite_fixture {
    std::unique_ptr<qv_sqlite::db> d = open("q.db");
    void SetUp() override {
        ASSERT_EQ(d->execute("CREATE TABLE t(a, b, c); INSERT INTO t VALUES(1, 'x', NULL), (2, '', 'z')"), 0);
    }
};

TEST_F(SqliteQuery, TextFormJoinsRowsAndColumns) {
    gtstring<char> out;
    ASSERT_TRUE(d->select_str(out, "SELECT a, b FROM t ORDER BY a", "|", "\n", false));
    EXPECT_EQ(out, "1|x\n2|");
    // The text so far, "1|x\n2|", gains "\n" and an empty NULL cell, then "\n" and "z".
    ASSERT_TRUE(d->select_str(out, "SELECT c FROM t ORDER BY a", "|", "\n", false));
    EXPECT_EQ(out, "1|x\n2|\n\nz");  // appended, the row separator first

    gtstring<char> fresh;
    // A first row whose line is empty adds nothing while the text is still empty.
    ASSERT_TRUE(d->select_str(fresh, "SELECT c FROM t ORDER BY a", "|", "\n", false));
    EXPECT_EQ(fresh, "z");

    // This form takes its SQL from the result object and replaces nothing outside it. The query
    // has run by the time the call returns, so waiting with a timeout of 0 succeeds.
    query_result r("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(d->select_str(r, "\t", "\n", false, nullptr));
    EXPECT_EQ(r.text, "1\n2");
    EXPECT_EQ(r.rows, 2);
    EXPECT_TRUE(r.wait_completed(0, true));
}

TEST_F(SqliteQuery, CellsOfATable) {
    query_result r("SELECT a, b, c FROM t ORDER BY a");
    ASSERT_TRUE(d->select_data(r, false, false));
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.columns, 3);
    EXPECT_EQ(r.get_value(0, 1), "x");
    // A NULL cell and a cell outside the table both read as empty text, so get_value alone cannot
    // tell them apart.
    EXPECT_EQ(r.get_value(0, 2), "");
    EXPECT_EQ(r.get_value(1, 2), "z");
    EXPECT_EQ(r.get_value(5, 0), "");
    std::vector<gtstring<char>*> cells;
    // Two rows of three columns give six pointers, the NULL cell included.
    EXPECT_EQ(r.export_elements_const(cells), 6u);

    query_result bound("SELECT b FROM t WHERE a = ?", {2});
    ASSERT_TRUE(d->select_data(bound, false, false));
    EXPECT_EQ(bound.rows, 1);

    // The error lands on the result object itself, and the result still counts as completed, so
    // waiting on a failed query does not hang.
    query_result broken("SELECT nope FROM t");
    EXPECT_FALSE(d->select_data(broken, false, false));
    EXPECT_EQ(broken.error_code, 1);
    EXPECT_EQ(broken.error_text, "no such column: nope");
    EXPECT_TRUE(broken.wait_completed(0, true));

    query_result copy(r);
    EXPECT_EQ(copy.sql, r.sql);
    // The row count is copied without the cells, so rows on a copy does not say what get_value can
    // deliver.
    EXPECT_EQ(copy.rows, 2);
    EXPECT_EQ(copy.get_value(0, 1), "");  // a copy carries no cells
}

TEST_F(SqliteQuery, SingleRowAndSingleValue) {
    // A query without rows succeeds and leaves the map as it was, key 7 included. The next query
    // finds a row and replaces the whole map, with a NULL as empty text.
    std::map<int, gtstring<char>> row{{7, gtstring<char>("kept")}};
    ASSERT_TRUE(d->select_row(row, "SELECT a FROM t WHERE a > 5", false));
    EXPECT_EQ(row.size(), 1u);
    EXPECT_EQ(row[7], "kept");
    ASSERT_TRUE(d->select_row_bound(row, "SELECT a, b, c FROM t WHERE a = ?", {1}));
    EXPECT_EQ(row, (std::map<int, gtstring<char>>{{0, "1"}, {1, "x"}, {2, ""}}));

    gtstring<char> out;
    // The default stands for "no row" only. A row holding NULL gives empty text, and a failing
    // query returns false.
    EXPECT_TRUE(d->select_single_str("SELECT a FROM t WHERE a > 5", out, "none", false));
    EXPECT_EQ(out, "none");
    EXPECT_TRUE(d->select_single_str("SELECT c FROM t WHERE a = 1", out, "none", false));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(d->select_single_str("SELECT nope FROM t", out, "none", false));
    // The short form has no success flag, so an error looks the same as an empty value.
    EXPECT_EQ(d->select_single_str("SELECT nope FROM t", false), "");
}

// A bound single-value query keeps its prepared statement for the next run of the same text: each run answers for
// its own values and sees what other connections committed since, a kept statement holds no read open (another
// connection's full checkpoint goes through), and neither an automatic nor an explicit close is kept from closing.
TEST_F(SqliteQuery, KeptStatementsAnswerFreshAndLetTheConnectionGo) {
    ASSERT_EQ(d->execute("PRAGMA journal_mode=WAL"), 0);
    const gtstring<char> sum("SELECT sum(a) FROM t WHERE a >= ?");
    gtstring<char> out;
    // The rows hold 1 and 2: from 1 the sum is 3, from 2 it is 2. Going back to 1 shows that no
    // value lingers from the run before.
    for (const auto& [from, want] : std::vector<std::pair<int, const char*>>{{1, "3"}, {2, "2"}, {1, "3"}}) {
        ASSERT_TRUE(d->select_single_str_bound(sum, {from}, out, "none", false));
        EXPECT_EQ(out, want) << "from " << from;
    }
    // Values that do not fit the statement fail, and leave it usable.
    EXPECT_FALSE(d->select_single_str_bound(sum, {1, 2}, out, "none", false));
    ASSERT_TRUE(d->select_single_str_bound(sum, {2}, out, "none", false));
    EXPECT_EQ(out, "2");

    qv_sqlite::db other(gtstring<char>(file("q.db")), 10000, 100, 4096, 0, log);
    // The new row raises the sum from 2 upwards to 2 + 5 = 7, which the kept statement must see on
    // its next run.
    ASSERT_EQ(other.execute("INSERT INTO t VALUES(5, 'y', NULL)"), 0);
    ASSERT_TRUE(d->select_single_str_bound(sum, {2}, out, "none", false));
    EXPECT_EQ(out, "7");
    gtstring<char> busy;
    ASSERT_TRUE(other.select_single_str(gtstring<char>("PRAGMA wal_checkpoint(TRUNCATE)"), busy, "", false));
    EXPECT_EQ(busy, "0");

    // SQLite refuses a plain close while prepared statements exist, so the kept ones must not
    // stand in the way.
    EXPECT_EQ(d->close(), 0);
    EXPECT_FALSE(d->is_open());
    // The same text runs again on the reopened file: 1 + 2 + 5 = 8.
    ASSERT_TRUE(d->select_single_str_bound(sum, {1}, out, "none", false));
    EXPECT_EQ(out, "8");
    d->auto_close_limit = 0;
    ASSERT_TRUE(d->select_single_str_bound(sum, {5}, out, "none", false));
    EXPECT_EQ(out, "5");
    EXPECT_FALSE(d->is_open());
}

TEST_F(SqliteQuery, AFailedOpenCountsAUseOnlyForTheRowForms) {
    qv_sqlite::db nowhere(gtstring<char>(file("no/such/x.db")));
    gtstring<char> out;
    EXPECT_FALSE(nowhere.select_single_str("SELECT 1", out, "", false));
    // The single-value form gives up before counting, while select_row and select_str count the
    // use although the open failed, taking the count to 1 and then 2.
    EXPECT_EQ(nowhere.get_use_count(), 0);
    std::map<int, gtstring<char>> row;
    EXPECT_FALSE(nowhere.select_row(row, "SELECT 1", false));
    EXPECT_EQ(nowhere.get_use_count(), 1);
    query_result r("SELECT 1");
    EXPECT_FALSE(nowhere.select_str(r, "\t", "\n", false, nullptr));
    EXPECT_EQ(r.error_code, 1);
    EXPECT_EQ(r.error_text, "no database");
    EXPECT_EQ(nowhere.get_use_count(), 2);
}

// Has the shape of a sqlite3_exec callback, called once per row. The first argument must point to
// an int, and a result other than 0 would stop the query.
int count_rows(void* counter, int, char**, char**) {
    ++*static_cast<int*>(counter);
    return 0;
}

int count_rows_no_arg(void*, int, char**, char**) { return 0; }

TEST_F(SqliteQuery, QueriesOnTheirOwnThread) {
    query_result r;
    // The thread works on the raw connection pointer, so d must outlive it. The text may be read
    // once wait_completed has returned true; close_thread then frees the object for the next
    // query.
    ASSERT_TRUE(r.new_string_query_thread(d.get(), "SELECT a, b FROM t ORDER BY a"));
    ASSERT_TRUE(r.wait_completed(10000, true));
    r.close_thread();
    EXPECT_EQ(r.text, "1\tx\n2\t");

    ASSERT_TRUE(r.new_buffer_query_thread(d.get(), "SELECT a FROM t"));
    ASSERT_TRUE(r.wait_completed(10000, true));
    r.close_thread();
    EXPECT_EQ(r.rows, 2);

    EXPECT_TRUE(r.new_callback_query_thread(d.get(), &count_rows_no_arg, ""));
    ASSERT_TRUE(r.wait_completed(10000, true));

    // A refused start returns false, replaces the error text and leaves the result completed, so
    // the final wait returns at once.
    query_result refused;
    EXPECT_FALSE(refused.new_callback_query_thread(d.get(), nullptr, "SELECT 1"));
    EXPECT_EQ(refused.error_text, "no callback");
    EXPECT_FALSE(refused.new_string_query_thread(nullptr, "SELECT 1"));
    EXPECT_EQ(refused.error_text, "no database");
    EXPECT_FALSE(refused.new_string_query_thread(d.get(), ""));
    EXPECT_EQ(refused.error_text, "no sql command");
    EXPECT_TRUE(refused.wait_completed(0, true));

    int rows = 0;
    query_result direct("SELECT a FROM t");
    // No wait is needed here: the callbacks have run when select_cb returns, and &rows reaches
    // count_rows as its first argument.
    EXPECT_EQ(d->select_cb(direct, &count_rows, &rows), 0);
    EXPECT_EQ(rows, 2);
}

}  // namespace
