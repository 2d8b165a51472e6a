#include "src/core/heap_keep.h"

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace core {

namespace {
std::atomic<bool> g_keeps_freed{false};
}  // namespace

void keep_freed_memory() {
    constexpr int trim_threshold = 32 << 20;
    constexpr int top_pad = 16 << 20;
    // Refused (0) under a sanitizer's allocator, which keeps its own: nothing to do then.
    const bool kept = mallopt(M_TRIM_THRESHOLD, trim_threshold) == 1;
    mallopt(M_TOP_PAD, top_pad);
    g_keeps_freed = kept;
}

void keep_heap_ahead() {
    if (!g_keeps_freed.load(std::memory_order_relaxed)) return;
    // Blocks below the C library's mmap threshold (128 kB, fixed once the trim threshold is set), so that they come
    // from the thread's own heap, freed back into it together.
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
}

}  // namespace core
