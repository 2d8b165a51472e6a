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

inline uint32_t fnv1a_32(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}
