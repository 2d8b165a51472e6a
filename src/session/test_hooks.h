#pragma once
// File-driven hooks for an outside test driver: a request file dropped into the hooks folder is read, deleted and
// performed on the core thread's slow chain, and the result is written to a done file beside it. Switched on only
// when VLX_TEST_HOOKS is exactly "1".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace core {

// One live copy of a source, as the live-orders hook lists it.
struct live_copy {
    long long target = 0;
    long long uid = 0;
    std::string role;
    std::string symbol;
};

// The lines of a signal_source request, as the source set-up receives them.
struct signal_source_request {
    std::string name, token, targets, mapping_set, enabled_line, allocations;
};

// The operations the hooks drive. They belong to other subsystems; an operation left empty answers
// "error=not available" in its done file.
struct test_hook_services {
    std::function<int(const std::string& positions, bool has_orders, const std::string& orders)> publish_reports;
    std::function<int()> request_mappings;
    std::function<int64_t(const std::string& from, const std::string& to)> copy_mapping_set;
    std::function<bool(const std::string& customer, long group, std::string& key, std::string& error)> create_key;
    std::function<bool(long long source_hash, long target, bool enable)> set_route_enabled;
    std::function<std::string(const signal_source_request&)> signal_source;
    // False when no source has the token.
    std::function<bool(const std::string& token, std::vector<live_copy>& out)> live_orders_of_source;
    std::function<bool(long long uid)> cancel_order;
    std::function<void(const std::string& path, bool value)> set_config_bool;
    std::function<void(long target, bool active, int& rc)> set_target_active;
    std::function<int()> maintain_all_sources;
    // The pending orders and executions tables as lines: "pending=N", one "pending <uid> <status> <ticket> <symbol>"
    // per row, "executions=N", one "execution <action> <size> <symbol> <account>" per row.
    std::function<std::string()> trading_tables;
    // Blocks (true) or releases a source's new entries by hand; answers whether it is blocked by hand afterwards.
    std::function<bool(long long source_id, bool block)> perf_block;
};

void set_test_hook_services(test_hook_services services);

// The slow-chain step: handles every request present in the hooks folder ("test_hooks" in the data folder).
void test_hooks();

// The same in a given folder, whatever the switch says.
void run_test_hooks_in(const std::string& folder);

}  // namespace core
