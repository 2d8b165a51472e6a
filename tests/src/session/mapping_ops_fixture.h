#pragma once
// The session the mapping page operations run in, for their own tests and the web area's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/session/app.h"
#include "src/session/mapping_ops.h"
#include "tests/src/config/env_guard.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/mapping/mapping_fixture.h"

namespace vlx_test {

// A running session: the mapping store, a global state whose connectors the test gives sets, and (when a test asks
// for one) a configuration handler over a config.json it writes.
struct mapping_ops_fixture : vlx_test::globals_fixture {
    vlx_app app;
    vlx_test::env_guard env;
    mapping::mapping_db& store = mapping::db();
    long long next_source = 0x7000000000000001LL;

    void SetUp() override {
        globals_fixture::SetUp();
        stored_target(1, 0, "U1");
        g->load_targets();
        app.global_state = std::shared_ptr<zorb_globals>(std::move(g));
    }
    void TearDown() override {
        app.config.reset();
        app.global_state.reset();
        globals_fixture::TearDown();
    }

    // n more connectors (each from a source of its own into target 1) use the set.
    void give_connectors(int64_t set, int n) {
        for (int i = 0; i < n; ++i) {
            zorbex_route r;
            r.source_uid = next_source++;
            r.target_id = 1;
            r.mapping_set_id = set;
            ASSERT_TRUE(app.global_state->save_route(r));
        }
    }
    void use_config(const std::string& json) {
        const auto root = dir / "root";
        ASSERT_TRUE(qvpaths::set_data_root(root.string()));
        std::filesystem::create_directories(root / "config");
        std::ofstream(root / "config/config.json") << json;
        app.config = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
        ASSERT_TRUE(app.config->local());
    }

    int64_t contract(int64_t conid, const std::string& symbol, const std::string& sec_type = "STK") {
        mapping::contract_row c;
        c.conid = conid;
        c.symbol = symbol;
        c.sec_type = sec_type;
        c.exchange = "SMART";
        c.currency = "USD";
        return store.contract_save(c);
    }
    int64_t basket(const std::string& name, std::vector<int64_t> contracts, int kind = 0) {
        mapping::basket_row b;
        b.name = name;
        b.kind = kind;
        b.comment = "kept";
        for (auto uid : contracts) {
            mapping::basket_row::leg leg;
            leg.contract_uid = uid;
            b.legs.push_back(leg);
        }
        return store.basket_save(b);
    }
    // A row of a type-0 set to a contract or (kind 1) a basket.
    int64_t row_to(int64_t set, const std::string& symbol, int64_t target, int kind = 0) {
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = kind;
        r.target_ref = target;
        return store.mapping_save(r);
    }
    std::string raw(const std::string& sql) { return vlx_test::raw_one(mapping_path, sql); }
};

}  // namespace vlx_test
