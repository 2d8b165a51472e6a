#pragma once
// The uids of the book's rows under each (target, id) of one index (by position, by ticket), and what the rows
// under each come to (their sum, kept by the owner as the rows change). Most ids have a few rows (an entry, its
// legs, a close): those lie in the key's own slot of one flat array beside the sum, so a row's entry and its share
// of the sum are made with one look-up (a node-based multimap allocated a node for every row and read a bucket and
// a node per look-up). The rows past the slot's room wait in a multimap beside it. The order of a key's uids is
// not kept. A key stays while it has a uid or a sum of some row.
// Not thread-safe: the book lock guards it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "src/core/flat_map.h"
#include "src/routing/registry/hash_mix.h"

namespace routing {

class uid_index {
public:
    using key = std::pair<int32_t, int64_t>;
    struct key_hash {
        size_t operator()(const key& k) const noexcept {
            return hash_mix(static_cast<uint32_t>(k.first), static_cast<uint64_t>(k.second));
        }
    };

    // What the rows under a key come to: their signed whole filled quantities, how many rows and how many entries.
    struct sum {
        int64_t net = 0;
        int32_t rows = 0;
        int32_t entries = 0;
    };

    void add(const key& k, int64_t uid) { add_uid(slots_[k], k, uid); }
    // add, and the row's share of the key's sum (add_to_sum) with the same look-up.
    void add(const key& k, int64_t uid, const sum& share) {
        uids& u = slots_[k];
        add_uid(u, k, uid);
        add_to(u, k, share);
    }
    // Adds the share (rows and entries below 0 take a row away) to the key's sum; a sum of no rows (or fewer) is
    // emptied, and leaves with its key when the key has no uid.
    void add_to_sum(const key& k, const sum& share) { add_to(slots_[k], k, share); }
    // The key's sum; null when the key has neither uid nor sum.
    const sum* sum_of(const key& k) const {
        const uids* u = slots_.find(k);
        return u ? &u->total : nullptr;
    }
    // Every entry of the uid under the key.
    void remove(const key& k, int64_t uid) {
        uids* u = slots_.find(k);
        if (!u) return;
        for (int32_t i = 0; i < std::min(u->count, k_inline);) {
            if (u->first[i] != uid) {
                ++i;
                continue;
            }
            // The hole takes a uid from beyond the slot when there is one, else the slot's last.
            if (u->count > k_inline) {
                const auto spill = more_.find(k);
                u->first[i] = spill->second;
                more_.erase(spill);
            } else {
                u->first[i] = u->first[u->count - 1];
            }
            --u->count;
        }
        if (u->count > k_inline) {
            auto [first, last] = more_.equal_range(k);
            for (auto it = first; it != last;) {
                if (it->second == uid) {
                    it = more_.erase(it);
                    --u->count;
                } else {
                    ++it;
                }
            }
        }
        if (u->count == 0 && u->total.rows == 0) slots_.erase(k);
    }
    // The first entry of `from` under the key takes the uid `to`; false when there is none.
    bool replace(const key& k, int64_t from, int64_t to) {
        uids* u = slots_.find(k);
        if (!u) return false;
        for (int32_t i = 0; i < std::min(u->count, k_inline); ++i)
            if (u->first[i] == from) {
                u->first[i] = to;
                return true;
            }
        auto [first, last] = more_.equal_range(k);
        for (auto it = first; it != last; ++it)
            if (it->second == from) {
                it->second = to;
                return true;
            }
        return false;
    }
    template <typename F>
    void for_each(const key& k, F&& f) const {
        const uids* u = slots_.find(k);
        if (!u) return;
        for (int32_t i = 0; i < std::min(u->count, k_inline); ++i) f(u->first[i]);
        if (u->count <= k_inline) return;
        auto [first, last] = more_.equal_range(k);
        for (auto it = first; it != last; ++it) f(it->second);
    }
    void prefetch(const key& k) const { slots_.prefetch(k); }
    // prefetch of the key whose key_hash is `hash`.
    void prefetch_hashed(size_t hash) const { slots_.prefetch_hashed(hash); }
    void reserve(size_t keys) { slots_.reserve(keys); }
    void clear() {
        slots_.clear();
        more_.clear();
    }

private:
    // Five uids, the count and the sum lie with the key in one slot of 80 bytes.
    static constexpr int32_t k_inline = 5;
    struct uids {
        int64_t first[k_inline] = {};
        int32_t count = 0;  // all of the key's uids, those in `more_` too
        sum total;
    };
    void add_uid(uids& u, const key& k, int64_t uid) {
        if (u.count < k_inline) u.first[u.count] = uid;
        else more_.emplace(k, uid);
        ++u.count;
    }
    // `u` is the slot of `k`.
    void add_to(uids& u, const key& k, const sum& share) {
        u.total.net += share.net;
        u.total.rows += share.rows;
        u.total.entries += share.entries;
        if (u.total.rows > 0) return;
        u.total = sum{};
        if (u.count == 0) slots_.erase(k);
    }
    flat_map<key, uids, key_hash> slots_{{INT32_MIN, INT64_MIN}};
    std::unordered_multimap<key, int64_t, key_hash> more_;
};

}  // namespace routing
