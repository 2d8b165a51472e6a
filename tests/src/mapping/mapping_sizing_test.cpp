// Sizing through the mapping: who decides the size (the connector's mapping factor or the contract), the decision
// lines logged once per key and decision, the process-wide switch, and the lot factor of a stored feature text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/core/core_events.h"
#include "src/mapping/mapping_sizing.h"
#include "tests/src/core/view_host.h"
#include "tests/src/mapping/mapping_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

using vlx_test::raw_sql;

// Checks who sets an order's size by calling the sizing functions against real mapping rows. The
// fixture opens a new mapping store and installs a recording host, the tests save sets and rows,
// and route_conv_factor is asked with a test_source whose hash, together with the target number,
// names the route. Its return value, the factor it writes and the [MAPSIZE] lines are all
// compared. With the source's log left null, those lines are counted at the host. The switch tests
// need child processes, and the text tests need neither store nor host.
struct test_source : mapping::sizing_source {
    int64_t hash = 1001;
    std::shared_ptr<qv_log> log;
    std::shared_ptr<config_handler> config;
    int64_t mtinstance_hash_signed() const override { return hash; }
    std::shared_ptr<qv_log> logger() const override { return log; }
    std::shared_ptr<config_handler> configuration() const override { return config; }
};

// The process-wide store on a fresh file, and a host that records what reaches the live view.
class mapping_sizing_test : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here makes gtest skip the test body, so no test runs against a store
        // that did not open.
        ASSERT_TRUE(mapping::db().open(path)) << mapping::db().last_error();
        core::set_host(&host);
    }
    void TearDown() override {
        // The host was installed by address and is a member of the fixture, so it must be detached
        // before the fixture is destroyed.
        core::set_host(nullptr);
        mapping::db().close();
    }
    // Returns the new set's id for use in later assignments. EXPECT is used because gtest's ASSERT
    // macros cannot stand in a function that returns a value.
    int64_t set_with(const std::string& name, const std::string& symbol, double factor) {
        const int64_t set = mapping::db().set_create(name, "", 0);
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = 2;
        r.target_symbol = symbol;
        r.conv_fac = factor;
        EXPECT_NE(mapping::db().mapping_save(r), 0);
        return set;
    }
    // Counts lines, not occurrences: each line containing the part adds one. The lock keeps the
    // list still while it is read.
    int lines(const std::string& part) {
        std::lock_guard<std::mutex> g(host.m);
        int n = 0;
        for (const auto& l : host.lines) n += l.text.find(part) != std::string::npos;
        return n;
    }

    vlx_test::temp_dir dir;
    // Built from dir, so dir must stay declared above it; members are initialised in declaration
    // order.
    std::string path = (dir / "mappings.db").string();
    vlx_test::view_host host;
    test_source source;
};

