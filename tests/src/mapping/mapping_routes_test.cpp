// Connector-owned sets: the set of a connector with its cache, a connector's copy of a template, the hand-over of
// a set, the read-ahead, the fingerprint and the refresh from the template.
#include <gtest/gtest.h>

#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::mapping_store_test;
using vlx_test::table;

using mapping_routes_test = mapping_store_test;

TEST_F(mapping_routes_test, a_connector_uses_its_own_set_else_the_default_and_remembers_none) {
    // With no sets at all the answer is 0, which means no set. This first call also puts that 0
    // into the cache, which the next steps rely on.
    EXPECT_EQ(store.set_for_route(1001, 3, 0), 0);
    const int64_t fallback = store.set_create("Default", "", 0);
    // Written by SQL instead of set_default_for, so the store is not told and its cached 0 stays.
    raw("UPDATE mapping_set SET default_for=0 WHERE id=" + std::to_string(fallback));
    EXPECT_EQ(store.set_for_route(1001, 3, 0), 0);  // 0 is remembered too
    EXPECT_EQ(store.set_for_route_uncached(1001, 3, 0), fallback);
    store.cache_drop(0);
    EXPECT_EQ(store.set_for_route(1001, 3, 0), fallback);

    // The lookup just above cached the fallback for 1001->3. No cache_drop follows, so the
    // assignment itself has to drop that answer.
    const int64_t own = store.set_assign_to_route(fallback, 1001, 3);
    ASSERT_NE(own, 0);
    EXPECT_EQ(store.set_for_route(1001, 3, 0), own);
    EXPECT_EQ(store.set_for_route(1001, 4, 0), fallback);
    const int64_t other = store.set_create("Other", "", 0);
    ASSERT_TRUE(store.set_default_for(other, 0));  // a new default reaches the connectors without their own set
    EXPECT_EQ(store.set_for_route(1001, 4, 0), other);
    EXPECT_EQ(store.set_for_route(1001, 3, 0), own);
}

TEST_F(mapping_routes_test, a_connector_gets_a_fresh_copy_of_its_template) {
    const int64_t majors = store.set_create("Majors", "", 1);
    for (const char* s : {"AUDUSD", "EURUSD", "GBPUSD", "USDJPY"}) ASSERT_NE(symbol_row(majors, s, s), 0);
    const int64_t own = store.set_assign_to_route(majors, 1001, 3);
    ASSERT_NE(own, 0);
    // Gives an empty set_row for an unknown id, so a missing set shows up as failed comparisons.
    auto find = [&](int64_t id) {
        for (const auto& s : store.sets())
            if (s.id == id) return s;
        return mapping::set_row();
    };
    const auto first = find(own);
    EXPECT_EQ(first.name, "Majors [route 1001->3]");
    EXPECT_EQ(first.row_count, 4);
    EXPECT_EQ(first.owner_source_uid, 1001);
    EXPECT_EQ(first.owner_target_id, 3);
    EXPECT_EQ(first.from_template_id, majors);
    EXPECT_EQ(first.set_type, 1);  // the template's type, as a copy takes it

    // A second assignment replaces the connector's set: the count stays at 2, the template and one
    // copy. Set names are unique, so the former set has to give up its name before the new one can
    // take it.
    const int64_t again = store.set_assign_to_route(majors, 1001, 3);
    ASSERT_NE(again, 0);
    EXPECT_EQ(find(again).name, "Majors [route 1001->3]");
    EXPECT_EQ(store.sets().size(), 2u);

    // A copy that cannot be made leaves the connector's set as it was.
    raw("CREATE TRIGGER no_jpy BEFORE INSERT ON mapping WHEN NEW.symbol='USDJPY' AND NEW.set_id<>" +
        std::to_string(majors) + " BEGIN SELECT RAISE(ABORT,'x'); END");
    // The trigger spares the template and stops only the copy's USDJPY row. Replacing the set must
    // be all or nothing: the former set still answers, with its 4 rows.
    EXPECT_EQ(store.set_assign_to_route(majors, 1001, 3), 0);
    EXPECT_EQ(store.set_for_route(1001, 3, 0), again);
    EXPECT_EQ(store.mappings(again).size(), 4u);
    raw("DROP TRIGGER no_jpy");

    // Template 0 takes the connector's set away and leaves only the template. The result is 0 here
    // too, so the return value alone does not tell a removal from a failed copy.
    EXPECT_EQ(store.set_assign_to_route(0, 1001, 3), 0);
    EXPECT_EQ(store.sets().size(), 1u);
    // An unknown template is not refused: the connector gets an empty set, with "set" in place of
    // the template's name.
    const int64_t orphan = store.set_assign_to_route(majors + 100, 1001, 3);
    ASSERT_NE(orphan, 0);
    EXPECT_EQ(find(orphan).name, "set [route 1001->3]");
    EXPECT_TRUE(store.mappings(orphan).empty());
    EXPECT_EQ(store.set_assign_to_route(majors, 0, 3), 0);
    EXPECT_EQ(store.set_assign_to_route(majors, 1001, 0), 0);
}

