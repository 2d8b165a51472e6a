/*
 * Checks a vector of values and a vector of raw pointers that may own what it holds. Calls that
 * add or remove are checked through their returned size and through the public items member. For
 * the pointer vector, tracked objects count their deletions in a tally, which shows that owned
 * objects are deleted once, while those taken out or merely borrowed are left to the caller.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "liball/std/qv_event.h"
#include "liball/std/qv_protected_ptr_vec.h"
#include "liball/std/qv_protected_vector.h"
#include "tests/liball/std/tracked_value.h"

using text = gtstring<char>;
using texts = std::vector<text>;

TEST(QvProtectedVector, AppendRemoveAndIndexedTake) {
    qv_protected_vector<text> v;
    EXPECT_EQ(v.push_back("a"), 1);
    v << text("b") << texts{"a", "c"};
    EXPECT_EQ(v.items, (texts{"a", "b", "a", "c"}));
    EXPECT_EQ(v.rem("a"), 3);  // only the first match
    EXPECT_EQ(v.items, (texts{"b", "a", "c"}));
    // The whole element must match, so "ab" removes nothing and the size stays 3.
    EXPECT_EQ(v.rem("ab"), 3);

    struct row {
        int32_t index;
        const char* got;
        texts left;
    };
    // The rows share one vector, so each starts from what the one before left: taking index 1
    // yields "a" and then "c". An index outside the vector yields the given default and changes
    // nothing.
    for (const row& r : {row{-1, "none", {"b", "a", "c"}}, row{3, "none", {"b", "a", "c"}}, row{1, "a", {"b", "c"}},
                         row{1, "c", {"b"}}, row{0, "b", {}}, row{0, "none", {}}}) {
        EXPECT_EQ(v.rem_idx(r.index, "none"), text(r.got)) << r.index;
        EXPECT_EQ(v.items, r.left) << r.index;
    }
    v.pop_back();  // nothing to remove
    EXPECT_TRUE(v.items.empty());
    v << texts{"x", "y"};
    v.pop_back();
    v.cleanup();  // the elements stay
    EXPECT_EQ(v.items, texts{"x"});
}

TEST(QvProtectedVector, ImportAndExport) {
    qv_protected_vector<text> v;
    v << texts{"a", "b"};
    // False appends and true replaces the contents; both return the resulting size.
    EXPECT_EQ(v.import_vec({"c"}, false), 3u);
    EXPECT_EQ(v.items, (texts{"a", "b", "c"}));
    EXPECT_EQ(v.import_vec({"d", "e"}, true), 2u);
    EXPECT_EQ(v.items, (texts{"d", "e"}));

    texts out{"z"};
    EXPECT_EQ(v.export_vec(out, false), 3u);
    EXPECT_EQ(v.items.size(), 2u);
    // With true the export also empties the source, so out grows from 3 to 5 and v has nothing
    // left.
    EXPECT_EQ(v.export_vec(out, true), 5u);
    EXPECT_EQ(out, (texts{"z", "d", "e", "d", "e"}));
    EXPECT_TRUE(v.items.empty());

    qv_protected_vector<text> copy(v);
    v << text("only in v");
    EXPECT_TRUE(copy.items.empty());
}

TEST(QvProtectedPtrVec, VectorIsMadeOnFirstRealPushAndOwningDeletesTheRestOnce) {
    tally t;
    auto* handed_back = new tracked(t, 2);
    auto* by_index = new tracked(t, 3);
    {
        qv_protected_ptr_vec<tracked> v("qv_protected_ptr_vec", true);
        v.push_back(nullptr);
        EXPECT_FALSE(v.items);
        EXPECT_EQ(v.rem(handed_back), 0);
        EXPECT_EQ(v.rem_idx(0), nullptr);

        v.push_back(new tracked(t, 1));
        v.push_back(handed_back);
        v.push_back(by_index);
        v.push_back(new tracked(t, 4));
        // Objects 1, 3 and 4 remain, so index 3 is one past the end and index 1 is by_index.
        EXPECT_EQ(v.rem(handed_back), 3);
        EXPECT_EQ(v.rem_idx(-1), nullptr);
        EXPECT_EQ(v.rem_idx(3), nullptr);
        EXPECT_EQ(v.rem_idx(1), by_index);
        EXPECT_EQ(v.items->size(), 2u);

        v.auto_clean();  // deletes 1 and 4, then the vector can be used again
        EXPECT_FALSE(v.items);
        v.push_back(new tracked(t, 5));
        EXPECT_EQ(t.deleted, (std::map<int, int>{{1, 1}, {4, 1}}));
    }
    EXPECT_EQ(t.deleted, (std::map<int, int>{{1, 1}, {4, 1}, {5, 1}}));
    // Objects taken out belong to the caller again, so the test has to delete them.
    delete handed_back;
    delete by_index;

    tally u;
    // This object lives on the stack, so a vector that deleted it would free memory that never
    // came from new.
    tracked kept(u, 9);
    {
        qv_protected_ptr_vec<tracked> borrowing("qv_protected_ptr_vec", false);
        borrowing.push_back(&kept);
    }
    EXPECT_EQ(u.total(), 0);
}

TEST(QvProtectedPtrVec, OwningVectorLetsRunningThreadsGo) {
    // The thread captures its own shared pointer to the event, as it goes on waiting after the
    // vector that held it is gone.
    auto release = std::make_shared<qv_event>(true);
    std::promise<bool> finished;
    auto done = finished.get_future();
    {
        qv_protected_ptr_vec<std::thread> workers("qv_protected_ptr_vec", true);
        workers.push_back(new std::thread([release, &finished] { finished.set_value(release->wait_event(60000)); }));
    }  // deleting a running std::thread would end the process
    release->set_event();
    EXPECT_TRUE(done.get());
}