TEST_F(mapping_sizing_test, the_mapping_decides_only_with_a_set_a_row_and_a_factor) {
    // Starts at 7 so that the 0 expected below proves a refusing call still writes the factor.
    double f = 7;
    EXPECT_FALSE(mapping::route_conv_factor(nullptr, "EURUSD", 3, f, 10, false));
    EXPECT_EQ(f, 0);
    EXPECT_FALSE(mapping::route_conv_factor(&source, "", 3, f, 10, false));
    EXPECT_FALSE(mapping::route_conv_factor(&source, nullptr, 3, f, 10, false));
    EXPECT_FALSE(mapping::route_conv_factor(&source, "EURUSD", 0, f, 10, false));
    EXPECT_EQ(lines("[MAPSIZE]"), 0);

    // Target and symbol are now both valid but no set exists, so this counts as a decision and is
    // logged, unlike the incomplete calls above.
    EXPECT_FALSE(mapping::route_conv_factor(&source, "EURUSD", 3, f, 10, false));
    EXPECT_EQ(lines("[MAPSIZE] target=3 EURUSD: this route has NO mapping set - the contract lot factor decides the "
                    "size (10 per lot - stored on the contract)"),
              1);

    const int64_t fallback = set_with("Default", "GBPUSD", 2);
    ASSERT_TRUE(mapping::db().set_default_for(fallback, 0));
    // The route has no set of its own and falls back to the default one, which lacks EURUSD. The
    // contract factor -5 is logged as 5 fixed units, the sign marking a fixed size.
    EXPECT_FALSE(mapping::route_conv_factor(&source, "EURUSD", 3, f, -5, true));
    EXPECT_EQ(lines("[MAPSIZE] target=3 EURUSD: not in mapping set " + std::to_string(fallback) +
                    " - the contract lot factor decides the size (5 units, fixed - A SEC-TYPE DEFAULT, nobody set it)"),
              1);
    // Lower case and a trailing space still find the GBPUSD row.
    EXPECT_TRUE(mapping::route_conv_factor(&source, "gbpusd ", 3, f, 10, false));
    EXPECT_EQ(f, 2);

    // Later rows must go under the id returned here, since that is the set the route now uses and
    // the log names.
    const int64_t own = mapping::db().set_assign_to_route(fallback, source.hash, 3);
    mapping::mapping_row fixed;
    fixed.set_id = own;
    fixed.symbol = "US500";
    fixed.target_kind = 2;
    fixed.target_symbol = "ES";
    fixed.conv_fac = -3;
    ASSERT_NE(mapping::db().mapping_save(fixed), 0);
    EXPECT_TRUE(mapping::route_conv_factor(&source, "US500", 3, f, 10, false));
    // The caller receives the sign as stored; -3 means a fixed size of 3, not a multiplier.
    EXPECT_EQ(f, -3);
    EXPECT_EQ(lines("[MAPSIZE] target=3 US500: the MAPPING decides the size, conv_fac=-3.0000 = fixed absolute size, "
                    "no scaling (set " +
                    std::to_string(own) + ")"),
              1);

    fixed.symbol = "ZERO";
    fixed.conv_fac = 0;
    ASSERT_NE(mapping::db().mapping_save(fixed), 0);
    // Taken before the call because a row with factor 0 leaves the size to the contract without
    // adding a line.
    const int before = lines("[MAPSIZE]");
    EXPECT_FALSE(mapping::route_conv_factor(&source, "ZERO", 3, f, 10, false));
    EXPECT_EQ(lines("[MAPSIZE]"), before);

    // A factor that is not a number, left in an older file, leaves the decision to the contract.
    raw_sql(path, "UPDATE mapping SET conv_fac=9e999 WHERE symbol='ZERO'");
    // The raw SQL bypassed the store, so its cached rows must be dropped for the new value to be
    // read.
    mapping::db().cache_drop(0);
    EXPECT_FALSE(mapping::route_conv_factor(&source, "ZERO", 3, f, 10, false));
    EXPECT_EQ(f, 0);

    mapping::db().close();
    // US500 gave -3 earlier; with the store closed the same question is refused.
    EXPECT_FALSE(mapping::route_conv_factor(&source, "US500", 3, f, 10, false));
}

TEST_F(mapping_sizing_test, each_decision_is_logged_once_per_key_and_again_when_it_changes) {
    const int64_t set = set_with("S", "EURUSD", 2);
    ASSERT_TRUE(mapping::db().set_default_for(set, 0));
    double f = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(mapping::route_conv_factor(&source, "EURUSD", 3, f, 10, false));
    EXPECT_EQ(lines("conv_fac=2.0000"), 1);
    auto row = mapping::db().mappings(set).at(0);
    row.conv_fac = 4;
    // Getting the row's own id back shows that the save updated it in place.
    ASSERT_EQ(mapping::db().mapping_save(row), row.id);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(mapping::route_conv_factor(&source, "EURUSD", 3, f, 10, false));
    EXPECT_EQ(f, 4);
    EXPECT_EQ(lines("[MAPSIZE] target=3 EURUSD: the MAPPING decides the size, conv_fac=4.0000 (set"), 1);
    // The row lookup ignores case, but the logging key keeps the symbol as given, so this spelling
    // gets its own line.
    ASSERT_TRUE(mapping::route_conv_factor(&source, "eurusd", 3, f, 10, false));  // another key
    EXPECT_EQ(lines("[MAPSIZE] target=3 eurusd:"), 1);
    ASSERT_TRUE(mapping::route_conv_factor(&source, "EURUSD", 4, f, 10, false));  // another connector
    EXPECT_EQ(lines("[MAPSIZE] target=4 EURUSD:"), 1);
}

