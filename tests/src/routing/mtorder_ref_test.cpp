/*
 * Follows the order reference, a text of |tag~value parts from which an order can be rebuilt,
 * through its whole life. The tests build it, read single tags back, recover orders from it with
 * the help of the linked source and facade, and finally send it through the facade. The order
 * caches the text, so a field changed after the first build shows only once something forces a
 * rebuild.
 */
#include <algorithm>

#include "tests/src/routing/mtorder_fixture.h"

namespace {

using vlx_test::mtorder_fixture;
using vlx_test::text;

// The reference of an order without a source: tag 104 is 0 and tag 109 is empty. It serves as
// expected output of the builder and as input of the reader, which ties the two together.
const char* const example = "|102~48213|103~0|104~0|100~EURUSD|106~1.100000|105~1.050000|101~1|108~1.080000|109~";

TEST_F(mtorder_fixture, ReferenceOfAnEntryIsBuiltOnceAndAgainForALatePositionId) {
    auto o = order(false);
    o->category = mt_ib_order::cat_entry;
    o->ticket = 48213;
    o->mt_symbol = "EURUSD";
    o->mt_target_level = 1.1;
    o->mt_stop_level = 1.05;
    o->mt_price = 1.08;
    EXPECT_EQ(o->create_orderref(false).str(), example);
    o->mt_price = 2;  // a cache: not rebuilt for other changes
    EXPECT_EQ(o->orderref().str(), example);

    // A position id that arrives after the text was built makes the cache stale. The rebuild reads
    // all fields again, so the price 2 that was ignored above now appears as 108~2.000000.
    o->position_id = 777;
    const std::string rebuilt = o->create_orderref(false).str();
    EXPECT_EQ(rebuilt, "|102~48213|103~777|104~0|100~EURUSD|106~1.100000|105~1.050000|101~1|108~2.000000|109~");
    // Nine bars for nine tags: the rebuild replaces the old text and does not append to it.
    EXPECT_EQ(std::count(rebuilt.begin(), rebuilt.end(), '|'), 9);
    o->mt_price = 3;
    EXPECT_EQ(o->create_orderref(false).str(), rebuilt);
    // Only the argument true forces a rebuild now, because the position id is already in the text.
    EXPECT_NE(o->create_orderref(true).str(), rebuilt);

    // With an owning source the reference names its instance hash and account.
    auto owned = order();
    owned->ticket = 9;
    EXPECT_EQ(owned->orderref().str(),
              "|102~9|103~0|104~18446744073709551557|100~|106~0.000000|105~0.000000|101~0|108~0.000000|109~5012345");
}

TEST(MtOrderReference, TagsAreReadBackAsWritten) {
    const text ref(example);
    const text fallback("dflt");
    // An empty value gives the fallback, but one made of blanks gives an empty text, so trimming
    // comes after that decision. Tag 10 must not match the beginning of 100 to 109, and a value
    // ends at the next bar: A|B reads as A.
    const struct {
        const char* reference;
        int tag;
        const char* value;
    } cases[] = {
        {example, 102, "48213"},      {example, 103, "0"},      {example, 100, "EURUSD"}, {example, 109, "dflt"},
        {example, 107, "dflt"},       {example, 10, "dflt"},    {"|101~5", 101, "5"},     {"|101~ 5 |102~x", 101, "5"},
        {"|101~   |", 101, ""},       {"|101~||", 101, "dflt"}, {"", 101, "dflt"},        {"|101", 101, "dflt"},
        {"|100~A|B|101~2", 100, "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mt_ib_order::extract_orderref_tag(text(c.reference), c.tag, fallback).str(), c.value)
            << c.reference << " " << c.tag;

    // Reading stops at the first character that is not a digit, so 48213_t gives 48213. A negative
    // number wraps to unsigned, which is what brings large position ids back.
    const struct {
        const char* value;
        unsigned long long number;
    } numbers[] = {{"48213_t", 48213}, {"abc", 0}, {"-1", 18446744073709551615ULL}, {" 7", 7}, {"", 0}};
    for (const auto& n : numbers)
        EXPECT_EQ(mt_ib_order::extract_orderref_tag_ui64(text(std::string("|102~") + n.value), 102, text("0")),
                  n.number)
            << n.value;
    EXPECT_EQ(mt_ib_order::orderref_to_ticket(ref).str(), "48213");
    EXPECT_EQ(mt_ib_order::orderref_to_positionid(ref).str(), "0");
    EXPECT_EQ(mt_ib_order::orderref_to_mtinstance_hash(text("|102~1")).str(), "");

    EXPECT_EQ(mt_ib_order::create_tag_i64(103, -1).str(), "|103~-1");
    EXPECT_EQ(mt_ib_order::create_tag_ui64(104, 18446744073709551615ULL).str(), "|104~18446744073709551615");
    EXPECT_EQ(mt_ib_order::create_tag_d(106, 1.5).str(), "|106~1.500000");
}

TEST_F(mtorder_fixture, OrderIsRecoveredFromItsReference) {
    // A position id above 2^63 - 1 is written negative and reads back as the same 64 bits both ways.
    auto big = order(false);
    big->ticket = 5;
    big->position_id = 9223372036854775809ULL;
    const text written = big->orderref();
    // The id is 2^63 + 1; read as signed it is 2^63 + 1 - 2^64 = -(2^63 - 1), the number expected
    // here.
    EXPECT_NE(written.str().find("|103~-9223372036854775807|"), std::string::npos);
    EXPECT_EQ(mt_ib_order::extract_orderref_tag_ui64(written, 103, text("0")), 9223372036854775809ULL);

    // No source of that hash: the order is filled from the text, the recovery reports failure.
    auto lost = order(false);
    // False does not mean untouched: the fields below have been filled from the text all the same.
    EXPECT_FALSE(lost->recover_order_from_orderref(written));
    EXPECT_EQ(lost->position_id, 9223372036854775809ULL);
    EXPECT_EQ(lost->ticket, 5u);
    EXPECT_EQ(lost->ticket_str(false).str(), "5");
    EXPECT_EQ(lost->orderref().str(), written.str());

    // A known source, a contract, a symbol and a uid: the IB values come from the legacy getter.
    globals->sources["18446744073709551557"] = source;
    // The keys are the codes passed to GET_ORDER_VAL. The script ignores the uid, so the uid 77
    // below has nothing to do with code 77.
    facade->values = {{53, text("SELL")}, {1, text("300")}, {77, text("100")}, {5, text("DAY")},
                      {2, text("1.25")},  {3, text("1.2")}, {6, text("LMT")},  {9, text("20250101")}};
    auto found = order(false);
    found->uid = 77;
    found->set_contract(contract(1));
    EXPECT_TRUE(found->recover_order_from_orderref(
        text("|102~48213_t|103~881|104~18446744073709551557|100~EURUSD|106~1.2|105~ 1.05 |101~5|108~1.1|109~5012345")));
    EXPECT_EQ(found->pinstance(), source);
    EXPECT_EQ(found->ticket, 48213u);
    EXPECT_EQ(found->ticket_str(false).str(), "48213_t");
    // The category has no tag of its own; it comes from the suffix _t of tag 102.
    EXPECT_EQ(found->category, 5);
    EXPECT_EQ(found->position_id, 881u);
    EXPECT_EQ(found->mt_symbol.str(), "EURUSD");
    EXPECT_DOUBLE_EQ(found->mt_target_level, 1.2);
    EXPECT_DOUBLE_EQ(found->mt_stop_level, 1.05);
    EXPECT_EQ(found->action.str(), "SELL");
    EXPECT_EQ(found->order_size, 300);
    // Calculated, not read: the size 300 less the 100 scripted under code 77.
    EXPECT_EQ(found->remaining, 200);
    EXPECT_EQ(found->tif.str(), "DAY");
    EXPECT_DOUBLE_EQ(found->lmt_price, 1.25);
    EXPECT_DOUBLE_EQ(found->aux_price, 1.2);
    EXPECT_EQ(found->order_type.str(), "LMT");
    EXPECT_EQ(found->expiry.str(), "20250101");

    // Without a contract the source's log hears why.
    auto bare = order(false);
    // Uid and source are both in place, so the missing contract is what makes the recovery fail.
    bare->uid = 77;
    EXPECT_FALSE(bare->recover_order_from_orderref(text("|104~18446744073709551557|100~EURUSD")));
    EXPECT_NE(source_log().find("could not recover order from orderref=|104~18446744073709551557|100~EURUSD "
                                "mt-symbol=EURUSD uidc=0 instance=1"),
              std::string::npos);

    // A ticket text already held wins over the argument.
    auto held = order(false);
    held->ticket = 9;
    held->category = mt_ib_order::cat_stop;
    ASSERT_EQ(held->ticket_str(false).str(), "9_s");
    // With the number cleared, the 9 found below can only come from the cached text 9_s. The
    // suffix of that text also decides the category, not the _t of the argument.
    held->ticket = 0;
    EXPECT_TRUE(held->recover_ticketid_and_category_from_ticket_string(text("123_t")));
    EXPECT_EQ(held->ticket, 9u);
    EXPECT_EQ(held->category, mt_ib_order::cat_stop);
}

TEST_F(mtorder_fixture, ReferenceAndValuesGoThroughTheFacadeOnlyWithAUid) {
    auto o = order(false);
    o->ticket = 48213;
    // Without a uid the setters return -1 before they touch the facade, and the transmit state
    // keeps its initial -1.
    EXPECT_EQ(o->auto_set_orderref(1), -1);
    EXPECT_EQ(o->set_orderval_int(14, 1, 1), -1);
    EXPECT_TRUE(facade->calls.empty());
    EXPECT_EQ(o->transmit_state, -1);

    o->uid = 4294967297LL;
    // On success the uid itself is returned. The transmit argument also drives the order's state:
    // 0 leaves it inactive, and the 1 in the next setter makes it transmitted.
    EXPECT_EQ(o->auto_set_orderref(0), 4294967297LL);
    EXPECT_EQ(o->transmit_state, 0);
    EXPECT_EQ(o->status, mt_ib_order::st_inactive);
    EXPECT_EQ(o->set_orderval_dbl(2, 1.5, 1), 4294967297LL);
    EXPECT_EQ(o->status, mt_ib_order::st_transmitted);
    o->set_orderval_int64(9, -7, -1);
    o->set_orderval_arr(gtstring<char>("5=GTC^14=1"), 1);
    // Compared as whole strings, so the number formats count too: the double is sent with ten
    // decimals, and the transmit value -1 is passed on unchanged.
    const std::vector<std::string> expected = {
        "SET_ORDER_VAL 4294967297 49 |102~48213|103~0|104~0|100~|106~0.000000|105~0.000000|101~0|108~0.000000|109~ 0",
        "SET_ORDER_VAL 4294967297 2 1.5000000000 1", "SET_ORDER_VAL 4294967297 9 -7 -1",
        "SET_ORDER_VAL_ARR 4294967297 5=GTC^14=1 1"};
    EXPECT_EQ(facade->calls, expected);
    EXPECT_EQ(o->oca_group().str(), "");
}

}  // namespace
