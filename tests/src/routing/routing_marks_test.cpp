// The counting of the routing matrix's marks: which records land in which cell, from when, and which reason stays.
#include <gtest/gtest.h>

#include "src/routing/records/marks.h"

namespace {

using routing::marks::event;

TEST(RoutingMarks, EachStoreMatchesItsOwnNumberOfTheSource) {
    // Column 0 is a source whose two numbers differ; column 1 an unregistered source.
    const std::vector<routing::marks::column> columns = {{5, -5}, {0, 0}};
    const std::vector<int> rows = {1, 2};
    const std::vector<event> not_sent = {
        {5, 0, 100, "EURUSD: no route"},   // every row
        {-5, 1, 100, "by the raw hash"},   // the not-sent store holds the signed id: no match
        {5, 2, 99, "before the window"},   // too early
        {0, 0, 200, "no source"},          // matches the unregistered column's 0 nowhere
    };
    const std::vector<event> refused = {
        {-5, 2, 150, "ES: 201 first"},
        {-5, 2, 150, "ES: 201 second"},  // equal time: the later row's text stays
        {-5, 0, 150, "no wildcard"},     // target 0 is no row of a refusal
        {5, 2, 150, "by the signed id"},
    };
    const std::vector<event> copies = {{-5, 1, 120, ""}, {-5, 1, 110, ""}, {-5, 2, 99, ""}};
    const auto cells = routing::marks::count(not_sent, refused, columns, rows, 100, copies);
    ASSERT_EQ(cells.size(), 4u);
    const auto& r1 = cells[0];
    const auto& r2 = cells[2];
    EXPECT_EQ(r1.not_sent, 1);
    EXPECT_EQ(r1.not_sent_text, "EURUSD: no route");
    EXPECT_EQ(r1.copied, 2);
    EXPECT_EQ(r1.copied_last_ms, 120);
    EXPECT_EQ(r1.refused, 0);
    EXPECT_EQ(r2.not_sent, 1);
    EXPECT_EQ(r2.copied, 0);
    EXPECT_EQ(r2.refused, 2);
    EXPECT_EQ(r2.refused_last_ms, 150);
    EXPECT_EQ(r2.refused_text, "ES: 201 second");
    for (size_t i : {1u, 3u}) EXPECT_EQ(cells[i].not_sent + cells[i].refused + cells[i].copied, 0);
}

TEST(RoutingMarks, TheWindowAndAnEmptyMatrix) {
    const std::vector<routing::marks::column> columns = {{5, 6}};
    const std::vector<event> copies = {{6, 1, 1000, ""}, {6, 1, 999, ""}};
    EXPECT_EQ(routing::marks::count({}, {}, columns, {1}, 1000, copies)[0].copied, 1) << "at the start counts";
    EXPECT_EQ(routing::marks::count({}, {}, columns, {1}, 1001, copies)[0].copied, 0);
    EXPECT_TRUE(routing::marks::count({}, {}, {}, {1}, 0, copies).empty());
    EXPECT_TRUE(routing::marks::count({}, {}, columns, {}, 0, copies).empty());
}

}  // namespace
