// The IBKR sources' books: status classes, parent resolution by (client id, order id), parked children and their
// hold limit, and what a dropped connection forgets (the market marks stay).
#include <gtest/gtest.h>

#include "src/sources/ib_source_book.h"

using namespace routing;

namespace {

// A parent of 0 means that the order has none. The status is a working one, so tests that need
// another must set it.
zorbex::source_order order(int64_t source, int64_t perm, int32_t client, int32_t id, int32_t parent = 0) {
    zorbex::source_order o;
    o.source_id = source;
    o.perm_id = perm;
    o.client_id = client;
    o.order_id = id;
    o.parent_id = parent;
    o.status = "Submitted";
    return o;
}

// The books are global to the process, not held by the fixture, so they are emptied before and
// after each test.
class IbSourceBook : public ::testing::Test {
protected:
    IbSourceBook() { book_reset_all(); }
    ~IbSourceBook() override { book_reset_all(); }
};

std::vector<int64_t> perms(const std::vector<zorbex::source_order>& v) {
    std::vector<int64_t> out;
    for (const auto& o : v) out.push_back(o.perm_id);
    return out;
}

// The comparison is exact, case included. PendingCancel is in neither group: such an order no
// longer counts as working but is not yet cancelled.
TEST(IbSourceStatus, OnlyTheExactTextsAreWorkingOrCancelled) {
    struct Case {
        const char* status;
        source_status cls;
    } cases[] = {
        {"Submitted", source_status::working},
        {"PreSubmitted", source_status::working},
        {"PendingSubmit", source_status::working},
        {"ApiPending", source_status::working},
        {"Cancelled", source_status::cancelled},
        {"ApiCancelled", source_status::cancelled},
        {"submitted", source_status::other},
        {"Filled", source_status::other},
        {"Inactive", source_status::other},
        {"PendingCancel", source_status::other},
        {"", source_status::other},
    };
    for (const auto& c : cases) EXPECT_EQ(source_status_class(c.status), c.cls) << c.status;
}

// book_note_ids records the order's own ids and returns the perm id of its parent, or 0 when none
// is known. Order ids repeat between clients and sources, so source, client and order id together
// make the key.
TEST_F(IbSourceBook, AParentIsFoundByItsClientAndOrderIdOnly) {
    EXPECT_EQ(book_note_ids(order(1, 500, 1, 5)), 0);
    EXPECT_EQ(book_note_ids(order(1, 600, 2, 5)), 0);
    EXPECT_EQ(book_note_ids(order(1, 501, 1, 6, 5)), 500);  // client 1's order 5, not client 2's
    EXPECT_EQ(book_note_ids(order(1, 601, 2, 7, 5)), 600);
    EXPECT_EQ(book_note_ids(order(2, 701, 1, 6, 5)), 0);  // another source's book
    // Client 3 reports an order with id 0. The next order's parent id 0 still means no parent and
    // must not resolve to 800.
    EXPECT_EQ(book_note_ids(order(1, 800, 3, 0)), 0);
    EXPECT_EQ(book_note_ids(order(1, 801, 3, 1, 0)), 0);
    EXPECT_EQ(book_note_ids(order(1, 900, 4, 9, 9)), 0);  // names itself: no parent
    EXPECT_EQ(book_note_ids(order(1, 500, 1, 5)), 0);     // a report again changes nothing
    EXPECT_EQ(book_note_ids(order(1, 502, 1, 8, 5)), 500);
}

TEST_F(IbSourceBook, ChildrenLeaveInPermIdOrderAndStaleOnesAfterTheirLimit) {
    book_park(order(1, 530, 1, 12, 5), 1000);
    book_park(order(1, 520, 1, 11, 5), 1000);
    book_park(order(1, 540, 2, 13, 5), 1000);  // client 2's order 5 is another parent
    book_park(order(1, 520, 1, 11, 5), 1500);  // reported again: keeps its first time
    // 530 was parked before 520, so the order comes from the perm ids. 520 was parked twice but
    // leaves once, and taking the children removes them, as the next call shows.
    EXPECT_EQ(perms(book_take_children(1, 1, 5)), (std::vector<int64_t>{520, 530}));
    EXPECT_TRUE(book_take_children(1, 1, 5).empty());
    EXPECT_TRUE(book_take_children(1, 1, 0).empty());

    book_park(order(1, 550, 1, 14, 9), 1500);
    book_park(order(2, 560, 1, 15, 9), 0);  // no time: never stale
    // The limit is inclusive: 540, parked at 1000 with a limit of 2000, is held at 2999 and
    // released at 3000. In the same way 550, parked at 1500, leaves at 3500.
    EXPECT_TRUE(book_take_stale_parked(2999, 2000).empty());
    EXPECT_EQ(perms(book_take_stale_parked(3000, 2000)), (std::vector<int64_t>{540}));
    EXPECT_EQ(perms(book_take_stale_parked(3500, 2000)), (std::vector<int64_t>{550}));
    // 560 is still parked here; its time of 0 exempts it however late the clock is.
    EXPECT_TRUE(book_take_stale_parked(1000000, 2000).empty());
}

TEST_F(IbSourceBook, ReadsCreateNothingAndADropForgetsAllButTheMarketMarks) {
    EXPECT_FALSE(book_is_emitted(1, 500));
    EXPECT_FALSE(book_last(1, 500).has_value());
    EXPECT_FALSE(book_is_marketed(1, 500));

    auto o = order(1, 500, 1, 5);
    o.symbol = "AAPL";
    book_note_ids(o);
    book_note_last(o);
    book_mark_emitted(1, 500);
    book_park(order(1, 501, 1, 6, 7), 10);
    reported_working_note(1, 500, true);
    reported_working_note(1, 502, true);
    // The later false takes 502 off the working list, so only 500 is left below.
    reported_working_note(1, 502, false);
    // Both marks are tests and sets in one: true for the first caller, false from then on, which
    // lets a caller act exactly once.
    EXPECT_TRUE(book_mkt_first(1, 500));
    EXPECT_FALSE(book_mkt_first(1, 500));
    EXPECT_TRUE(book_mark_marketed(1, 500));
    EXPECT_FALSE(book_mark_marketed(1, 500));
    EXPECT_TRUE(book_is_emitted(1, 500));
    ASSERT_TRUE(book_last(1, 500).has_value());
    EXPECT_EQ(book_last(1, 500)->symbol, "AAPL");
    EXPECT_EQ(reported_working(1), std::vector<int64_t>{500});
    book_unmark_emitted(1, 500);
    EXPECT_FALSE(book_is_emitted(1, 500));
    // Marked again so that the drop below has a mark to forget.
    book_mark_emitted(1, 500);

    book_forget_source(1);
    EXPECT_FALSE(book_is_emitted(1, 500));
    EXPECT_FALSE(book_last(1, 500).has_value());
    EXPECT_TRUE(reported_working(1).empty());
    // 501, parked at 10, would be long past its limit at this time, so an empty answer proves that
    // the drop removed it.
    EXPECT_TRUE(book_take_stale_parked(1000000, 2000).empty());
    // Before the drop, client 1's order 5 was 500 and this child would have found it.
    EXPECT_EQ(book_note_ids(order(1, 501, 1, 6, 5)), 0);  // the id map went too
    // A market order still working after the reconnect is not copied again, nor marketed twice.
    EXPECT_FALSE(book_mkt_first(1, 500));
    EXPECT_TRUE(book_is_marketed(1, 500));
    EXPECT_FALSE(book_mark_marketed(1, 500));
}

}  // namespace
