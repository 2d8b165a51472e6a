#pragma once
// The facade's memory self-test (ib_api::test_mem_leak_test): objects of a known size that a test fills a map with and then drops, so that a
// leak checker sees whether shared objects replaced in a map are released.
#include <map>
#include <memory>
#include <string>
#include <vector>

class mem_leak_test {
public:
    mem_leak_test();
    virtual ~mem_leak_test() = default;

private:
    std::vector<std::string> texts_;  // 100 times "mem leaking string"
};

using mem_leak_map = std::map<int, std::shared_ptr<mem_leak_test>>;
