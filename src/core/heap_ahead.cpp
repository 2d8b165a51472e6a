#include "src/core/heap_ahead.h"

#include <array>
#include <cstddef>
#include <cstdlib>

namespace core {

void keep_heap_ahead() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#else
    // Blocks below the C library's mmap threshold (128 kB), so that they come from the thread's own heap, freed
    // back into it together.
    constexpr size_t k_block = size_t{64} << 10;
    constexpr size_t k_page = 4096;
    std::array<void*, 32> blocks{};
    for (void*& b : blocks) {
        b = std::malloc(k_block);
        if (!b) break;
        auto* bytes = static_cast<volatile char*>(b);
        for (size_t at = 0; at < k_block; at += k_page) bytes[at] = 0;
    }
    for (void* b : blocks) std::free(b);
#endif
}

}  // namespace core
