/*
 * Pins the fixed tables that turn security types, order statuses and account tags into codes or
 * texts, and the builder for order value lists. The numbers are written out because a shifted
 * table entry would otherwise go unnoticed.
 */
#include "src/contracts/ib_text.h"

#include <gtest/gtest.h>

TEST(IbText, SecurityTypesAreExactAndCaseSensitive) {
    // The last five entries show that there is no case folding, trimming or prefix match: anything
    // but the exact word gives -1.
    const struct {
        const char* text;
        int code;
    } cases[] = {{"STK", 0},     {"OPT", 1},   {"FUT", 2},    {"IND", 3},   {"FOP", 4},   {"CASH", 5}, {"BAG", 6},
                 {"BOND", 7},    {"CMDTY", 8}, {"CFD", 9},    {"IOPT", 10}, {"FUND", 11}, {"WAR", 12}, {"NEWS", 13},
                 {"CRYPTO", 14}, {"stk", -1},  {"Stock", -1}, {"", -1},     {"STK ", -1}, {"FUT<", -1}};
    for (const auto& c : cases) EXPECT_EQ(ib_text::sec_type_from_string(c.text), c.code) << c.text;
}

TEST(IbText, OrderStatusesBothWays) {
    // The round trip also proves that the twelve texts differ from one another.
    for (int code = 1; code <= 12; ++code)
        EXPECT_EQ(ib_text::order_status_from_string(ib_text::order_status_to_string(code)), code);
    // Unknown codes give "#", while unknown texts give 0 in the other direction.
    EXPECT_EQ(ib_text::order_status_to_string(0), "#");
    EXPECT_EQ(ib_text::order_status_to_string(13), "#");
    EXPECT_EQ(ib_text::order_status_to_string(-1), "#");
    EXPECT_EQ(ib_text::order_status_to_string(11), "Filled Partially");
    EXPECT_EQ(ib_text::order_status_from_string("ApiPending"), 5);
    EXPECT_EQ(ib_text::order_status_from_string("ApiCancelled"), 10);
    EXPECT_EQ(ib_text::order_status_from_string("filled"), 0);
    EXPECT_EQ(ib_text::order_status_from_string(""), 0);
}

TEST(IbText, AccountTagsAndOrderValueLists) {
    EXPECT_EQ(ib_text::account_ident_to_string(12), "NetLiquidation");
    EXPECT_EQ(ib_text::account_ident_to_string(63), "MaintMarginReq");
    // The account codes have gaps, so a small positive number is not necessarily valid.
    EXPECT_EQ(ib_text::account_ident_to_string(4), "#");

    gtstring<char> list;
    // The list is changed in place and also returned whole. A "^" goes only between entries, so
    // the first one has none.
    EXPECT_EQ(ib_text::order_val_add(list, 5, "GTC"), "5=GTC");
    EXPECT_EQ(ib_text::order_val_add(list, 14, "1"), "5=GTC^14=1");
    EXPECT_EQ(list, "5=GTC^14=1");
}
