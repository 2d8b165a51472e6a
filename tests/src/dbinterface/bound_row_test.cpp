#include "src/dbinterface/bound_row.h"

#include <gtest/gtest.h>

#include "liball/std/sqlite_db.h"
#include "tests/support/temp_dir.h"

namespace {

bound_row person(int id, const char* name, const char* owner) {
    bound_row row;
    row.add("id", id).add("name", name).add_on_insert("owner", owner).add_expr_on_insert("created", "'first'");
    return row;
}

}  // namespace

// An update leaves insert-only columns out but keeps every marker's number, so the values bind as they are.
TEST(BoundRow, UpdateSkipsInsertOnlyColumnsAndKeepsMarkerNumbers) {
    const bound_row row = person(7, "n", "o");
    EXPECT_EQ(row.update_sql("t", "id=?" + std::to_string(row.next_index())).str(),
              "UPDATE t SET id=?1, name=?2 WHERE id=?4");
    bound_row keys_only;
    keys_only.add("a", 1).add("b", 2);
    EXPECT_EQ(keys_only.upsert_sql("t", "a,b").str(), "INSERT INTO t (a,b) VALUES(?1,?2) ON CONFLICT(a,b) DO NOTHING");
}

// The upsert inserts a new row whole and updates an existing one in place, leaving its insert-only columns alone.
TEST(BoundRow, UpsertInsertsOnceThenUpdatesInPlace) {
    vlx_test::temp_dir tmp;
    qv_sqlite::db db;
    ASSERT_EQ(db.open((tmp / "u.db").string()), 0);
    ASSERT_EQ(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, owner TEXT, created TEXT)"), 0);
    bound_row first = person(1, "x'); DROP TABLE t; --", "alice");
    ASSERT_EQ(db.execute_bound(first.upsert_sql("t", "id"), first.values()), 0);
    bound_row second = person(1, "renamed", "mallory");
    ASSERT_EQ(db.execute_bound(second.upsert_sql("t", "id"), second.values()), 0);
    bound_row other = person(2, "two", "bob");
    ASSERT_EQ(db.execute_bound(other.upsert_sql("t", "id"), other.values()), 0);

    EXPECT_EQ(db.select_single_str("SELECT count(*) FROM t", false).str(), "2");
    EXPECT_EQ(db.select_single_str("SELECT name || '|' || owner || '|' || created FROM t WHERE id=1", false).str(),
              "renamed|alice|first");
    EXPECT_EQ(db.select_single_str("SELECT owner FROM t WHERE id=2", false).str(), "bob");
    db.close();
}
