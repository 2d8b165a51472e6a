// The open-addressing map of the order book's indexes: it answers as a node-based map does through long runs of
// insertions and erasures, also when every key lands in a few slots (erasure must close its hole without losing a key
// that probed past it), and across growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "src/core/flat_map.h"

namespace {

struct value {
    int64_t n = 0;
    int32_t rows = 0;
};

// Keys crowded into few homes, so that probing chains wrap around the end of the array and cross each other.
struct crowded_hash {
    size_t operator()(int64_t k) const noexcept { return static_cast<size_t>(k % 3) * 7 + 13; }
};
struct spread_hash {
    size_t operator()(int64_t k) const noexcept { return static_cast<size_t>(k) * 0x9e3779b97f4a7c15ull; }
};

template <typename Hash>
void matches_a_node_map_through_random_changes(uint32_t seed) {
    flat_map<int64_t, value, Hash> m(-1);
    std::unordered_map<int64_t, value> want;
    std::mt19937 rnd(seed);
    for (int step = 0; step < 20000; ++step) {
        const int64_t key = static_cast<int64_t>(rnd() % 300);
        switch (rnd() % 4) {
            case 0:
            case 1: {
                auto [v, made] = m.try_emplace(key);
                ASSERT_EQ(made, !want.count(key)) << "step " << step;
                v->n += key;
                ++v->rows;
                value& w = want[key];
                w.n += key;
                ++w.rows;
                break;
            }
            case 2:
                ASSERT_EQ(m.erase(key), want.erase(key) == 1) << "step " << step;
                break;
            default: {
                const value* v = m.find(key);
                const auto w = want.find(key);
                ASSERT_EQ(v != nullptr, w != want.end()) << "step " << step << " key " << key;
                if (v) {
                    EXPECT_EQ(v->n, w->second.n);
                    EXPECT_EQ(v->rows, w->second.rows);
                }
            }
        }
        ASSERT_EQ(m.size(), want.size());
    }
    size_t seen = 0;
    m.for_each([&](int64_t k, const value& v) {
        ++seen;
        ASSERT_TRUE(want.count(k));
        EXPECT_EQ(v.n, want[k].n);
    });
    EXPECT_EQ(seen, want.size());
}

TEST(FlatMap, AnswersAsANodeMapThroughInsertionsAndErasures) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        matches_a_node_map_through_random_changes<crowded_hash>(seed);
        matches_a_node_map_through_random_changes<spread_hash>(seed);
    }
}

TEST(FlatMap, KeepsEveryKeyThroughGrowthAndClear) {
    flat_map<int64_t, value, spread_hash> m(-1);
    m.reserve(4);
    for (int64_t k = 0; k < 5000; ++k) m[k].n = k * 2;
    ASSERT_EQ(m.size(), 5000u);
    for (int64_t k = 0; k < 5000; ++k) {
        const value* v = m.find(k);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(v->n, k * 2);
    }
    EXPECT_EQ(m.find(5000), nullptr);
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.find(7), nullptr);
    EXPECT_TRUE(m.try_emplace(7).second);  // a cleared key comes back new, its value blank
    EXPECT_EQ(m.find(7)->n, 0);
}

}  // namespace