TEST_F(mapping_routes_test, an_orphaned_set_moves_to_a_source_that_has_none_for_the_target) {
    const int64_t t = store.set_create("T", "", 0);
    const int64_t a = store.set_assign_to_route(t, 1001, 3);
    // Two copies of one template can both serve target 3 because the owner is the pair of source
    // and target.
    const int64_t b = store.set_assign_to_route(t, 2002, 3);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_FALSE(store.set_reassign_owner(a, 2002));  // 2002 already owns a set for target 3
    EXPECT_TRUE(store.set_reassign_owner(a, 3003));
    EXPECT_EQ(store.set_for_route(3003, 3, 0), a);
    EXPECT_FALSE(store.set_reassign_owner(a + b + 100, 4004));
    EXPECT_FALSE(store.set_reassign_owner(0, 4004));
}

TEST_F(mapping_routes_test, preload_reads_every_row_with_a_symbol) {
    const int64_t s = store.set_create("S", "", 1);
    for (const char* sym : {"A", "B", "C", "D", ""}) ASSERT_NE(symbol_row(s, sym, "x"), 0);
    // Five rows are stored but 4 are counted: the one with the empty symbol is left out.
    EXPECT_EQ(store.preload_set(s), 4);
    // The rows go without the store being told, so a hit for "A" can come only from the cache.
    raw("DELETE FROM mapping");
    EXPECT_TRUE(store.resolve(s, "A").found);  // read ahead into the cache
    EXPECT_EQ(store.preload_set(0), 0);
}

TEST(mapping_fingerprint, exact_bytes_in_any_row_order) {
    mapping::mapping_row a;
    // The values 17, 4 and conid:1 appear nowhere in the expected text: id, set_id and ib_key take
    // no part in the comparison of two sets.
    a.id = 17;
    a.set_id = 4;
    a.ib_key = "conid:1";
    a.symbol = "EURUSD";
    a.target_ref = 7;
    mapping::mapping_row b;
    b.symbol = "AUD";
    b.source_ref = 3;
    b.target_kind = 2;
    b.target_symbol = "AUD.x";
    b.conv_fac = 0.00001;
    b.invert = true;
    b.order_default_id = 9;
    mapping::mapping_row c = b;
    c.symbol = "GBP";
    c.conv_fac = 100000.0;
    // Each row is symbol, source_ref, target_kind, target_ref, target_symbol, conv_fac, invert and
    // order_default_id, parted by 0x1F and ended by a line feed, with the rows sorted. An empty
    // text leaves two separators side by side, as after the 7. The literals are split after each
    // \x1F because a hex escape takes in all hex digits that follow: "\x1F3" would be read as one
    // character.
    const std::string expected = std::string(
                                     "AUD\x1F"
                                     "3\x1F"
                                     "2\x1F"
                                     "0\x1F"
                                     "AUD.x\x1F"
                                     "1e-05\x1F"
                                     "1\x1F"
                                     "9\n") +
                                 "EURUSD\x1F"
                                 "0\x1F"
                                 "0\x1F"
                                 "7\x1F\x1F"
                                 "1\x1F"
                                 "0\x1F"
                                 "0\n" +
                                 "GBP\x1F"
                                 "3\x1F"
                                 "2\x1F"
                                 "0\x1F"
                                 "AUD.x\x1F"
                                 "100000\x1F"
                                 "1\x1F"
                                 "9\n";
    EXPECT_EQ(mapping::set_fingerprint({a, b, c}), expected);
    EXPECT_EQ(mapping::set_fingerprint({c, a, b}), expected);
    EXPECT_EQ(mapping::set_fingerprint({}), "");
}

TEST_F(mapping_routes_test, a_refresh_makes_the_copy_equal_or_keeps_its_rows) {
    const int64_t t = store.set_create("T", "", 1);
    ASSERT_NE(symbol_row(t, "EURUSD", "E", 2), 0);
    ASSERT_NE(symbol_row(t, "GBPUSD", "G"), 0);
    const int64_t own = store.set_assign_to_route(t, 1001, 3);
    EXPECT_FALSE(store.set_differs_from_template(own));
    EXPECT_FALSE(store.set_differs_from_template(t));  // no template
    ASSERT_NE(symbol_row(own, "USDJPY", "J"), 0);
    EXPECT_TRUE(store.set_differs_from_template(own));
    // This lookup puts USDJPY into the cache, so the last lookup below also proves that a refresh
    // drops cached answers.
    EXPECT_EQ(store.resolve(own, "USDJPY").target_symbol, "J");

    raw("CREATE TRIGGER no_gbp BEFORE INSERT ON mapping WHEN NEW.symbol='GBPUSD' AND NEW.set_id=" +
        std::to_string(own) + " BEGIN SELECT RAISE(ABORT,'x'); END");
    // The failed refresh leaves all 3 rows, the two copied ones and USDJPY, and the set still
    // counts as different, so the refresh can be tried again.
    EXPECT_FALSE(store.set_update_from_template(own));
    EXPECT_EQ(store.mappings(own).size(), 3u);
    EXPECT_TRUE(store.set_differs_from_template(own));
    raw("DROP TRIGGER no_gbp");

    EXPECT_TRUE(store.set_update_from_template(own));
    EXPECT_FALSE(store.set_differs_from_template(own));
    EXPECT_FALSE(store.resolve(own, "USDJPY").found);
    // A set without a template has nothing to be refreshed from.
    EXPECT_FALSE(store.set_update_from_template(t));
}

}  // namespace
