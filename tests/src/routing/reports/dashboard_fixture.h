#pragma once
// The dashboard over real stores: a data folder with the registry of sources (global state, config.zorbdb), a
// performance.db written through the ledger and an orders.db booked through the order registry. Trades are
// recorded as an entry and an exit row of one position.
#include <cstdint>
#include <filesystem>
#include <string>

#include "src/routing/perf/perf_ledger.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/reports/perf_dashboard.h"
#include "tests/src/mtinstance_map/registry_fixture.h"

namespace vlx_test {

struct dashboard_fixture : registry_fixture {
    void SetUp() override {
        registry_fixture::SetUp();
        ASSERT_TRUE(routing::perf_open((dir / "performance.db").string()));
        ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
        perf_dashboard::set_configuration(handler);
    }
    void TearDown() override {
        perf_dashboard::set_configuration(nullptr);
        routing::registry().close();
        routing::perf_close();
        registry_fixture::TearDown();
    }

    // One closed trade: entered at `entry` with the stop `sl` (0: none), left at `exit`.
    static void trade(int64_t source, const std::string& name, uint64_t position, bool is_long, double entry,
                      double exit, double sl, const std::string& symbol = "EURUSD") {
        routing::mt_event open;
        open.kind = routing::event_kind::open;
        open.entry = 0;
        open.ticket = open.position_id = position;
        open.symbol = symbol;
        open.lots = 1;
        open.is_buy = open.position_is_buy = is_long;
        open.price = entry;
        open.pkind = routing::price_kind::fill;
        open.stop_loss = sl;
        routing::perf_record(source, name.c_str(), open, "lots", routing::perf_verdict::copied, routing::no_route, {1});
        routing::mt_event close = open;
        close.kind = routing::event_kind::close;
        close.entry = 1;
        close.is_buy = !is_long;
        close.price = exit;
        close.stop_loss = 0;
        routing::perf_record(source, name.c_str(), close, "lots", routing::perf_verdict::copied, routing::no_route,
                             {1});
    }
    // n trades alternating +2 R and -1 R (a long with its stop 1.0 below the entry at 100).
    static void trades(int64_t source, const std::string& name, int n, uint64_t first_position = 1) {
        for (int i = 0; i < n; ++i)
            trade(source, name, first_position + uint64_t(i), true, 100, i % 2 ? 99 : 102, 99);
    }

    std::string page_of(int days = 0) {
        gtstring<char> path;
        EXPECT_TRUE(perf_dashboard::write(days, path));
        written = path.str();
        return slurp(path.str());
    }
    std::string written;
};

}  // namespace vlx_test
