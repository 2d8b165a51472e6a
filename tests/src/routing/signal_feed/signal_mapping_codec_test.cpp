/*
 * Checks that symbol tables survive the codec with their nested contracts, baskets and order
 * defaults. The has_ flags decide what is written, and on reading they are set by the presence of
 * a sub-message, even an empty one. The first test sends filled records through encode and
 * decode_frame; the second builds the bytes by hand, to reach shapes that are legal on the wire
 * but carry parts without content.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/routing/signal_feed/vlx_signal.h"
#include "tests/src/routing/signal_feed/wire_bytes.h"

namespace {

using namespace vlx_signal;

// Fills every text with something non-empty, so a field that is not carried shows as a difference.
// The local symbol is derived from the symbol, which helps to tell apart two contracts of one row,
// such as target and source, if they were swapped.
map_contract contract_of(int64_t conid, const char* symbol) {
    map_contract c;
    c.conid = conid;
    c.symbol = symbol;
    c.local_symbol = std::string(symbol) + " L";
    c.sec_type = "FUT";
    c.exchange = "CME";
    c.primary_exchange = "GLOBEX";
    c.currency = "USD";
    c.expiry = "20270319";
    c.strike = 0.25;
    c.right = "C";
    c.multiplier = "50";
    c.min_tick = 0.01;
    c.trading_class = "ES";
    c.long_name = "E-mini S&P 500";
    return c;
}

// Compares member by member, so a failure names the field. A member added to map_contract has to
// be added here and in contract_of, or its loss in the codec goes unnoticed. Plain equality suits
// strike and min_tick, as the doubles are carried and not recalculated.
void expect_same_contract(const map_contract& a, const map_contract& b) {
    EXPECT_EQ(a.conid, b.conid);
    EXPECT_EQ(a.symbol, b.symbol);
    EXPECT_EQ(a.local_symbol, b.local_symbol);
    EXPECT_EQ(a.sec_type, b.sec_type);
    EXPECT_EQ(a.exchange, b.exchange);
    EXPECT_EQ(a.primary_exchange, b.primary_exchange);
    EXPECT_EQ(a.currency, b.currency);
    EXPECT_EQ(a.expiry, b.expiry);
    EXPECT_EQ(a.strike, b.strike);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.multiplier, b.multiplier);
    EXPECT_EQ(a.min_tick, b.min_tick);
    EXPECT_EQ(a.trading_class, b.trading_class);
    EXPECT_EQ(a.long_name, b.long_name);
}

// Uses EXPECT and not ASSERT because a fatal assertion can return only from a void function. After
// a failure the tables are returned as they are, and the ASSERT on the sizes in the caller stops
// the test.
mapping_sets read_back(const mapping_sets& m) {
    frame f;
    EXPECT_EQ(decode_frame(encode(m), f), refusal::ok);
    EXPECT_EQ(f.kind, 8);
    return f.mapping_sets;
}

TEST(signal_mapping_codec, symbol_tables_read_back_with_their_optional_parts) {
    mapping_sets m;
    m.skipped_rows = 2;
    map_set s;
    s.name = "HUB";
    s.set_type = 3;

    map_row contract_row;
    contract_row.symbol = "US500";
    contract_row.kind = 0;
    contract_row.conv_fac = 0.5;
    contract_row.invert = true;
    contract_row.has_target = true;
    // A negative conid passes here: the codec carries the number without judging it, and the range
    // is checked on import.
    contract_row.target = contract_of(-7, "ES");
    contract_row.has_source = true;
    contract_row.source = contract_of(12, "SPX");
    contract_row.has_order_default = true;
    // The three values are name, tif and outside_rth.
    contract_row.order_default = {"rth", "DAY", true};
    s.rows.push_back(contract_row);

    map_row basket_row;
    basket_row.symbol = "SPREAD";
    basket_row.kind = 1;
    basket_row.has_basket = true;
    basket_row.basket.name = "calendar";
    basket_row.basket.kind = 2;
    map_basket_leg plain_leg;
    plain_leg.contract = contract_of(1, "CL");
    // The leg is a sell, so false has to come back although an absent field and a written false
    // look alike on the wire.
    plain_leg.action_is_buy = false;
    plain_leg.conv_fac = 2;
    plain_leg.default_size = 3;
    map_basket_leg leg_with_defaults;
    leg_with_defaults.contract = contract_of(2, "CL2");
    leg_with_defaults.has_order_default = true;
    leg_with_defaults.order_default = {"gtc", "GTC", false};
    // The legs are copied into the basket, so the two local records remain available for the
    // comparison after reading.
    basket_row.basket.legs = {plain_leg, leg_with_defaults};
    s.rows.push_back(basket_row);

    // Flags off: the filled parts stay home.
    map_row symbol_row;
    symbol_row.symbol = "GOLD";
    // Target, basket and order default are filled below while their flags stay false. The flag
    // alone decides, so none of the three may be sent, and the reader must find them empty.
    symbol_row.kind = 2;
    symbol_row.target_symbol = "XAUUSD";
    symbol_row.conv_fac = 0;
    symbol_row.target = contract_of(99, "GC");
    symbol_row.basket.name = "not sent";
    symbol_row.order_default.name = "not sent";
    s.rows.push_back(symbol_row);

    // A table without rows is sent too and keeps its place, so the receiver can tell an empty
    // table from one that was not sent.
    m.sets = {s, map_set{"empty", 0, {}}};
    const mapping_sets back = read_back(m);

    EXPECT_EQ(back.skipped_rows, 2u);
    ASSERT_EQ(back.sets.size(), 2u);
    EXPECT_EQ(back.sets[1].name, "empty");
    const map_set& bs = back.sets[0];
    EXPECT_EQ(bs.name, "HUB");
    EXPECT_EQ(bs.set_type, 3);
    ASSERT_EQ(bs.rows.size(), 3u);

    const map_row& r0 = bs.rows[0];
    EXPECT_EQ(r0.symbol, "US500");
    EXPECT_EQ(r0.conv_fac, 0.5);
    EXPECT_TRUE(r0.invert);
    // Checked before the parts are compared, because a missing part would otherwise show up as a
    // long list of differing fields.
    ASSERT_TRUE(r0.has_target && r0.has_source && r0.has_order_default);
    EXPECT_FALSE(r0.has_basket);
    expect_same_contract(r0.target, contract_row.target);
    expect_same_contract(r0.source, contract_row.source);
    EXPECT_EQ(r0.order_default.tif, "DAY");
    EXPECT_TRUE(r0.order_default.outside_rth);

    const map_row& r1 = bs.rows[1];
    ASSERT_TRUE(r1.has_basket);
    EXPECT_FALSE(r1.has_target);
    EXPECT_EQ(r1.basket.name, "calendar");
    EXPECT_EQ(r1.basket.kind, 2);
    ASSERT_EQ(r1.basket.legs.size(), 2u);
    expect_same_contract(r1.basket.legs[0].contract, plain_leg.contract);
    EXPECT_FALSE(r1.basket.legs[0].action_is_buy);
    EXPECT_EQ(r1.basket.legs[0].conv_fac, 2);
    EXPECT_EQ(r1.basket.legs[0].default_size, 3);
    // Only the second leg brought an order default, so the flag belongs to each leg and does not
    // spill over from its neighbour.
    EXPECT_FALSE(r1.basket.legs[0].has_order_default);
    ASSERT_TRUE(r1.basket.legs[1].has_order_default);
    EXPECT_EQ(r1.basket.legs[1].order_default.name, "gtc");

    const map_row& r2 = bs.rows[2];
    EXPECT_EQ(r2.target_symbol, "XAUUSD");
    EXPECT_EQ(r2.conv_fac, 0);  // absent on the wire, so 0 and not the record's 1.0
    EXPECT_FALSE(r2.has_target || r2.has_source || r2.has_basket || r2.has_order_default);
    EXPECT_EQ(r2.target.conid, 0);
    EXPECT_EQ(r2.target.symbol, "");
    EXPECT_EQ(r2.basket.name, "");
    EXPECT_EQ(r2.order_default.name, "");
}

TEST(signal_mapping_codec, presence_of_a_part_is_not_its_content) {
    using wire_test::field_bytes;
    using wire_test::field_varint;
    // A row with an empty target sub-message has a target (all defaults); a leg without a contract reads with an
    // all-default one and keeps its other fields.
    const std::string leg = field_varint(2, 1) + field_bytes(5, "");
    // Field 3 holds a leg, which has field 2 (buy) and an empty field 5 (order default), but no
    // contract.
    const std::string basket = field_bytes(1, "b") + field_bytes(3, leg);
    const std::string row = field_bytes(1, "ES") + field_bytes(6, "") + field_bytes(8, basket);
    // From the outside in: field 18 is the mapping message, its field 1 a table, and the table's
    // field 3 a row. The table has no name, which does not stop the row from being read.
    const std::string bytes = wire_test::field_bytes(18, field_bytes(1, field_bytes(3, row)));
    frame f;
    ASSERT_EQ(decode_frame(bytes, f), refusal::ok);
    ASSERT_EQ(f.mapping_sets.sets.size(), 1u);
    ASSERT_EQ(f.mapping_sets.sets[0].rows.size(), 1u);
    const map_row& r = f.mapping_sets.sets[0].rows[0];
    // Field 6 was written with length 0. It holds nothing, yet it is there, and that is what the
    // flag reports.
    EXPECT_TRUE(r.has_target);
    EXPECT_EQ(r.target.conid, 0);
    EXPECT_FALSE(r.has_source);
    EXPECT_EQ(r.conv_fac, 0);
    ASSERT_TRUE(r.has_basket);
    ASSERT_EQ(r.basket.legs.size(), 1u);
    const map_basket_leg& l = r.basket.legs[0];
    EXPECT_EQ(l.contract.conid, 0);
    EXPECT_EQ(l.contract.symbol, "");
    EXPECT_TRUE(l.action_is_buy);
    // Neither factor nor size was on the wire, so both read as 0. A consumer that multiplies by
    // them has to allow for that.
    EXPECT_EQ(l.conv_fac, 0);
    EXPECT_EQ(l.default_size, 0);
    EXPECT_TRUE(l.has_order_default);
}

}  // namespace
