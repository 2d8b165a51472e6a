#pragma once
// The harness's stage timers as the benchmarks print them: one line per stage, its count, average and maximum.
#include <cstdio>

#include "src/routing/loadtest/loadtest.h"

namespace bench {

inline void print_stages() {
    const char* names[] = {"order book look-up", "hand-off and booking", "trail",     "whole send",
                           "rows recorded/event", "run CPU/event",        "record CPU", "send CPU",
                           "send thread wake",   "intake to routing",   "run off its processor"};
    static_assert(sizeof names / sizeof names[0] == routing::stage_count);
    for (int i = 0; i < routing::stage_count; ++i) {
        const routing::stage_timer t = routing::loadtest_stage_get(static_cast<routing::stage>(i));
        std::printf("%-20s n=%d p50=%lld us p99=%lld us avg=%lld us max=%lld us\n", names[i], t.count,
                    static_cast<long long>(t.p50), static_cast<long long>(t.p99),
                    static_cast<long long>(t.count ? t.sum / t.count : 0), static_cast<long long>(t.max));
    }
}

}  // namespace bench
