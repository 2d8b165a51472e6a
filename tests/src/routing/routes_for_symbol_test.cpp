// Which connectors of a source carry a symbol, read from a global state loaded from a real config.zorbdb, and what
// the source's log is told about the others.
#include <gtest/gtest.h>

#include "liball/std/log_qv.h"
#include "src/routing/planner/routes_for_symbol.h"
#include "src/routing/planner/target_in.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/support/file_bytes.h"

namespace routing {
namespace {

class RoutesForSymbol : public vlx_test::globals_fixture {
protected:
    static constexpr long long source = 4242;

    void SetUp() override {
        globals_fixture::SetUp();
        add_source(source);
        add_source(source + 1);
        log = std::make_shared<qv_log>(gtstring<char>((dir / "source.log").string()), false, 0, 0x20, 6);
    }
    zorbex_route stored_filter(int target, int mode, const char* allow, const char* block) {
        zorbex_route r;
        r.source_uid = source;
        r.target_id = target;
        r.enabled = true;
        r.list_mode = mode;
        r.symbol_list = allow;
        r.symbol_blacklist = block;
        EXPECT_TRUE(db().save_route(r));
        return r;
    }
    void enable(int id, bool on) {
        auto t = std::make_shared<zorbex_target>(*g->target(id));
        t->enabled = on;
        ASSERT_TRUE(g->save_target(t));
    }
    std::string log_text() {
        log->close_log();
        return vlx_test::slurp(dir / "source.log");
    }
    std::vector<int> carried(const char* symbol) {
        std::vector<zorbex_route> out;
        const int n = routes_for_symbol(*g, source, log, out, symbol);
        std::vector<int> ids;
        for (const auto& r : out) ids.push_back(r.target_id);
        EXPECT_EQ(n, static_cast<int>(ids.size()));
        return ids;
    }
    std::shared_ptr<qv_log> log;
};

TEST_F(RoutesForSymbol, SwitchesTargetsAndFiltersDecideAndTheLogSaysWhy) {
    for (int id : {1, 2, 3, 5, 6}) stored_target(id, zorbex_target::ib_login, "U1");
    stored_target(7, zorbex_target::client_group, "");
    ASSERT_EQ(g->load_targets(), 6);
    for (int id : {1, 2, 5, 6, 7}) enable(id, true);
    stored_route(source, 1);
    stored_route(source, 2, 0, false);
    stored_route(source, 3);
    stored_route(source, 4);  // no such target
    stored_filter(5, 1, "gbpusd, eurusd", "");
    stored_filter(6, 1, "", "");
    stored_route(source, 7);
    stored_route(source + 1, 1);  // another source's connector
    ASSERT_EQ(g->load_routes(), 8);

    std::vector<zorbex_route> out(1);  // appended to, never cleared
    EXPECT_EQ(routes_for_symbol(*g, source, log, out, "EURUSD"), 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].target_id, 1);
    EXPECT_EQ(out[2].target_id, 5);
    EXPECT_EQ(carried("EURUSD.m"), (std::vector<int>{1}));

