/*
 * Checks the contract record itself: its defaults, reset, price format, expiry rules, alias set
 * and exchange list. The tests work directly on local objects with no facade involved. Several
 * setters keep derived state, such as the type code, the price format or the parsed exchange list,
 * so the tests read that state back after each change.
 */
#include "src/contracts/qv_ib_contract.h"

#include <gtest/gtest.h>

#include "tests/src/contracts/local_zone.h"

TEST(QvIbContract, ConstructionAndReset) {
    qv_ib_contract c(42);
    EXPECT_EQ(c.uidc, 42);
    EXPECT_EQ(c.sec_type_code, -1);
    EXPECT_EQ(c.exchange, "SMART");
    EXPECT_EQ(c.multiplier_value, 1.0);
    c.sec_type("FUT");
    c.symbol = "ES";
    c.alias_add("ES1");
    c.custom_field("{\"spl\":1}");
    c.valid_exchanges("CME,GLOBEX");
    c.legs = std::make_unique<std::vector<std::unique_ptr<qv_ib_contract_leg>>>();
    c.legs->push_back(std::make_unique<qv_ib_contract_leg>());
    // Reset goes further back than construction: the id becomes 0, not 42, and legs becomes null,
    // not an empty vector.
    c.Reset();
    EXPECT_EQ(c.uidc, 0);
    EXPECT_EQ(c.sec_type_code, -1);
    EXPECT_TRUE(c.sec_type().empty());
    EXPECT_TRUE(c.symbol.empty());
    EXPECT_TRUE(c.aliases().empty());
    EXPECT_TRUE(c.custom_field().empty());
    EXPECT_TRUE(c.valid_exchange_list.items.empty());
    EXPECT_FALSE(c.legs);
}

TEST(QvIbContract, PriceFormatFollowsTheMinimumTick) {
    qv_ib_contract c(1);
    // With no tick set, mintick() reports 1.0 but prices show ten decimals. Setting a tick of 1
    // explicitly, as below, gives none.
    EXPECT_EQ(c.format_price(1.5), "1.5000000000");
    EXPECT_EQ(c.mintick(), 1.0);
    c.mintick(0.25);
    // A tick of 0.25 needs two decimals. The derived formats end in a blank, which the default one
    // lacks.
    EXPECT_EQ(c.format_price(1.5), "1.50 ");
    c.price_format = "%.3f ";  // a cached format survives setting the same tick again
    c.mintick(0.25);
    EXPECT_EQ(c.get_price_formatter(), "%.3f ");
    c.mintick(1);
    EXPECT_EQ(c.format_price(101.4), "101 ");
    c.mintick(0.0003);  // no exact binary form: the decimals stay bounded
    // Six characters leave room for at most two digits of precision, as in "%.10f" plus the blank.
    EXPECT_LE(c.get_price_formatter().size(), 6u);
    // A negative tick is dropped and the contract returns to its unset state, format included.
    c.mintick(-2);
    EXPECT_EQ(c.mintick(), 1.0);
    EXPECT_EQ(c.get_price_formatter(), "%.10f");
}

TEST(QvIbContract, ExpiryRules) {
    fix_test_time_zone();
    // Only the derivative types here expire; STK and CASH ignore even a date long past. Text that
    // is no real date, such as month 13 or 29 February 2021, counts as not expired, so a bad date
    // never retires a contract.
    struct {
        const char* type;
        std::string expiry;
        bool expired;
    } cases[] = {
        {"FUT", local_stamp(-86400, false), true},
        {"FUT", local_stamp(0, false), true},  // from 00:00 of its day on
        {"FUT", local_stamp(86400 * 2, false), false},
        {"OPT", "20200101", true},
        {"FOP", "20200101", true},
        {"STK", "20200101", false},
        {"CASH", "20200101", false},
        {"FUT", "20991231", false},
        {"FUT", "20201", false},
        {"FUT", "2020ab01", false},
        {"FUT", "20201301", false},
        {"FUT", "20210229", false},
        {"FUT", "13990101", false},
    };
    for (const auto& c : cases) {
        qv_ib_contract k(1);
        k.sec_type(c.type);
        k.SetExpiry(c.expiry);
        EXPECT_EQ(k.IsExpired(), c.expired) << c.type << " " << c.expiry;
    }
    // A month-only expiry, or one with a time, counts from the 10th of the month.
    std::string today = local_stamp(0, false);
    // The expected result depends on the day the test runs: in March 2025, "202503" counts as
    // expired from 10 March on. The "28" in the second form makes no difference.
    int day = std::stoi(today.substr(6, 2));
    qv_ib_contract m(1);
    m.sec_type("FUT");
    m.SetExpiry(today.substr(0, 6));
    EXPECT_EQ(m.IsExpired(), day >= 10);
    m.SetExpiry(today.substr(0, 6) + "28 12:00:00");
    EXPECT_EQ(m.IsExpired(), day >= 10);
}

