// Mapping sets of the store: types, order, defaults per direction, the identity set, copies, and the rollback of
// an operation whose step fails (a trigger created on a second connection aborts the chosen statement).
#include <gtest/gtest.h>

#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::mapping_store_test;
using vlx_test::table;

// Adds a view of the sets by name alone, in the order the store lists them, so that one comparison
// checks both which sets exist and how they are sorted.
class mapping_sets_test : public mapping_store_test {
protected:
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& s : store.sets()) out.push_back(s.name);
        return out;
    }
};

TEST_F(mapping_sets_test, a_set_is_created_once_per_name_and_renamed) {
    const int64_t a = store.set_create("Majors", "", 0);
    ASSERT_NE(a, 0);
    // A taken name gives 0 even though comment and type differ, and the first set keeps its own.
    EXPECT_EQ(store.set_create("Majors", "again", 1), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping_set"), "1");
    // An empty comment is stored as NULL and read back as "".
    EXPECT_EQ(one("SELECT IFNULL(comment,'<null>') FROM mapping_set"), "<null>");
    const int64_t b = store.set_create("O'Brien; --", "note", 1);
    ASSERT_NE(b, 0);
    EXPECT_FALSE(store.set_rename(b, "Majors"));  // taken
    EXPECT_TRUE(store.set_rename(b, "Minors"));
    EXPECT_FALSE(store.set_rename(9999, "Nowhere"));  // no such set: nothing renamed
    const auto list = store.sets();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Majors");
    EXPECT_EQ(list[0].comment, "");
    // -1 stands for no direction, since 0 is a direction of its own.
    EXPECT_EQ(list[0].default_for, -1);
    EXPECT_EQ(list[1].name, "Minors");
    EXPECT_EQ(list[1].comment, "note");
    EXPECT_EQ(list[1].set_type, 1);
}

TEST_F(mapping_sets_test, the_type_changes_only_while_the_set_has_no_rows) {
    const int64_t s = store.set_create("S", "", 0);
    ASSERT_NE(symbol_row(s, "EURUSD", "EURUSD.m"), 0);
    // The refusal has to leave the type alone and give its reason in last_error, whose text is
    // compared word for word.
    EXPECT_FALSE(store.set_retype(s, 1));
    EXPECT_EQ(store.last_error(), "the type of a set that already has mappings cannot be changed");
    EXPECT_EQ(store.sets()[0].set_type, 0);
    // Clearing removes the rows but keeps the set, which is then free to take another type.
    EXPECT_TRUE(store.set_clear(s));
    EXPECT_TRUE(store.set_retype(s, 1));
    EXPECT_EQ(store.sets()[0].set_type, 1);
    EXPECT_EQ(store.sets()[0].row_count, 0);
}

TEST_F(mapping_sets_test, unowned_sets_come_first_and_names_sort_by_bytes) {
    const int64_t owned = store.set_create("AAA owned", "", 0);
    // The owner is written directly, so the set keeps the name "AAA owned". By name alone it would
    // come first; being owned puts it last.
    raw("UPDATE mapping_set SET owner_source_uid=1001, owner_target_id=3 WHERE id=" + std::to_string(owned));
    store.set_create("zeta", "", 0);
    store.set_create("Zeta", "", 0);
    store.set_create("beta", "", 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Zeta", "beta", "zeta", "AAA owned"}));
    const auto last = store.sets().back();
    EXPECT_EQ(last.owner_source_uid, 1001);
    EXPECT_EQ(last.owner_target_id, 3);
}

TEST_F(mapping_sets_test, one_default_per_direction_moves_between_sets) {
    const int64_t a = store.set_create("A", "", 0);
    const int64_t b = store.set_create("B", "", 0);
    // 0 means that the direction has no default.
    EXPECT_EQ(store.default_set_for(0), 0);
    EXPECT_TRUE(store.set_default_for(a, 0));
    EXPECT_EQ(store.default_set_for(0), a);
    EXPECT_TRUE(store.set_default_for(b, 0));
    EXPECT_EQ(store.default_set_for(0), b);
    EXPECT_EQ(store.sets()[0].default_for, -1);
    // The direction is kept in the set's own row, so making B the default for 1 overwrites its 0
    // and leaves direction 0 without a default.
    EXPECT_TRUE(store.set_default_for(b, 1));  // one set is the default of one direction
    EXPECT_EQ(store.default_set_for(0), 0);
    EXPECT_EQ(store.default_set_for(1), b);
    EXPECT_FALSE(store.set_default_for(b + 100, 1));  // no such set: the former default stays
    EXPECT_EQ(store.default_set_for(1), b);
    // Set 0 clears the direction's default and counts as success.
    EXPECT_TRUE(store.set_default_for(0, 1));
    EXPECT_EQ(store.default_set_for(1), 0);
}

TEST_F(mapping_sets_test, a_failing_default_step_keeps_the_former_default) {
    const int64_t a = store.set_create("A", "", 0);
    const int64_t b = store.set_create("B", "", 0);
    ASSERT_TRUE(store.set_default_for(a, 0));
    // The trigger lets a default be cleared and stops only the step that gives it to B. A's
    // default may already be gone by then, so it has to come back with the rollback.
    raw("CREATE TRIGGER no_b BEFORE UPDATE OF default_for ON mapping_set WHEN NEW.id=" + std::to_string(b) +
        " AND NEW.default_for IS NOT NULL BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(store.set_default_for(b, 0));
    EXPECT_EQ(store.default_set_for(0), a);
}

TEST_F(mapping_sets_test, the_identity_set_is_made_once_or_adopted) {
    const int64_t ident = store.ensure_ident_set();
    ASSERT_NE(ident, 0);
    // A second call finds the set made by the first instead of making another.
    EXPECT_EQ(store.ensure_ident_set(), ident);
    const auto list = store.sets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Ident");
    EXPECT_EQ(list[0].comment, "IB-IB identity: every contract 1:1");
    EXPECT_EQ(list[0].set_type, 3);
    EXPECT_EQ(list[0].default_for, 3);

    // A store with a file of its own, where sets of type 3 exist before the first call. The first
    // of them is adopted and made the default for direction 3, and the count stays at 3.
    mapping::mapping_db other;
    vlx_test::temp_dir dir2;
    ASSERT_TRUE(other.open((dir2 / "m.db").string()));
    other.set_create("plain", "", 0);
    const int64_t first3 = other.set_create("IB one", "", 3);
    other.set_create("IB two", "", 3);
    EXPECT_EQ(other.ensure_ident_set(), first3);
    EXPECT_EQ(other.default_set_for(3), first3);
    EXPECT_EQ(other.sets().size(), 3u);
}

TEST_F(mapping_sets_test, a_copy_is_an_own_set_with_the_same_type_and_rows) {
    const int64_t src = store.set_create("Received", "received from hub1", 2);
    // The source gets a comment, a hub mark and a default, so that the copy has something to leave
    // behind: it takes over only the type and the rows.
    ASSERT_TRUE(store.set_mark_hub(src, "hub1", "Theirs"));
    ASSERT_TRUE(store.set_default_for(src, 2));
    for (const char* s : {"EURUSD", "GBPUSD", "USDJPY"}) ASSERT_NE(symbol_row(src, s, std::string(s) + ".x"), 0);
    const int64_t copy = store.set_copy(src, "Mine");
    ASSERT_NE(copy, 0);
    const auto list = store.sets();
    // The copy is picked by id, so the test does not depend on how the two names sort.
    const auto& c = list[0].id == copy ? list[0] : list[1];
    EXPECT_EQ(c.name, "Mine");
    EXPECT_EQ(c.set_type, 2);
    EXPECT_EQ(c.comment, "");
    EXPECT_EQ(c.owner_source_uid, 0);
    EXPECT_EQ(c.default_for, -1);
    EXPECT_EQ(c.hub_from, "");
    EXPECT_EQ(c.row_count, 3);
    EXPECT_TRUE(store.set_is_hub(src));
    EXPECT_FALSE(store.set_is_hub(copy));
    const auto a = store.mappings(src), b = store.mappings(copy);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].symbol, b[i].symbol);
        EXPECT_EQ(a[i].target_symbol, b[i].target_symbol);
        // Equal content under new ids: an edit in the copy cannot reach a row of the source.
        EXPECT_NE(a[i].id, b[i].id);
    }
    // As with a connector's template, an unknown source gives an empty set and not an error.
    const int64_t empty = store.set_copy(src + 100, "Nothing");
    ASSERT_NE(empty, 0);
    EXPECT_TRUE(store.mappings(empty).empty());
    EXPECT_EQ(store.set_copy(src, "Mine"), 0);  // name taken
    // Empty texts take the hub mark off again.
    EXPECT_TRUE(store.set_mark_hub(src, "", ""));
    EXPECT_FALSE(store.set_is_hub(src));
}

