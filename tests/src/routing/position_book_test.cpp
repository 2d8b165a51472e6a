// The source position book keeps its invariants through every operation; the connector symbol filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/routing/run/position_book.h"
#include "src/routing/planner/route_filter.h"

namespace routing {
namespace {

using entries = std::vector<position_book::entry>;

// The keys are returned in the order get() delivers them and are not sorted here, so comparing
// them with a list also checks the book's ascending order.
std::vector<unsigned long long> keys_of(const position_book& b, const char* symbol) {
    entries e;
    b.get(symbol, e);
    std::vector<unsigned long long> k;
    for (const auto& [key, p] : e) k.push_back(key);
    return k;
}

TEST(PositionBook, OperationsKeepNoEmptySymbolAndIgnoreUnnamedPositions) {
    position_book b;
    // Position key 0 and an empty symbol name no position, so both updates must leave the book
    // empty.
    b.update("EURUSD", 0, true, 1, 0, 0);
    b.update("", 5, true, 1, 0, 0);
    b.update("EURUSD", 5, true, 0, 0, 0);      // lots 0 for a symbol not held: still nothing
    b.keep_size("EURUSD", 5, true, 1.1, 1.3);  // never creates
    b.keep_bracket("EURUSD", 5, true, 2);
    EXPECT_TRUE(b.empty());

    // Key 9 goes in before key 5, yet the book must hand them back as 5, 9.
    b.update("EURUSD", 9, true, 1, 1.0, 1.2);
    b.update("EURUSD", 5, false, 2, 1.5, 0.9);
    b.update("GBPUSD", 3, true, 0.5, 0, 0);
    EXPECT_EQ(keys_of(b, "EURUSD"), (std::vector<unsigned long long>{5, 9}));

    // The two partial updates complement each other. keep_size sets side and levels, so 9 becomes
    // a sell with sl 1.4 and still 1 lot; keep_bracket sets side and lots, so 5 becomes a buy of 3
    // lots and still has sl 1.5.
    b.keep_size("EURUSD", 9, false, 1.4, 0);
    b.keep_bracket("EURUSD", 5, true, 3);
    entries e;
    b.get("EURUSD", e);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].second.is_buy);
    EXPECT_EQ(e[0].second.lots, 3);
    EXPECT_EQ(e[0].second.sl, 1.5) << "keep_bracket keeps the levels";
    EXPECT_FALSE(e[1].second.is_buy);
    EXPECT_EQ(e[1].second.lots, 1) << "keep_size keeps the lots";
    EXPECT_EQ(e[1].second.sl, 1.4);

    b.remove("EURUSD", 0);
    b.remove("", 9);
    // Zero or negative lots on a held position remove it, through keep_bracket as well as through
    // update.
    b.keep_bracket("EURUSD", 5, true, 0);
    b.update("EURUSD", 9, true, -1, 0, 0);
    EXPECT_TRUE(keys_of(b, "EURUSD").empty());
    EXPECT_FALSE(b.empty());
    b.remove("GBPUSD", 3);
    EXPECT_TRUE(b.empty()) << "the last position of the last symbol took the symbol with it";

    // The vector still holds the two entries read earlier, so an unknown symbol has to clear it
    // and not just add nothing.
    b.get("NOPE", e);
    EXPECT_TRUE(e.empty()) << "get replaces what the vector held";
}

TEST(PositionBook, KeysStayAscendingAndUniqueThroughInsertsOverwritesAndRemovals) {
    position_book b;
    for (unsigned long long key : {40ull, 10ull, 30ull, 20ull, 50ull}) b.update("EURUSD", key, true, 1, 0, 0);
    b.update("EURUSD", 30, false, 2, 1.1, 0);  // the same key again: changed in place, not added
    b.remove("EURUSD", 10);                    // the first
    b.remove("EURUSD", 50);                    // the last
    b.remove("EURUSD", 35);                    // not held: nothing
    b.update("EURUSD", 25, true, 1, 0, 0);
    // From 10, 20, 30, 40, 50 the two ends are removed and 25 goes in between 20 and 30. The
    // repeated 30 keeps its one place, which is index 2 below.
    EXPECT_EQ(keys_of(b, "EURUSD"), (std::vector<unsigned long long>{20, 25, 30, 40}));
    entries e;
    b.get("EURUSD", e);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_FALSE(e[2].second.is_buy);
    EXPECT_EQ(e[2].second.lots, 2);
}

TEST(PositionBook, ClearEmptiesTheReportStateAndRaisesTheEpoch) {
    position_book b;
    b.update("EURUSD", 5, true, 1, 0, 0);
    b.set_reported_net({{"EURUSD", 1.0}});
    EXPECT_TRUE(b.has_reported_net());
    // Only the step is checked, not the starting value: clear() must raise the epoch by exactly
    // one.
    const uint32_t epoch = b.book_epoch();
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(b.has_reported_net());
    EXPECT_TRUE(b.reported_net_by_symbol().empty());
    EXPECT_EQ(b.book_epoch(), epoch + 1);
}

TEST(RouteFilter, SplitListTrimsAndDropsEmptyPieces) {
    EXPECT_EQ(route_filter::split_list("EURUSD, gbpusd,,\t XAUUSD "),
              (std::vector<std::string>{"EURUSD", "gbpusd", "XAUUSD"}));
    EXPECT_TRUE(route_filter::split_list("").empty());
    EXPECT_TRUE(route_filter::split_list(" , ,\t").empty());
    // Splitting keeps duplicates and the case as written; case is folded only when a symbol is
    // matched.
    EXPECT_EQ(route_filter::split_list("a,a"), (std::vector<std::string>{"a", "a"}));
}

TEST(RouteFilter, ModesAndMatching) {
    // Mode 0 carries a symbol even if it is on the block list. Mode 1 carries only what the allow
    // list names, so an empty list carries nothing; mode 2 carries all but what the block list
    // names. A name must match whole, so "EURUSD" does not cover "EURUSD.m", and blanks are
    // trimmed from the list's pieces but not from the symbol asked about.
    const struct {
        int mode;
        const char* allow;
        const char* block;
        const char* symbol;
        bool carried;
    } cases[] = {
        {0, "", "EURUSD", "EURUSD", true},   {1, "", "", "EURUSD", false},
        {2, "", "", "EURUSD", true},         {-1, "", "", "EURUSD", true},
        {1, "eurusd", "", "EURUSD", true},   {1, "EURUSD", "", "EURUSD.m", false},
        {1, "EURUSD", "", " EURUSD", false}, {1, "gbpusd, eurusd", "", "EurUsd", true},
        {2, "", "eurusd", "EURUSD", false},  {2, "", "eurusd", "EURUSD.m", true},
        {1, "\xe4x", "", "\xc4X", false},  // only a to z are folded
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_filter::carries(c.mode, c.allow, c.block, c.symbol), c.carried)
            << c.mode << " '" << c.allow << "' '" << c.block << "' '" << c.symbol << "'";
}

}  // namespace
}  // namespace routing