    const std::string text = log_text();
    EXPECT_NE(
        text.find("EURUSD: 2 route(s) used, 4 NOT: 1 connector disabled, 2 target unavailable, 1 symbol filtered -"),
        std::string::npos)
        << text;
    for (const char* part :
         {" [t2:connector disabled]", " [t3:target deactivated]", " [t4:no such target]",
          " [t6:symbol filter mode=1 white='' black='']", " [t5:symbol filter mode=1 white='gbpusd, eurusd' black='']"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.find("[t7:"), std::string::npos) << "a Client Mode group is neither disabled nor unavailable";
    EXPECT_EQ(text.find("NO route"), std::string::npos);
}

TEST_F(RoutesForSymbol, NoBrokerRouteIsQuietOnlyWhenAGroupTakesTheSignal) {
    stored_target(1, zorbex_target::ib_login, "U1");
    stored_target(7, zorbex_target::client_group, "");
    ASSERT_EQ(g->load_targets(), 2);
    enable(7, true);
    stored_route(source, 7);
    ASSERT_EQ(g->load_routes(), 1);
    EXPECT_TRUE(carried("EURUSD").empty());
    enable(7, false);
    EXPECT_TRUE(carried("GBPUSD").empty());
    const std::string text = log_text();
    EXPECT_NE(text.find("EURUSD: no broker route - sent to 1 Client Mode group(s) only"), std::string::npos) << text;
    EXPECT_NE(text.find("GBPUSD: NO route to any target - this order is copied NOWHERE. Check the routing matrix "
                        "(connector enabled?) and the symbol filter."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("EURUSD: NO route"), std::string::npos);
}

// The answer for a source's symbol is kept from one call to the next: every change of the connectors or targets,
// a target switched in place included, and another symbol or source, is answered anew.
TEST_F(RoutesForSymbol, AKeptAnswerFollowsEveryChangeOfConnectorsAndTargets) {
    for (int id : {1, 2, 3}) stored_target(id, zorbex_target::ib_login, "U1");
    ASSERT_EQ(g->load_targets(), 3);
    for (int id : {1, 2, 3}) enable(id, true);
    for (int id : {1, 2, 3}) stored_route(source, id);
    ASSERT_EQ(g->load_routes(), 3);
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{1, 2, 3}));

    stored_filter(2, 1, "gbpusd", "");
    ASSERT_EQ(g->load_routes(), 3);
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{1, 3}));
    EXPECT_EQ(carried("GBPUSD"), (std::vector<int>{1, 2, 3}));

    // Switched off in place, as the operator's switch of every target does: no new target list.
    g->target(3)->enabled = false;
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{1}));
    g->target(3)->enabled = true;
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{1, 3}));

    enable(1, false);
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{3}));
    stored_route(source, 3, 0, false);
    ASSERT_EQ(g->load_routes(), 3);
    EXPECT_TRUE(carried("EURUSD").empty());
    EXPECT_EQ(carried("GBPUSD"), (std::vector<int>{2}));

    stored_route(source + 1, 1);
    stored_route(source + 1, 2);
    ASSERT_EQ(g->load_routes(), 5);
    enable(1, true);
    std::vector<zorbex_route> other;
    EXPECT_EQ(routes_for_symbol(*g, source + 1, log, other, "EURUSD"), 2);
    EXPECT_EQ(carried("EURUSD"), (std::vector<int>{1}));
}

TEST_F(RoutesForSymbol, WithoutASourceLogNothingIsWritten) {
    std::vector<zorbex_route> out;
    EXPECT_EQ(routes_for_symbol(*g, source, nullptr, out, "EURUSD"), 0);
    EXPECT_TRUE(out.empty());
}

// The finder answers each look-up as a search from the list's start would, whatever their order: where the ids
// ascend it starts where the last look-up ended; a list out of order or holding an id twice is searched from its
// start.
TEST(TargetFinder, AnswersAsASearchFromTheListsStart) {
    const auto target = [](int id) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        return t;
    };
    zorb_globals::target_list ascending;
    ascending.set({target(1), target(3), target(7)});
    const auto list = ascending.snapshot();
    target_finder finder(list);
    for (int id : {3, 7, 1, 7, 7, 2, 3, 1, 8, 1}) EXPECT_EQ(finder.find(id), target_in(list, id)) << id;

    zorb_globals::target_list twice;
    twice.set({target(5), target(2), target(5)});
    const auto mixed = twice.snapshot();
    target_finder first(mixed);
    EXPECT_EQ(first.find(2), &(*mixed)[1]);
    EXPECT_EQ(first.find(5), &(*mixed)[0]);
    EXPECT_EQ(first.find(5), &(*mixed)[0]);
    EXPECT_EQ(first.find(4), nullptr);
}

}  // namespace
}  // namespace routing
