#pragma once
// The FNV-1a hashes (standard offset bases and primes) of a byte string: cheap, stable across runs and builds.
#include <cstdint>
#include <string_view>

inline uint64_t fnv1a_64(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The low 31 bits of fnv1a_64, never 0: a positive 32-bit number for ids a peer takes as a signed int.
inline int32_t fnv1a_64_low31(std::string_view bytes) {
    const auto id = static_cast<int32_t>(fnv1a_64(bytes) & 0x7fffffffULL);
    return id == 0 ? 1 : id;
}

inline uint32_t fnv1a_32(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}
