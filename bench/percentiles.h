#pragma once
// One line of a benchmark's figures: how many, the median, the 99th percentile and the maximum, in microseconds;
// and one quantile of them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

// The q-quantile (0..1) of figures already in order.
inline int64_t quantile_of_sorted(const std::vector<int64_t>& sorted, double q) {
    return sorted[static_cast<size_t>(static_cast<double>(sorted.size() - 1) * q)];
}

// The q-quantile (0..1) of the figures, 0 without any.
inline int64_t percentile(std::vector<int64_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return quantile_of_sorted(v, q);
}

inline void print_percentiles(const char* what, std::vector<int64_t> v) {
    if (v.empty()) {
        std::printf("%-16s n=0\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-16s n=%zu p50=%lld us p99=%lld us max=%lld us\n", what, v.size(),
                static_cast<long long>(quantile_of_sorted(v, 0.5)), static_cast<long long>(quantile_of_sorted(v, 0.99)),
                static_cast<long long>(v.back()));
}

}  // namespace bench
