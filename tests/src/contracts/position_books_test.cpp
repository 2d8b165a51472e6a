/*
 * Checks the in-memory books of positions and cash. Updates arrive per contract and account, or
 * per currency and account, and the tests read them back as single values, sums, profit, text
 * dumps and HTML rows. The position book may load contract details through the facade, here a fake
 * that counts the loads, but it also has to work with a null one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "src/contracts/ib_fa_allocation.h"
#include "src/contracts/ibapi_currency_map.h"
#include "src/contracts/ibapi_position_map.h"
#include "tests/src/contracts/fakes.h"

TEST(PositionBooks, ReportsCreateBooksAndReplaceNumbers) {
    auto facade = std::make_shared<fake_facade>();
    facade->store[5] = make_ib(5, "FUT", "ESZ5");
    ibapi_position_map book(facade);
    // p refers to the live entry, so the second update for DU111 must show through it without
    // another lookup.
    auto p = book.update(5, "DU111", 2, 100, 1, 2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->contract_id, 5);
    book.update(5, "DU111", 4, 101, 3, 4);
    EXPECT_EQ(p->values().position, 4);
    EXPECT_EQ(p->values().unrealized_pnl, 4);
    book.update(5, "DU222", -1, 50, 0, 0);
    // Three updates for contract 5 cause a single load.
    EXPECT_EQ(facade->count("LOAD_CONTRACT 5"), 1u);
    EXPECT_EQ(book.contract_positions(5)->dump(false), "ESZ5#DU111=4#DU222=-1");

    // A zero contract id or an empty account is refused with a null result.
    EXPECT_FALSE(book.update(0, "DU1", 1, 1, 0, 0));
    EXPECT_FALSE(book.update(6, "", 1, 1, 0, 0));
    EXPECT_FALSE(book.contract_positions(6));  // an empty account creates no book
    EXPECT_FALSE(book.contract_account_positions(5, "DU999"));
    EXPECT_EQ(book.contract_account_positions(5, "DU222")->values().position, -1);

    // A facade already gone, or a contract it does not know: the book holds none and keeps its own id.
    facade.reset();
    book.update(9, "DU111", 2, 0, 0, 0);
    EXPECT_EQ(book.contract_positions(9)->uidc(), 9);
    // Without a contract the dump has no symbol in front, unlike "ESZ5#" above.
    EXPECT_EQ(book.contract_positions(9)->dump(false), "DU111=2");
}

TEST(PositionBooks, SumsAndProfit) {
    ibapi_position_map book(nullptr);
    book.update(7, "A", 3, 100, 0, 0);
    book.update(7, "B", -5, 100, 0, 0);
    book.update(7, "C", 0, 100, 0, 0);
    // An empty account means all accounts: 3 - 5 + 0 = -2 signed, and 3 + 5 + 0 = 8 unsigned.
    EXPECT_EQ(book.sum_signed_positions(7, ""), -2);
    EXPECT_EQ(book.sum_unsigned_positions(7, ""), 8);
    EXPECT_EQ(book.sum_signed_positions(7, "B"), -5);
    // An unknown account, an unknown contract and a negative id all sum to 0, so 0 does not prove
    // that a position is on record.
    EXPECT_EQ(book.sum_signed_positions(7, "Z"), 0);
    EXPECT_EQ(book.sum_signed_positions(8, ""), 0);
    EXPECT_EQ(book.sum_signed_positions(-7, ""), 0);
    EXPECT_EQ(book.profit_and_loss_raw(7, ""), 0);

    ibapi_contract_position_map one(nullptr, 4);
    one.update("A", -2, 100, 0, 0);
    // Price difference times position: (110 - 100) * -2 = -20, a loss because the position is
    // short.
    EXPECT_EQ(one.profit_and_loss_raw(110, "A"), -20);
    EXPECT_EQ(one.profit_and_loss_raw(110, ""), -20);
    // A zero, negative or NaN price gives 0 and not a huge false profit or loss.
    EXPECT_EQ(one.profit_and_loss_raw(0, "A"), 0);
    EXPECT_EQ(one.profit_and_loss_raw(-1, ""), 0);
    EXPECT_EQ(one.profit_and_loss_raw(std::nan(""), ""), 0);
    EXPECT_EQ(one.profit_and_loss_raw(110, "Z"), 0);

    gtstring<char> dump;
    // Contract 8 holds nothing but a zero position. With true as the last argument such entries
    // are skipped, and contract 8 leaves no stray "|" behind; with false it appears as "A=0".
    book.update(8, "A", 0, 0, 0, 0);
    book.position_dump(dump, "|", true);
    EXPECT_EQ(dump, "A=3#B=-5");
    gtstring<char> all;
    book.position_dump(all, "|", false);
    EXPECT_EQ(all, "A=3#B=-5#C=0|A=0");
}

TEST(PositionBooks, PositionTexts) {
    // 0.9 shows as 0 but 0.95 is kept, so the cut-off lies between them. Fractions are rounded to
    // four decimals and lose trailing zeros. The dot also groups thousands, so "1.000" means one
    // thousand, and this text must not be parsed back into a number.
    const struct {
        double size;
        const char* text;
    } cases[] = {{0.9, "0"},      {-0.9, "0"},        {0.95, "0.95"},         {-0.95, "-0.95"},
                 {2.5, "2.5"},    {12.25, "12.25"},   {1.0000001, "1"},       {123, "123"},
                 {1000, "1.000"}, {-1234, "-1.234"},  {1234567, "1.234.567"}, {-1000000, "-1.000.000"},
                 {-100, "-100"},  {1.23456, "1.2346"},    {std::nan(""), "0"}};
    for (const auto& c : cases) EXPECT_EQ(ibapi_contract_position::make_position_string(c.size), c.text) << c.size;
}

TEST(PositionBooks, CashBook) {
    ibapi_currency_map cash;
    cash.update("USD", "A", 100);
    cash.update("USD", "B", -100);
    cash.update("EUR", "A", -99);
    cash.update("JPY", "A", -100);
    cash.update("A<B", "A", 5);
    // 100 - 100 is a real sum of 0. The second argument is returned only for a currency the book
    // does not hold.
    EXPECT_EQ(cash.get_sum("USD", 42), 0);
    EXPECT_EQ(cash.get_sum("CHF", 42), 42);
    EXPECT_EQ(cash.get("USD", "B", 1), -100);
    EXPECT_EQ(cash.get("USD", "Z", 1), 1);

    gtstring<char> all;
    // Rows come sorted by currency, names are HTML-escaped, and a sum of 0 is styled as positive.
    cash.html_snapshot(all, "", 0);
    EXPECT_EQ(all,
              "<tr><td align=\"left\" width=\"50%\" >A&lt;B</td><td align=\"right\" class=\"pos_size\">5</td></tr>"
              "<tr><td align=\"left\" width=\"50%\" >EUR</td><td align=\"right\" class=\"neg_size\">-99</td></tr>"
              "<tr><td align=\"left\" width=\"50%\" >JPY</td><td align=\"right\" class=\"neg_size\">-100</td></tr>"
              "<tr><td align=\"left\" width=\"50%\" >USD</td><td align=\"right\" class=\"pos_size\">0</td></tr>");
    gtstring<char> big;
    // The last argument is a minimum for the absolute sum, itself included: JPY at -100 stays
    // while EUR at -99 drops out.
    cash.html_snapshot(big, "<br>", 100);
    EXPECT_EQ(big,
              "<tr><td align=\"left\" width=\"50%\" >JPY</td><td align=\"right\" class=\"neg_size\">-100</td></tr>");
    // After cleanup the caller's default comes back, so the currency is gone and not merely
    // zeroed.
    cash.cleanup();
    EXPECT_EQ(cash.get_sum("USD", 7), 7);
}

TEST(PositionBooks, AllocationXmlStubsOnlyCheckTheirArguments) {
    // Null arguments must give false and not be dereferenced.
    EXPECT_FALSE(ib_fa_allocation::xml_load(nullptr, nullptr, nullptr));
    EXPECT_FALSE(ib_fa_allocation::xml_save(nullptr, nullptr, nullptr));
}
