#pragma once
// The 64-bit FNV-1a hash (standard offset basis and prime) of a byte string: cheap, stable across runs and builds.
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
