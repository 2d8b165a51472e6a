/*
 * Builds SQL text from typed values and checks it twice: first as plain strings, then by running
 * it against a real database and reading the values back. One builder holds separate lists for
 * update, insert and create table. Calls add to a list and can be chained, and updateString,
 * insertString and createTableString turn the lists into statements without emptying them; reset
 * does that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"
#include "liball/std/sqlite_statement_builder.h"
#include "tests/liball/std/sqlite_fixture.h"

using qv_sqlite::statement_builder;

namespace {

TEST(SqliteStatementBuilder, StatementTexts) {
    statement_builder b(10000, '"');
    // An entry without a column name is dropped, so after these two calls there is nothing to
    // update and the statement is empty.
    b.upd(gtstring<char>("v"), "");
    b.upd(1, "");
    EXPECT_EQ(b.updateString("t"), "");
    b.upd(1.5, "a").upd(true, "b");
    EXPECT_EQ(b.updateString("t"), "update t  set a=1.5, b=1");
    EXPECT_EQ(b.updateString(""), "");

    // The unsigned maximum must come out in full, not as -1. A null character pointer becomes an
    // empty text, not NULL, and the nameless entry that follows is left out.
    b.ins(int64_t(-5), "x").ins(uint64_t(18446744073709551615ull), "y").ins(static_cast<const char*>(nullptr), "z");
    b.ins(3, "");
    EXPECT_EQ(b.insertString("t"), "insert into t (x,y,z) values(-5,18446744073709551615,'') ");

    // The flags of cteInt are primary key and autoincrement. For n the second has no effect, since
    // SQLite allows AUTOINCREMENT on a primary key only.
    b.cteInt("id", true, true).cteInt("n", false, true).cteStr("name", 32, false).cteDbl("r", false);
    b.cte("w", "BLOB", false).cteDte("d", false).cteTme("tm", true);
    EXPECT_EQ(b.createTableString("t"),
              "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY AUTOINCREMENT,n INTEGER,name VARCHAR(32),r FLOAT,"
              "w BLOB,d DATE,tm TIME PRIMARY KEY) ");

    // One reset empties all three lists.
    b.reset(0);
    EXPECT_EQ(b.updateString("t"), "");
    EXPECT_EQ(b.insertString("t"), "");
    EXPECT_EQ(b.createTableString("t"), "");

    // These entries are SQL expressions and stand unquoted, so SQLite evaluates them when the
    // statement runs. The first gives local time in whole seconds; the other two give UTC with
    // milliseconds, because 'now' is UTC in SQLite.
    b.upd_date_now("d").upd_date_now_ms("e").ins_date_now("f");
    EXPECT_EQ(b.updateString("t"),
              "update t  set d=datetime('now','localtime'), e=strftime('%Y-%m-%d %H:%M:%f', 'now')");
    EXPECT_EQ(b.insertString("t"), "insert into t (f) values(strftime('%Y-%m-%d %H:%M:%f', 'now')) ");

    b.reset(0);
    // The 250 milliseconds are written with six decimals. An empty date becomes '', and
    // datetime_str leaves the fraction out.
    b.upd(qv_date_time(2024, 3, 5, 14, 7, 9, 250, 0), "d").ins(qv_date_time(), "d");
    EXPECT_EQ(b.updateString("t"), "update t  set d='2024-03-05 14:07:09.250000'");
    EXPECT_EQ(b.insertString("t"), "insert into t (d) values('') ");
    EXPECT_EQ(statement_builder::datetime_str(qv_date_time(2024, 3, 5, 14, 7, 9, 250, 0)), "2024-03-05 14:07:09");
}

TEST(SqliteStatementBuilder, DoublesKeepSeventeenDigits) {
    // Seventeen significant digits are enough to restore any double exactly; trailing zeros are
    // dropped, so 1.5 stays short. SQL has no NaN, hence NULL, and 9e999 overflows to infinity
    // when SQLite reads it.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {0.1, "0.10000000000000001"},
        {1.0 / 3.0, "0.33333333333333331"},
        {1e20, "1e+20"},
        {-2.0, "-2"},
        {std::numeric_limits<double>::quiet_NaN(), "NULL"},
        {std::numeric_limits<double>::infinity(), "9e999"},
    };
    for (const auto& c : cases) {
        statement_builder b;
        b.ins(c.v, "v");
        EXPECT_EQ(b.insertString("t"), std::string("insert into t (v) values(") + c.text + ") ") << c.text;
    }
}

struct SqliteBuilderRoundTrip : ::testing::Test, vlx_test::sqlite_fixture {};

TEST_F(SqliteBuilderRoundTrip, ValuesComeBackUnchanged) {
    auto d = open("builder.db");
    statement_builder create;
    create.cteInt("id", true, false).cteStr("name", 64, false).cteStr("label", 64, false).cteDbl("price", false);
    ASSERT_EQ(d->execute(create.createTableString("items")), 0);

    // Quotes must be escaped, and "name" and "label" are also column names: in double quotes
    // SQLite would take them for the columns instead of text.
    const char* texts[] = {"O'Brien", "say \"hi\"", "name", "label", "'; DROP TABLE items; --", ""};
    const double price = 1.0 / 3.0 + 1e-9;
    // 3 * 4294967296 + 17 = 12884901905, too large for 32 bits, so a narrowed id would not be
    // found again.
    int64_t id = (int64_t(3) << 32) + 17;
    for (const char* t : texts) {
        statement_builder ins;
        // The same text goes in once as gtstring and once as a character pointer, so both
        // overloads have to escape it.
        ins.ins(id, "id").ins(gtstring<char>(t), "name").ins(t, "label").ins(price, "price");
        ASSERT_EQ(d->execute(ins.insertString("items")), 0) << t;
        auto st = d->select_bound("SELECT name, label, price, id FROM items WHERE id = ?", {id});
        ASSERT_EQ(st->step(), 100);
        EXPECT_EQ(st->text(0), t);
        EXPECT_EQ(st->text(1), t);
        EXPECT_EQ(st->dbl(2), price);
        EXPECT_EQ(st->int64(3), id);
        ++id;
    }
    statement_builder upd;
    upd.upd(gtstring<char>("label"), "name").upd(-0.5, "price");
    // updateString has no WHERE part. The caller appends one, otherwise all six rows would change;
    // this id belongs to the first text, "O'Brien".
    ASSERT_EQ(d->execute(upd.updateString("items") + gtstring<char>(" WHERE id = 12884901905")), 0);
    auto st = d->select_bound("SELECT name, label, price FROM items WHERE id = ?", {(int64_t(3) << 32) + 17});
    ASSERT_EQ(st->step(), 100);
    EXPECT_EQ(st->text(0), "label");  // the text, not the label column's value
    EXPECT_EQ(st->text(1), "O'Brien");
    EXPECT_EQ(st->dbl(2), -0.5);
    EXPECT_EQ(d->select_single_str("SELECT count(*) FROM items", false), "6");
}

}  // namespace
