// When the service runs itself anew for a huge-page heap: only where the system gives huge pages to memory that asks,
// never twice, never against a setting the user made, and without losing the user's other settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/heap_settings.h"

namespace {

TEST(HeapSettings, HugePageTunablesAskOnlyWhereItChangesSomething) {
    struct case_ {
        const char* present;
        const char* modes;
        std::optional<std::string> expected;
    };
    const case_ cases[] = {
        {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
        {"", "always [madvise] never", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=4", "always [madvise] never", "glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1"},
        // Already set, by the first run or by the user (either way): no second run.
        {"glibc.malloc.hugetlb=1", "always [madvise] never", std::nullopt},
        {"glibc.malloc.arena_max=4:glibc.malloc.hugetlb=0", "always [madvise] never", std::nullopt},
        {nullptr, "[always] madvise never", std::nullopt},
        {nullptr, "always madvise [never]", std::nullopt},
        {nullptr, "", std::nullopt},  // no transparent huge pages in this kernel
    };
    for (const case_& c : cases)
        EXPECT_EQ(service::huge_page_tunables(c.present, c.modes), c.expected)
            << (c.present ? c.present : "(unset)") << " / " << c.modes;
}

}  // namespace
