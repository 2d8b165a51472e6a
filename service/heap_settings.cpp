#include "service/heap_settings.h"

#include <malloc.h>

namespace service {

void keep_freed_memory() {
    constexpr int trim_threshold = 32 << 20;
    constexpr int top_pad = 16 << 20;
    // Refused (0) under a sanitizer's allocator, which keeps its own: nothing to do then.
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
    mallopt(M_TOP_PAD, top_pad);
}

}  // namespace service