TEST_F(mapping_sizing_test, the_lines_go_to_the_sources_own_log) {
    const std::string file = (dir / "source.log").string();
    // Hash, symbol and target differ from those in the other tests, so this key has no earlier
    // decision here.
    source.hash = 2002;
    source.log = std::make_shared<qv_log>(gtstring<char>(file), false, 0, 0, 6);
    double f = 0;
    EXPECT_FALSE(mapping::route_conv_factor(&source, "AUDUSD", 9, f, 10, false));
    // Releases the test's reference so the log can close before its file is read.
    source.log.reset();
    const std::string text = vlx_test::slurp(file);
    EXPECT_NE(text.find("[MAPSIZE] target=9 AUDUSD: this route has NO mapping set"), std::string::npos) << text;
}

// The source configured as off must be asked first: the later callers, one without configuration
// and one null, then get the same answer, and only one line is logged. The child reports its
// result through the exit code.
TEST(mapping_sizing, the_switch_is_decided_once_by_the_first_caller) {
    // The switch lives for the process: each case runs in a process of its own.
    EXPECT_EXIT(
        {
            vlx_test::temp_dir tmp;
            qvpaths::set_data_root((tmp / "root").string());
            qvpaths::ensure_data_root();
            std::filesystem::create_directories(tmp / "root/config");
            std::ofstream(tmp / "root/config/config.json") << R"({"Mapping":{"authoritative":false}})";
            vlx_test::view_host host;
            core::set_host(&host);
            test_source off;
            off.config = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
            test_source on;
            const bool ok = !mapping::sizing_authoritative(&off) && !mapping::sizing_authoritative(&on) &&
                            !mapping::sizing_authoritative(nullptr) &&
                            host.count(
                                "[MAPDIFF] mapping sizing is off (/Mapping/authoritative) - the legacy contract "
                                "decides the order size") == 1 &&
                            host.lines.size() == 1;
            core::set_host(nullptr);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // With nobody asked before and no source to read from, the mapping is authoritative by
    // default.
    EXPECT_EXIT(
        {
            vlx_test::view_host host;
            core::set_host(&host);
            const bool ok = mapping::sizing_authoritative(nullptr) &&
                            host.count(
                                "[MAPDIFF] mapping sizing is AUTHORITATIVE (/Mapping/authoritative) - the "
                                "mapping table decides the order size") == 1;
            core::set_host(nullptr);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(mapping_sizing, lot_factor_texts) {
    // A missing, empty or cut-off factor gives -1, while one that is present but not numeric gives
    // 0. Negative values pass through, and a nested factor is found.
    const std::pair<const char*, double> spl[] = {
        {"{#spl#:10,#pm#:1.0}", 10}, {"{#spl#:-2}", -2}, {"{#pm#:1.0}", -1}, {"{#spl#:#abc#}", 0}, {"{#spl#:}", -1},
        {"{#x#:{#spl#:2.5}}", 2.5},  {"", -1},           {"{#spl#:", -1},
    };
    for (const auto& [text, value] : spl) EXPECT_EQ(mapping::cf_shares_per_lot(text), value) << text;
    EXPECT_EQ(mapping::cf_get("{#tif#:#DAY#,#spl#:10}", "tif", "?"), "DAY");
    // A closed but empty value is returned as empty; the fallback is kept for an unclosed value or
    // a key in another case.
    EXPECT_EQ(mapping::cf_get("{#tif#:##}", "tif", "?"), "");
    EXPECT_EQ(mapping::cf_get("{#tif#:#DAY}", "tif", "?"), "?");
    EXPECT_EQ(mapping::cf_get("{#TIF#:1}", "tif", "?"), "?");
    EXPECT_EQ(mapping::spl_text(10, false), "10 per lot - stored on the contract");
    EXPECT_EQ(mapping::spl_text(-5, true), "5 units, fixed - A SEC-TYPE DEFAULT, nobody set it");
}

}  // namespace
