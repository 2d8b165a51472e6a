#pragma once
// The dashboard over real stores: a data folder with the registry of sources (global state, config.zorbdb), a
// performance.db written through the ledger, an orders.db booked through the order registry and the AI reading's
// settings (switched off). Trades are recorded as an entry and an exit row of one position.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/config/running_config.h"
#include "src/routing/ai/ai_call.h"
#include "src/routing/ai/ai_consent.h"
#include "src/routing/ai/ai_settings.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/reports/perf_dashboard.h"
#include "tests/src/mtinstance_map/registry_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"

namespace vlx_test {

// An xdg-open first on PATH that writes its number of arguments and each argument to a file, one a line; PATH comes
// back when the object goes.
class recording_opener {
public:
    explicit recording_opener(const std::filesystem::path& dir) : seen_(dir / "opener_seen.txt") {
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        const std::filesystem::path bin = dir / "opener_bin";
        std::filesystem::create_directories(bin);
        spit(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + seen_.string() + "'\n");
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
    }
    ~recording_opener() { setenv("PATH", old_path_.c_str(), 1); }
    recording_opener(const recording_opener&) = delete;
    recording_opener& operator=(const recording_opener&) = delete;

    // What the opener was given, once it ran (the opener runs detached); empty when it did not run in time.
    std::string seen() const {
        eventually([&] { return std::filesystem::exists(seen_) && !slurp(seen_).empty(); });
        return std::filesystem::exists(seen_) ? slurp(seen_) : std::string();
    }

private:
    std::filesystem::path seen_;
    std::string old_path_;
};

struct dashboard_fixture : registry_fixture {
    void SetUp() override {
        registry_fixture::SetUp();
        ASSERT_TRUE(routing::perf_open((dir / "performance.db").string()));
        ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
        // The public names and the AI reading's settings in the one config.json: the reading is switched off until a
        // test switches it on.
        running_config::install(handler);
        routing::ai::reset_consent();
    }
    void TearDown() override {
        routing::ai::detail::set_cloud_override("", 0, "");
        routing::ai::reset_consent();
        running_config::install(nullptr);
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
