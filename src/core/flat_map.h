#pragma once
// A hash map of small keys and values that own nothing (trivially destructible), held in one array (open
// addressing, linear probing): a look-up mostly reads one slot, one cache line, where a node-based map reads its
// bucket, the node, and often the next node's key to find where the bucket ends. The routing thread wakes to a cold
// cache between a slow source's events, and each line it reads then is a trip to memory.
// `empty` is a key never stored: it marks the free slots. At most half the slots are in use, so that a look-up seldom
// probes further than the next slot. Pointers to values stay valid until the next try_emplace (also of a key
// already there: it may grow the array first) or erasure.
// Not thread-safe: the owner locks around it.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

template <typename K, typename V, typename Hash, typename Eq = std::equal_to<K>>
class flat_map {
    static_assert(std::is_trivially_destructible_v<K> && std::is_trivially_destructible_v<V>);

public:
    explicit flat_map(K empty) : empty_(empty) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    V* find(const K& key) { return const_cast<V*>(std::as_const(*this).find(key)); }
    const V* find(const K& key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            const slot& s = slots_[i];
            if (eq_(s.key, key)) return &s.value;
            if (eq_(s.key, empty_)) return nullptr;
        }
    }
    bool contains(const K& key) const { return find(key) != nullptr; }
    // Asks for the line of the key's slot, for a find soon after: a caller about to look up many keys asks for
    // all of them first, and their trips to memory overlap instead of following one another.
    void prefetch(const K& key) const { prefetch_hashed(hash_(key)); }
    // prefetch of the key whose Hash is `hash`: a caller asking several maps of one Hash for one key hashes it once.
    void prefetch_hashed(size_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
    }

    // The key's value, made value-initialised when the key is new; and whether it is new.
    std::pair<V*, bool> try_emplace(const K& key) {
        if (2 * (size_ + 1) > slots_.size()) grow(2 * (size_ + 1));
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            slot& s = slots_[i];
            if (eq_(s.key, key)) return {&s.value, false};
            if (eq_(s.key, empty_)) {
                s.key = key;
                s.value = V{};
                ++size_;
                return {&s.value, true};
            }
        }
    }
    V& operator[](const K& key) { return *try_emplace(key).first; }

    // False when the key is not there. The slots after it that probed past it move back (no tombstones), so a
    // long run of insertions and erasures never slows the look-ups.
    bool erase(const K& key) {
        if (slots_.empty()) return false;
        size_t i = home(key);
        while (!eq_(slots_[i].key, key)) {
            if (eq_(slots_[i].key, empty_)) return false;
            i = (i + 1) & mask_;
        }
        for (size_t j = (i + 1) & mask_; !eq_(slots_[j].key, empty_); j = (j + 1) & mask_) {
            // The slot at j may fill the hole at i when its home does not lie after the hole (cyclically).
            const size_t h = home(slots_[j].key);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = empty_;
        --size_;
        return true;
    }

    void clear() {
        for (slot& s : slots_) s.key = empty_;
        size_ = 0;
    }
    // Room for `n` keys without growing.
    void reserve(size_t n) {
        if (2 * n > slots_.size()) grow(2 * n);
    }
    template <typename F>
    void for_each(F&& f) const {
        for (const slot& s : slots_)
            if (!eq_(s.key, empty_)) f(s.key, s.value);
    }

private:
    struct slot {
        K key;
        V value;
    };

    size_t home(const K& key) const { return hash_(key) & mask_; }

    void grow(size_t wanted) {
        size_t n = 16;
        while (n < wanted) n *= 2;
        std::vector<slot> old = std::exchange(slots_, std::vector<slot>(n, slot{empty_, V{}}));
        mask_ = n - 1;
        size_ = 0;
        for (const slot& s : old)
            if (!eq_(s.key, empty_)) try_emplace(s.key).first[0] = s.value;
    }

    std::vector<slot> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
    K empty_;
    [[no_unique_address]] Hash hash_;
    [[no_unique_address]] Eq eq_;
};
