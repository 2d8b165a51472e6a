/*
 * Checks keyed maps that hold shared pointers or plain values behind a lock. The typed suites run
 * one body over an ordered map and its hashed twin, so they look at counts and lookups, while the
 * checks of export order use the ordered maps directly. Tracked objects report their destruction
 * to a tally under their value, which shows the moment a map lets go of them. The tally is
 * declared before the maps and pointers that refer to it, so it outlives them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "liball/std/qv_string_to_shared_pointer.h"
#include "liball/std/qv_type_to_ptr.h"
#include "liball/std/qv_type_to_shared_ptr.h"
#include "liball/std/qv_type_to_type.h"
#include "tests/liball/std/tracked_value.h"

namespace {

// Builds M with the first form it accepts: a label and a flag, a label alone, or no arguments. The
// branches have to be if constexpr, since the ones not taken would not compile for a map without
// that constructor.
template <typename M>
M make_map() {
    if constexpr (std::is_constructible_v<M, gtstring<char>, bool>) return M("test_map", false);
    else if constexpr (std::is_constructible_v<M, gtstring<char>>) return M("test_map");
    else return M();
}

}  // namespace

// The ordered maps and their hashed twins behave alike apart from export order.
template <typename M>
class SharedPtrMaps : public ::testing::Test {};
using shared_ptr_maps = ::testing::Types<qv_type_to_shared_ptr<int, tracked>, qv_type_to_shared_ptr_uo<int, tracked>>;
TYPED_TEST_SUITE(SharedPtrMaps, shared_ptr_maps);

TYPED_TEST(SharedPtrMaps, AddReplacesRemAndDelTakeOutAndEveryClearEmpties) {
    tally t;
    TypeParam m = make_map<TypeParam>();
    EXPECT_TRUE(m.add(1, std::make_shared<tracked>(t, 1)));
    EXPECT_TRUE(m.add(1, std::make_shared<tracked>(t, 11)));  // the first is released
    EXPECT_EQ(t.deleted[1], 1);
    EXPECT_EQ(m.get(1, nullptr)->value, 11);
    auto fallback = std::make_shared<tracked>(t, 0);
    EXPECT_EQ(m.get(9, fallback), fallback);

    m.add(2, std::make_shared<tracked>(t, 2));
    // The map hands over its reference, so the object lives on in taken and can still be read
    // after its entry is gone.
    auto taken = m.rem(2);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->value, 2);
    EXPECT_FALSE(m.rem(2));
    EXPECT_TRUE(m.del(1));
    EXPECT_FALSE(m.del(1));
    // The map held the last reference to object 11, so del destroyed it.
    EXPECT_EQ(t.deleted[11], 1);

    for (int clear_kind = 0; clear_kind < 3; ++clear_kind) {
        m.add(3, std::make_shared<tracked>(t, 3));
        // An empty pointer is stored as an entry of its own and counts in the export below.
        m.add(4, nullptr);
        std::vector<std::shared_ptr<tracked>> out;
        if (clear_kind == 0) m.clear();
        if (clear_kind == 1) m.clear_map();
        if (clear_kind == 2) {
            EXPECT_EQ(m.export_elements(out, true), 2u);  // empty pointers are exported too
        }
        // In the last round out holds the only reference to object 3, so it must be emptied before
        // the tally can show the third deletion. In the first two rounds it is empty already.
        out.clear();
        EXPECT_EQ(m.export_elements_const(out), 0u) << clear_kind;
        EXPECT_EQ(t.deleted[3], clear_kind + 1);
    }
}

TYPED_TEST(SharedPtrMaps, ConcurrentWritersAreSerialised) {
    tally t;
    {
        TypeParam m = make_map<TypeParam>();
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&, w] {
                // Each writer has its own key range, starting at 0, 1000, 2000 or 3000. Every odd
                // step removes the even key added just before, so 250 odd keys per writer remain,
                // 1000 in all.
                for (int i = 0; i < 500; ++i) {
                    m.add(w * 1000 + i, std::make_shared<tracked>(t, w * 1000 + i));
                    if (i % 2) m.del(w * 1000 + i - 1);
                }
            });
        for (auto& w : writers) w.join();
        std::vector<std::shared_ptr<tracked>> out;
        EXPECT_EQ(m.export_elements_const(out), 1000u);
    }
    // Once the map and the exported vector are gone, all 4 * 500 objects must have been destroyed,
    // whether by del or by the map's end.
    EXPECT_EQ(t.total(), 2000);
}

TEST(QvTypeToSharedPtr, ExportsInKeyOrderAfterWhatTheVectorHeld) {
    qv_type_to_shared_ptr<int, int> m;
    for (int key : {3, 1, 2}) m.add(key, std::make_shared<int>(key * 10));
    // The empty pointer under key 0 sorts first, so it lands at out[1], right behind the -1 that
    // the vector already held.
    m.add(0, nullptr);
    std::vector<std::shared_ptr<int>> out{std::make_shared<int>(-1)};
    EXPECT_EQ(m.export_elements(out, false), 5u);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(*out[0], -1);
    EXPECT_FALSE(out[1]);
    EXPECT_EQ(*out[2], 10);
    EXPECT_EQ(*out[3], 20);
    EXPECT_EQ(*out[4], 30);
    // Copies are independent maps holding the same objects.
    qv_type_to_shared_ptr<int, int> copy(m);
    m.clear_map();
    EXPECT_EQ(copy.get(3, nullptr), out[4]);
}

template <typename M>
class ValueMaps : public ::testing::Test {};
using value_maps = ::testing::Types<qv_type_to_type<int64_t, int32_t>, qv_type_to_type_uo<int64_t, int32_t>>;
TYPED_TEST_SUITE(ValueMaps, value_maps);

TYPED_TEST(ValueMaps, GetAddExportAndClean) {
    TypeParam m = make_map<TypeParam>();
    std::vector<int32_t> out{7};
    // The result is the size of the vector after the call, not the number of elements added.
    EXPECT_EQ(m.export_elements(out, true), 1u);  // nothing to add, the vector stays
    EXPECT_EQ(out, std::vector<int32_t>{7});

    EXPECT_EQ(m.get(5, -1), -1);
    EXPECT_TRUE(m.add(5, 50));
    EXPECT_TRUE(m.add(5, 55));
    EXPECT_TRUE(m.add(6, 60));
    EXPECT_EQ(m.get(5, -1), 55);

    std::vector<int64_t> keys{1};
    // One key was there and two are added, which gives 3. The values grow from 1 to 3 and then to
    // 5, and the second of those exports also empties the map, so key 5 falls back to -1.
    EXPECT_EQ(m.export_keys(keys), 3u);
    EXPECT_EQ(m.export_elements(out, false), 3u);
    EXPECT_EQ(m.export_elements(out, true), 5u);
    EXPECT_EQ(m.get(5, -1), -1);
    m.add(1, 1);
    m.auto_clean();
    EXPECT_EQ(m.get(1, -1), -1);
}

TEST(QvTypeToType, TextKeysExportByteWiseAndValuesFollowKeyOrder) {
    qv_type_to_type<gtstring<char>, int> m("qv_type_to_type", false);
    m.add("a", 1);
    m.add("B", 2);
    m.add("AB", 3);
    m.add("ABC", 4);
    std::vector<gtstring<char>> keys;
    m.export_keys(keys);
    // Upper-case letters have smaller byte values than lower-case ones, so "B" comes before "a",
    // and a prefix such as "AB" comes before "ABC".
    EXPECT_EQ(keys, (std::vector<gtstring<char>>{"AB", "ABC", "B", "a"}));
    std::vector<int> values;
    m.export_elements(values, false);
    EXPECT_EQ(values, (std::vector<int>{3, 4, 2, 1}));

    qv_type_to_type<uint64_t, bool> flags("qv_type_to_type", false);
    flags.add(2, true);
    flags.add(1, false);
    // std::vector<bool> hands out proxies instead of references to bool, so this also proves that
    // the export compiles and works for it. The held true stays first, followed by key 1 and key
    // 2.
    std::vector<bool> bits{true};
    EXPECT_EQ(flags.export_elements(bits, false), 3u);
    EXPECT_EQ(bits, (std::vector<bool>{true, false, true}));

    // Copies are independent.
    qv_type_to_type<gtstring<char>, int> copy(m);
    qv_type_to_type<gtstring<char>, int> assigned("assigned", false);
    assigned.add("old", 9);
    assigned = m;
    // Self-assignment must keep the contents; a map that cleared itself before copying would lose
    // "B" here.
    assigned = assigned;
    m.auto_clean();
    EXPECT_EQ(copy.get("B", 0), 2);
    EXPECT_EQ(assigned.get("B", 0), 2);
    EXPECT_EQ(assigned.get("old", 0), 0);
}

TEST(QvStringToSharedPointer, AddCountsEntriesAndGetMissesGiveEmpty) {
    tally t;
    {
        qv_string_to_shared_pointer<tracked> m("qv_string_to_shared_pointer", false);
        EXPECT_EQ(m.add("U1", std::make_shared<tracked>(t, 1)), 1);
        EXPECT_EQ(m.add("U2", std::make_shared<tracked>(t, 2)), 2);
        // Adding under a known key replaces the pointer, so the number of entries stays 2 and
        // object 1 is released.
        EXPECT_EQ(m.add("U1", std::make_shared<tracked>(t, 3)), 2);
        EXPECT_EQ(t.deleted[1], 1);
        EXPECT_EQ(m.get("U1")->value, 3);
        EXPECT_FALSE(m.get("u1"));
        m.auto_clean();
        EXPECT_FALSE(m.get("U2"));
        EXPECT_EQ(t.deleted[2], 1);
        // This entry is left in the map on purpose, so the total of 4 below also covers the
        // destructor.
        m.add("U4", std::make_shared<tracked>(t, 4));
    }
    EXPECT_EQ(t.total(), 4);
}

TEST(QvContainers, OwnerHoldingTheLockKeepsOtherThreadsOut) {
    qv_type_to_type<int, int> m("qv_type_to_type", false);
    m.lock();
    m.add(1, 1);  // the owner may call its operations while it holds the lock
    bool other_got_in = true;
    // The attempt must come from another thread, because the owner could take the lock again.
    // Joining before the flag is read makes a plain bool sufficient.
    std::thread other([&] {
        other_got_in = m.try_lock();
        if (other_got_in) m.unlock();
    });
    other.join();
    EXPECT_FALSE(other_got_in);
    m.unlock();
}
