#pragma once
// Folds one more value into a hash, for the hashed indexes keyed by tuples. The value is scrambled first (the
// splitmix64 finalizer): ids that differ by one must not land in neighbouring, colliding buckets.
#include <cstddef>
#include <cstdint>

namespace routing {

inline size_t hash_mix(size_t h, uint64_t v) {
    v ^= v >> 30;
    v *= 0xbf58476d1ce4e5b9ull;
    v ^= v >> 27;
    v *= 0x94d049bb133111ebull;
    v ^= v >> 31;
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

}  // namespace routing
