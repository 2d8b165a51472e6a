#pragma once
// A source as the routing engine sees it, with every answer set by the test: its kind and version, both ids, its
// switch, its log, orders database and configuration, and a position book and executor slot of its own. Its size
// factor is the connector's multiplier.
#include <memory>
#include <string>
#include <vector>

#include "src/dbinterface/zorbex_route.h"
#include "src/routing/run/executor_slot.h"
#include "src/routing/run/position_book.h"
#include "src/routing/links/routed_source.h"

namespace routing::testing {

class test_source : public routed_source {
public:
    int kind = metatrader;
    int version = 5;
    uint64_t raw_hash = 0x8000000000000005ull;
    std::string name = "Src A";
    std::string account = "5012345";
    bool on = true;
    bool boarding = false;
    std::vector<uint64_t> closed;
    std::shared_ptr<qv_log> log;
    std::shared_ptr<zorbex_mt_database> db;
    std::shared_ptr<config_handler> config;
    position_book positions;
    executor_slot slot;

    int source_kind() const override { return kind; }
    int mt_version() const override { return version; }
    uint64_t mtinstance_hash() const override { return raw_hash; }
    // The absolute value of the raw hash read as signed (-2^63 stays as it is).
    int64_t mtinstance_hash_signed() const override {
        const auto v = static_cast<int64_t>(raw_hash);
        return v < 0 && v != INT64_MIN ? -v : v;
    }
    std::string display_name() const override { return name; }
    bool active() const override { return on; }
    bool boarding_or_quiet() const override { return boarding; }
    qv_mfc_str fingerprint_short() const override { return qv_mfc_str("fp-" + name); }
    qv_mfc_str log_name() const override { return qv_mfc_str("src_" + name); }
    std::shared_ptr<qv_log> logger() const override { return log; }
    std::shared_ptr<zorbex_mt_database> dbhandler() const override { return db; }
    double route_size_factor(const zorbex_route& c) const override { return c.size_multiplier(); }
    std::shared_ptr<config_handler> configuration() const override { return config; }
    qv_mfc_str CreateOCAName(unsigned long long ticket) const override {
        return qv_mfc_str("oca_t" + std::to_string(ticket) + "_" + account + "_" + std::to_string(version));
    }
    void addPosidClosed(uint64_t position_id) override { closed.push_back(position_id); }
    position_book& book() override { return positions; }
    executor_slot& exec_slot() override { return slot; }
};

}  // namespace routing::testing
