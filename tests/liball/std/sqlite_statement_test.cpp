/*
 * Tests prepared statements: binding values, stepping through rows, reading typed columns, and
 * running one statement again. Connections hand out statements, either ready through select and
 * select_bound or blank through request_statement, which add then fills with SQL. The step results
 * are SQLite's own codes, 100 for a row and 101 for done. Read errors are reported as default
 * values and a recorded code, on the connection while it exists and on the statement after that.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"
#include "tests/liball/std/sqlite_fixture.h"

using qv_sqlite::sql_value;

namespace {

struct SqliteStatement : ::testing::Test, vlx_test::sqlite_fixture {};

TEST_F(SqliteStatement, BoundValuesRoundTripExactly) {
    auto d = open("bind.db");
    ASSERT_EQ(d->execute("CREATE TABLE v(id INTEGER, u INTEGER, r REAL, t TEXT, b BLOB, n TEXT)"), 0);
    const int64_t id = (int64_t(7) << 32) + 0x7fffffff;  // a uid of installation 7
    // SQLite integers are signed 64-bit, so this value is stored as -6 and needs the cast back
    // when it is read.
    const uint64_t big = std::numeric_limits<uint64_t>::max() - 5;
    const double third = 1.0 / 3.0;
    const std::string text = "it's \"quoted\"; DROP TABLE v; -- t";
    // The zero byte comes first, so a blob treated as a C string would come back empty; the length
    // has to travel with it.
    const unsigned char raw[] = {0, 1, 0xfe, 0xff};
    ASSERT_EQ(d->execute_bound("INSERT INTO v VALUES(?,?,?,?,?,?)",
                               {id, big, third, text, sql_value::blob(raw, sizeof raw), nullptr}),
              0);

    auto st = d->select_bound("SELECT id, u, r, t, b, n FROM v WHERE t = ?", {text});
    ASSERT_EQ(st->step(), 100);
    EXPECT_EQ(st->int64(0), id);
    EXPECT_EQ(static_cast<uint64_t>(st->int64(1)), big);
    EXPECT_EQ(st->dbl(2), third);  // bit for bit
    EXPECT_EQ(st->text(3).str(), text);
    EXPECT_EQ(st->blob(4), sql_value::bytes(raw, raw + sizeof raw));
    // Type 5 is SQLITE_NULL: the nullptr was stored as NULL, not as empty text.
    EXPECT_EQ(st->type(5), 5);
    EXPECT_EQ(st->step(), 101);
    EXPECT_EQ(d->select_single_str("SELECT count(*) FROM v", false), "1");
}

TEST_F(SqliteStatement, OnePreparedStatementRunsAgainWithNewValues) {
    auto d = open("rebind.db");
    ASSERT_EQ(d->execute("CREATE TABLE p(k INTEGER, v TEXT)"), 0);
    // A requested statement is blank until add prepares SQL in it.
    auto st = d->request_statement();
    ASSERT_EQ(st->add("INSERT INTO p VALUES(?1, ?2)"), 0);
    EXPECT_EQ(st->param_count(), 2);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(st->param_bind(1, k), 0);
        ASSERT_EQ(st->param_bind(2, "v" + std::to_string(k)), 0);
        ASSERT_EQ(st->step(), 101);
        // SQLite refuses new values on a statement that has been stepped and not reset, so without
        // the rewind the next param_bind would fail.
        ASSERT_EQ(st->rewind(), 0);
    }
    // Parameters count from 1, while the columns of a row count from 0.
    EXPECT_NE(st->param_bind(3, 1), 0);  // no such parameter
    gtstring<char> all;
    ASSERT_TRUE(d->select_str(all, "SELECT k, v FROM p ORDER BY k", ",", ";", false));
    EXPECT_EQ(all, "0,v0;1,v1;2,v2");
}

TEST_F(SqliteStatement, TypedReadsNeverThrowAndReportThroughTheConnection) {
    auto d = open("reads.db");
    auto st = d->select("SELECT NULL, -1, 2, 'x', 2.5, '2024-03-05 14:07:09'");
    ASSERT_EQ(st->step(), 100);
    EXPECT_EQ(st->text(0, "dflt"), "");      // NULL is an empty text, not the default
    EXPECT_EQ(st->text(9, "dflt"), "dflt");  // an invalid column is
    EXPECT_EQ(d->last_error_text(), "invalid col");
    // For bol, -1 is false and 2 is true, unlike the C rule that everything but 0 is true.
    EXPECT_FALSE(st->bol(1));
    EXPECT_TRUE(st->bol(2));
    EXPECT_EQ(st->type(0), 5);
    // An invalid column has type 0, which keeps it apart from a real NULL with its type 5.
    EXPECT_EQ(st->type(-1), 0);
    EXPECT_EQ(st->int32(6), 0);
    EXPECT_EQ(st->dbl(4), 2.5);
    EXPECT_EQ(st->name(3), "'x'");
    EXPECT_EQ(st->ctime(5).format_idx_a(20), "2024-03-05 14:07:09");
    EXPECT_TRUE(st->ctime(3).is_not_a_date_time());
    gtstring<char> out;
    EXPECT_FALSE(st->text(out, 7, "d"));
    EXPECT_EQ(out, "d");
    EXPECT_EQ(st->step(), 101);
    // The 1 comes from the invalid column reads above; reaching the end of the rows does not wipe
    // it out.
    EXPECT_EQ(st->last_result_code(), 1);  // unchanged by the done code

    auto bad = d->request_statement();
    EXPECT_EQ(bad->add("SELEC nothing"), 1);
    // Stepping after a failed add is harmless: it returns 1 and replaces the syntax error with "no
    // statement". The syntax error can still be found in the log.
    EXPECT_EQ(bad->step(), 1);
    EXPECT_EQ(d->last_error_text(), "no statement");
    const auto text = log_text();
    EXPECT_NE(text.find(",fn=int32 code=1: invalid col sql="), std::string::npos);
    EXPECT_NE(text.find(",fn=add code=1: near \"SELEC\": syntax error sql=SELEC nothing"), std::string::npos);
}

TEST_F(SqliteStatement, AStatementMayOutliveItsConnection) {
    // Declared outside the block so that it survives d, which is destroyed at the closing brace
    // while the statement stands on its first row.
    std::shared_ptr<qv_sqlite::sql_statement> st;
    {
        auto d = open("gone.db");
        ASSERT_EQ(d->execute("CREATE TABLE t(x); INSERT INTO t VALUES(5), (6)"), 0);
        st = d->select("SELECT x FROM t ORDER BY x");
        ASSERT_EQ(st->step(), 100);
        EXPECT_EQ(st->int32(0), 5);
    }
    // The connection is gone: its file stays usable by the statement until it is finalized, and errors are
    // kept on the statement alone.
    EXPECT_EQ(st->step(), 100);
    EXPECT_EQ(st->int32(0), 6);
    EXPECT_EQ(st->int32(3), 0);
    // Preparing new SQL needs the connection, so add answers 21, SQLITE_MISUSE, while stepping and
    // reading still work.
    EXPECT_EQ(st->add("SELECT 1"), 21);
    st.reset();
}

}  // namespace