TEST(QvIbContract, SetExpiryAndCustomFieldForms) {
    qv_ib_contract c(1);
    // A lone "0" means no expiry, but "05" is kept as it stands.
    c.SetExpiry("0");
    EXPECT_TRUE(c.expiry.empty());
    c.SetExpiry("05");
    EXPECT_EQ(c.expiry, "05");

    c.custom_field("{\"tif\":\"DAY\"}");
    // Double quotes are stored as "#" in the database form and turned back on reading.
    EXPECT_EQ(c.custom_field_to_db(), "{#tif#:#DAY#}");
    c.custom_field_from_db("{#a#:#x#}");
    EXPECT_EQ(c.custom_field(), "{\"a\":\"x\"}");
}

TEST(QvIbContract, Aliases) {
    qv_ib_contract c(1);
    c.aliases("A,,B");
    EXPECT_EQ(c.aliases(), ",A,B");  // byte order: the empty alias first
    EXPECT_TRUE(c.has_alias(""));
    EXPECT_TRUE(c.has_alias("B"));
    EXPECT_FALSE(c.has_alias("C"));
    // Index -1 stands for the whole joined list. Index 0 is the empty alias, so "A" sits at 1, and
    // an index past the end gives an empty text.
    EXPECT_EQ(c.get_alias(-1), c.aliases());
    EXPECT_EQ(c.get_alias(1), "A");
    EXPECT_EQ(c.get_alias(3), "");
    std::vector<gtstring<char>> out{"x"};
    // Aliases are appended and the resulting size is returned: one element already there plus
    // three makes 4.
    EXPECT_EQ(c.export_aliases(out), 4u);
    c.aliases("");
    EXPECT_EQ(c.aliases(), "");

    EXPECT_TRUE(qv_ib_contract::has_alias("A,B", "B"));
    EXPECT_FALSE(qv_ib_contract::has_alias("A, B", "B"));  // pieces are not trimmed
    // An empty list has no pieces, so not even the empty alias is found in it.
    EXPECT_FALSE(qv_ib_contract::has_alias("", ""));

    qv_ib_contract fx(2);
    fx.sec_type("CASH");
    fx.local_symbol = "EUR.USD";
    // Currency pairs lose the dot. The result names what was newly added, so a repeat gives an
    // empty text; with true it is returned again, yet the set still holds it once.
    EXPECT_EQ(fx.auto_create_aliases(false), "EURUSD");
    EXPECT_EQ(fx.auto_create_aliases(false), "");
    EXPECT_EQ(fx.auto_create_aliases(true), "EURUSD");
    EXPECT_EQ(fx.aliases(), "EURUSD");

    qv_ib_contract stk(3);
    stk.sec_type("STK");
    stk.local_symbol = "BRK.B";
    // Stocks keep the dot, since it is part of the symbol.
    EXPECT_EQ(stk.auto_create_aliases(false), "BRK.B");
}

TEST(QvIbContract, ValidExchanges) {
    qv_ib_contract c(1);
    EXPECT_EQ(c.valid_exchanges("SMART,ARCA"), 2);
    EXPECT_EQ(c.valid_exchange_list.items.size(), 2u);
    EXPECT_EQ(c.valid_exchanges(""), 0);
    EXPECT_TRUE(c.valid_exchange_list.items.empty());
    // Empty pieces count: ",X," splits into an empty one, "X" and another empty one. A wholly
    // empty text gives none.
    EXPECT_EQ(c.valid_exchanges(",X,"), 3);
}
