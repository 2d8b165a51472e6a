/*
 * Exercises a map from int keys to raw pointers: who deletes the stored objects, what lookups
 * return for absent and null entries, and how the contents are exported. Tracked objects report
 * their destruction to a tally under their own value, so reading the tally after a map's scope has
 * closed shows what the map deleted. The tallies are declared before the maps because they must
 * outlive them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "liball/std/qv_type_to_ptr.h"
#include "tests/liball/std/tracked_value.h"

using ptr_map = qv_type_to_ptr<int, tracked>;

TEST(QvTypeToPtr, OwningMapDeletesWhatItStillHoldsAndNothingElse) {
    tally t;
    auto* taken = new tracked(t, 2);
    {
        ptr_map owning("qv_type_to_ptr", true);
        owning.add(1, new tracked(t, 1));
        owning.add(2, taken);
        owning.add(3, new tracked(t, 3));
        // A null value is a legal entry. The owning map meets it in its destructor, and the tally
        // shows no trace of it.
        owning.add(4, nullptr);
        EXPECT_EQ(owning.rem(2), taken);  // the caller owns it now
        EXPECT_EQ(owning.rem(2), nullptr);
        EXPECT_TRUE(owning.del(3));  // deleted at once
        EXPECT_FALSE(owning.del(3));
        EXPECT_EQ(t.deleted, (std::map<int, int>{{3, 1}}));
    }
    EXPECT_EQ(t.deleted, (std::map<int, int>{{1, 1}, {3, 1}}));
    delete taken;

    tally u;
    tracked kept(u, 7);
    // The unique_ptr must give up the object right after del succeeds, otherwise it would delete
    // it a second time.
    std::unique_ptr<tracked> deleted_by_del(new tracked(u, 8));
    {
        ptr_map borrowing("qv_type_to_ptr", false);
        borrowing.add(7, &kept);
        borrowing.add(8, deleted_by_del.get());
        EXPECT_TRUE(borrowing.del(8));  // del deletes whatever the owning flag says
        deleted_by_del.release();
        // Empties the map without deleting. The object under key 7 lives on the stack, so a delete
        // here would be undefined behaviour.
        borrowing.auto_clean();
        EXPECT_EQ(borrowing.get(7, nullptr), nullptr);
    }
    EXPECT_EQ(u.deleted, (std::map<int, int>{{8, 1}}));
}

TEST(QvTypeToPtr, AddDeletesTheReplacedObjectOnlyWithCheckAndDeleteOld) {
    struct row {
        bool check, delete_old;
        bool old_deleted;
    };
    for (const row r :
         {row{true, true, true}, row{true, false, false}, row{false, true, false}, row{false, false, false}}) {
        tally t;
        auto* old_one = new tracked(t, 1);
        {
            ptr_map m("qv_type_to_ptr", true);
            m.add(5, old_one);
            auto* new_one = new tracked(t, 2);
            EXPECT_TRUE(m.add(5, new_one, r.check, r.delete_old));
            EXPECT_EQ(m.get(5, nullptr), new_one);
            // operator[] inserts a zero for a value that was never deleted, so an absent entry
            // reads as a count of 0.
            EXPECT_EQ(t.deleted[1], r.old_deleted ? 1 : 0) << r.check << r.delete_old;
            // Adding the stored pointer again deletes nothing.
            EXPECT_TRUE(m.add(5, new_one, true, true));
            EXPECT_EQ(t.deleted[2], 0);
        }
        EXPECT_EQ(t.deleted[2], 1);
        EXPECT_EQ(t.deleted[1], r.old_deleted ? 1 : 0);
        if (!r.old_deleted) delete old_one;  // overwritten pointers stay with whoever holds them
    }
}

TEST(QvTypeToPtr, GetAndFindGiveDefaultOnlyForMissingKeys) {
    tally t;
    tracked fallback(t, 0), stored(t, 1);
    ptr_map m("qv_type_to_ptr", false);
    m.add(1, &stored);
    m.add(2, nullptr);
    EXPECT_EQ(m.get(1, &fallback), &stored);
    // Key 2 is present with a null value, so the fallback is not used. A null result therefore
    // does not prove that a key is missing.
    EXPECT_EQ(m.get(2, &fallback), nullptr);
    EXPECT_EQ(m.get(3, &fallback), &fallback);
    EXPECT_EQ(m.find(2, &fallback), nullptr);
    EXPECT_EQ(m.find(3, &fallback), &fallback);

    // find goes through the virtual get.
    struct shifted : ptr_map {
        shifted() : ptr_map("shifted", false) {}
        tracked* get(const int& key, tracked* fallback) const override { return ptr_map::get(key + 1, fallback); }
    } s;
    // find(1) reaches the override, which looks up 1 + 1 = 2 and gets the stored object. With a
    // non-virtual call, key 1 would be missing and the fallback would come back.
    s.add(2, &stored);
    EXPECT_EQ(s.find(1, &fallback), &stored);
}

TEST(QvTypeToPtr, ExportAppendsInKeyOrderSkipsNullsAndCanHandTheObjectsOver) {
    tally t;
    std::vector<tracked*> out;
    tracked earlier(t, -1);
    {
        ptr_map m("qv_type_to_ptr", true);
        for (int key : {30, 10, 20}) m.add(key, new tracked(t, key));
        m.add(15, nullptr);
        out.push_back(&earlier);
        // The result is the vector's size after the append: one earlier element plus three
        // objects. Key 15 holds null and adds nothing.
        EXPECT_EQ(m.export_elements_const(out), 4u);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], &earlier);
        EXPECT_EQ(out[1]->value, 10);
        EXPECT_EQ(out[2]->value, 20);
        EXPECT_EQ(out[3]->value, 30);

        // Drops the three exported pointers first. Exporting on top of them would list each object
        // twice, and the loop at the end would delete it twice.
        out.resize(1);
        EXPECT_EQ(m.export_elements(out, true), 4u);
        EXPECT_EQ(m.get(10, &earlier), &earlier);  // map emptied
        EXPECT_TRUE(m.items.empty());
    }
    EXPECT_EQ(t.total(), 0);  // the caller holds them now
    // Starts at 1 because out[0] points to a stack object.
    for (size_t i = 1; i < out.size(); ++i) delete out[i];
    EXPECT_EQ(t.total(), 3);
}
