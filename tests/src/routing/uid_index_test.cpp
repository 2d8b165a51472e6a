// The book's position and ticket index: a key's uids as a multimap would hold them, through additions past the
// slot's room, removals that must pull a spilled uid back into the slot, and uids replaced in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "src/routing/registry/uid_index.h"

namespace {

using routing::uid_index;

std::vector<int64_t> uids_of(const uid_index& index, const uid_index::key& k) {
    std::vector<int64_t> out;
    index.for_each(k, [&out](int64_t uid) { out.push_back(uid); });
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int64_t> uids_of(const std::multimap<uid_index::key, int64_t>& want, const uid_index::key& k) {
    std::vector<int64_t> out;
    auto [first, last] = want.equal_range(k);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UidIndex, HoldsAKeysUidsAsAMultimapThroughRandomChanges) {
    uid_index index;
    std::multimap<uid_index::key, int64_t> want;
    std::mt19937 rnd(7);
    // Few keys and few uids: keys run past the slot's five, and the same uid comes twice under one key.
    for (int step = 0; step < 20000; ++step) {
        const uid_index::key k{static_cast<int32_t>(1 + rnd() % 3), static_cast<int64_t>(rnd() % 4)};
        const auto uid = static_cast<int64_t>(rnd() % 12) - 4;
        switch (rnd() % 5) {
            case 0:
            case 1:
                index.add(k, uid);
                want.emplace(k, uid);
                break;
            case 2: {
                index.remove(k, uid);
                auto [first, last] = want.equal_range(k);
                for (auto it = first; it != last;) it = it->second == uid ? want.erase(it) : std::next(it);
                break;
            }
            case 3: {
                const auto to = uid + 100;
                bool had = false;
                auto [first, last] = want.equal_range(k);
                for (auto it = first; it != last && !had; ++it)
                    if (it->second == uid) {
                        it->second = to;
                        had = true;
                    }
                ASSERT_EQ(index.replace(k, uid, to), had) << "step " << step;
                break;
            }
            default:
                ASSERT_EQ(uids_of(index, k), uids_of(want, k)) << "step " << step;
        }
    }
    for (int32_t t = 1; t <= 3; ++t)
        for (int64_t id = 0; id < 4; ++id) EXPECT_EQ(uids_of(index, {t, id}), uids_of(want, {t, id}));
}

TEST(UidIndex, AKeyEmptiedAndFilledAgainStartsBlank) {
    uid_index index;
    for (int64_t uid = 1; uid <= 7; ++uid) index.add({1, 9}, uid);
    for (int64_t uid = 1; uid <= 7; ++uid) index.remove({1, 9}, uid);
    EXPECT_TRUE(uids_of(index, {1, 9}).empty());
    index.add({1, 9}, 42);
    EXPECT_EQ(uids_of(index, {1, 9}), std::vector<int64_t>{42});
    index.clear();
    EXPECT_TRUE(uids_of(index, {1, 9}).empty());
}

}  // namespace