TEST_F(mapping_sets_test, a_copy_whose_row_fails_leaves_nothing_behind) {
    const int64_t src = store.set_create("Src", "", 1);
    for (const char* s : {"AUDUSD", "EURUSD", "GBPUSD"}) ASSERT_NE(symbol_row(src, s, s), 0);
    // GBPUSD is refused in any set but the source. The new set and the rows copied before the
    // failure must vanish together, which leaves the counts at 1 set and 3 rows.
    raw("CREATE TRIGGER no_gbp BEFORE INSERT ON mapping WHEN NEW.symbol='GBPUSD' AND NEW.set_id<>" +
        std::to_string(src) + " BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_EQ(store.set_copy(src, "Copy"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping_set"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping"), "3");
}

TEST_F(mapping_sets_test, deleting_a_set_takes_its_rows_and_only_them) {
    const int64_t a = store.set_create("A", "", 1);
    const int64_t b = store.set_create("B", "", 1);
    ASSERT_NE(symbol_row(a, "EURUSD", "x"), 0);
    ASSERT_NE(symbol_row(b, "EURUSD", "y"), 0);
    // A is made the default so that its deletion also shows that direction 1 is left without one.
    ASSERT_TRUE(store.set_default_for(a, 1));
    EXPECT_TRUE(store.set_delete(a));
    EXPECT_EQ(store.default_set_for(1), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"B"});
    EXPECT_EQ(store.mappings(b).size(), 1u);
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping"), "1");
    EXPECT_TRUE(store.set_delete(a + 100));  // nothing to delete

    // Only the delete on mapping_set is stopped, while rows may be deleted freely. Both deletes
    // therefore have to share one transaction, or B would be left without its rows.
    raw("CREATE TRIGGER keep_b BEFORE DELETE ON mapping_set BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(store.set_delete(b));
    EXPECT_EQ(store.mappings(b).size(), 1u);  // the rows came back with the set
}

}  // namespace
