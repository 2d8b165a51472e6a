#pragma once
// Folds one more value into a hash, for the hashed indexes keyed by tuples. The hash so far goes in times an odd
// number, then the value is scrambled by one wide multiplication, its two halves folded together: the high half
// depends on every bit of the value, so ids that differ by one (or only in their high bits) do not land in
// neighbouring, colliding slots of a table indexed by the low bits. One multiplication where a finalizer of shifts
// and two multiplications took some fifteen instructions: the routing thread hashes a few hundred keys an event.
#include <cstddef>
#include <cstdint>

namespace routing {

inline size_t hash_mix(size_t h, uint64_t v) {
    const unsigned __int128 wide =
        static_cast<unsigned __int128>(v ^ (h * 0x9e3779b97f4a7c15ull)) * 0x94d049bb133111ebull;
    return static_cast<size_t>(static_cast<uint64_t>(wide) ^ static_cast<uint64_t>(wide >> 64));
}

}  // namespace routing
