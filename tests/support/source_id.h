#pragma once
// A source's key as the copier's registry makes it from the source's identity text: the identity's FNV-1a hash read
// as signed and made non-negative. Header only: the binaries that use it link liball's std library.
#include <cstdint>
#include <string>

#include "liball/std/fnv1a.h"

namespace vlx_test {

inline int64_t source_id_of(const std::string& identity) {
    const auto v = static_cast<int64_t>(fnv1a_64(identity));
    return v < 0 && v != INT64_MIN ? -v : v;
}

}  // namespace vlx_test
