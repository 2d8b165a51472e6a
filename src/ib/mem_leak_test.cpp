#include "src/ib/mem_leak_test.h"

#include "src/ib/ib_api.h"

mem_leak_test::mem_leak_test() : texts_(100, "mem leaking string") {}

void ib_api::test_mem_leak_test(const std::shared_ptr<mem_leak_map>& map, int n) {
    if (!map || n < 1) return;
    for (int i = 0; i < n; ++i) (*map)[i] = std::make_shared<mem_leak_test>();
}
