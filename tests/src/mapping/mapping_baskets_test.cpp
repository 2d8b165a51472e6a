// Baskets and order defaults of the store: legs in list order, saves that roll back whole, the use rules of the
// deletes, the hub marks, and the NULL rules of the order-default columns.
#include <gtest/gtest.h>

#include <limits>

#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::mapping_store_test;
using vlx_test::table;

// Adds a basket builder and a leg reader to the store fixture. Results are checked both through
// the store and with SQL on the second connection, which also shows what a load hides, such as
// NULL against an empty value.
class mapping_baskets_test : public mapping_store_test {
protected:
    // Values follow from the contract number, so a mixed-up leg shows: contract 11 gets factor 5.5
    // and sells, contract 12 gets 6.0 and buys.
    mapping::basket_row basket(const std::string& name, std::vector<int64_t> contracts) {
        mapping::basket_row b;
        b.name = name;
        int32_t seq = 5;
        for (int64_t c : contracts) {
            mapping::basket_row::leg l;
            l.contract_uid = c;
            l.seq = seq;
            // Gives 5, 9, 2, 2 and so on, neither ascending nor unique, so a load in the right
            // order can only come from the position in the list.
            seq = seq == 5 ? 9 : 2;
            l.conv_fac = 0.5 * static_cast<double>(c);
            l.action_is_buy = c % 2 == 0;
            b.legs.push_back(l);
        }
        return b;
    }
    // A basket that cannot be loaded and one without legs both give an empty list; a test that
    // must tell them apart has to call basket_load itself.
    std::vector<int64_t> leg_contracts(int64_t id) {
        mapping::basket_row b;
        std::vector<int64_t> out;
        if (store.basket_load(id, b))
            for (const auto& l : b.legs) out.push_back(l.contract_uid);
        return out;
    }
};

TEST_F(mapping_baskets_test, legs_are_stored_in_list_order_and_replaced_whole) {
    auto b = basket("Spread", {11, 12, 13});
    // Only the middle leg names an order default; the outer two keep 0, which the column must hold
    // as NULL. No contract row is created for 11 to 13, so a save does not ask for them.
    b.legs[1].order_default_id = 4;
    const int64_t id = store.basket_save(b);
    ASSERT_NE(id, 0);
    mapping::basket_row back;
    ASSERT_TRUE(store.basket_load(id, back));
    ASSERT_EQ(back.legs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The save numbers the legs 0, 1, 2 by position and drops the 5, 9, 2 set by the builder.
        EXPECT_EQ(back.legs[i].seq, i);
        EXPECT_EQ(back.legs[i].contract_uid, 11 + i);
        EXPECT_EQ(back.legs[i].conv_fac, 0.5 * (11 + i));
        EXPECT_EQ(back.legs[i].basket_id, id);
    }
    EXPECT_FALSE(back.legs[0].action_is_buy);
    EXPECT_TRUE(back.legs[1].action_is_buy);
    EXPECT_EQ(back.legs[1].order_default_id, 4);
    EXPECT_EQ(back.legs[0].order_default_id, 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM basket_leg WHERE order_default_id IS NULL"), "2");
    EXPECT_EQ(one("SELECT IFNULL(comment,'<null>') FROM basket"), "<null>");

    // A save under an existing id replaces the whole leg list, so an empty list removes the three
    // old legs while the basket keeps its id.
    back.legs.clear();
    back.comment = "now empty";
    EXPECT_EQ(store.basket_save(back), id);
    EXPECT_TRUE(leg_contracts(id).empty());
    ASSERT_TRUE(store.basket_load(id, back));
    EXPECT_EQ(back.comment, "now empty");

    EXPECT_EQ(store.basket_save(basket("Spread", {1})), 0);  // name taken
    EXPECT_EQ(one("SELECT COUNT(*) FROM basket"), "1");
    auto missing = basket("Ghost", {1});
    // An id that is set but unknown makes the save fail with 0; it must not turn into an insert.
    missing.id = id + 100;
    EXPECT_EQ(store.basket_save(missing), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM basket"), "1");
}

TEST_F(mapping_baskets_test, a_save_that_fails_keeps_the_old_legs) {
    const int64_t id = store.basket_save(basket("B", {1, 2}));
    ASSERT_NE(id, 0);
    auto changed = basket("B", {3, 4, 5});
    changed.id = id;
    // Each bad value is tried in one field at a time and put back to 1 afterwards, so each refusal
    // is due to that field alone. The old legs 1 and 2 must still be there after both attempts.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        changed.legs[2].conv_fac = bad;
        EXPECT_EQ(store.basket_save(changed), 0);
        changed.legs[2].conv_fac = 1;
        changed.legs[1].default_size = bad;
        EXPECT_EQ(store.basket_save(changed), 0);
        changed.legs[1].default_size = 1;
        EXPECT_EQ(leg_contracts(id), (std::vector<int64_t>{1, 2}));
    }
    // The numbers are all valid now, so the failure comes from the database, at the last leg of
    // the list. The new name and the replaced legs have to be undone together.
    raw("CREATE TRIGGER no_5 BEFORE INSERT ON basket_leg WHEN NEW.contract_uid=5 BEGIN SELECT RAISE(ABORT,'x'); END");
    changed.name = "renamed";
    EXPECT_EQ(store.basket_save(changed), 0);
    EXPECT_EQ(leg_contracts(id), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(one("SELECT name FROM basket"), "B");
    // A new basket whose legs fail is not left behind without them.
    EXPECT_EQ(store.basket_save(basket("New", {5})), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM basket"), "1");
}

TEST_F(mapping_baskets_test, a_basket_is_deleted_only_while_no_row_targets_it) {
    const int64_t id = store.basket_save(basket("B", {1, 2}));
    ASSERT_NE(id, 0);
    // Kind 1 targets a basket, and this is the one row that blocks the delete.
    const int64_t using_row = store.mapping_save(row(1, "X", 1, id));
    ASSERT_NE(using_row, 0);
    ASSERT_NE(store.mapping_save(row(1, "Y", 0, id)), 0);  // a contract row with the same number is no use
    EXPECT_EQ(store.basket_uses(id), 1);
    EXPECT_FALSE(store.basket_delete(id));
    EXPECT_EQ(store.last_error(), "basket is still referenced by a mapping");
    EXPECT_EQ(leg_contracts(id), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(store.mapping_delete(using_row));
    EXPECT_TRUE(store.basket_delete(id));
    // The sum is 0 only if the legs went together with their basket.
    EXPECT_EQ(one("SELECT (SELECT COUNT(*) FROM basket)+(SELECT COUNT(*) FROM basket_leg)"), "0");
    EXPECT_TRUE(store.basket_delete(id));  // nothing left to delete
    EXPECT_EQ(store.basket_uses(id), 0);
}

TEST_F(mapping_baskets_test, baskets_list_by_name_and_keep_their_mark_through_saves) {
    EXPECT_TRUE(store.baskets().empty());
    const int64_t z = store.basket_save(basket("zz", {1}));
    // Saved second but listed first, because the order is by name and not by id.
    const int64_t a = store.basket_save(basket("AA", {2, 3}));
    ASSERT_TRUE(store.basket_mark_hub(z, "hub1", "theirs"));
    EXPECT_TRUE(store.basket_is_hub(z));
    mapping::basket_row b;
    // The basket is loaded and saved again with an edit; the mark set before must come through.
    ASSERT_TRUE(store.basket_load(z, b));
    b.comment = "edited";
    ASSERT_EQ(store.basket_save(b), z);
    const auto list = store.baskets();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, a);
    EXPECT_EQ(list[0].legs.size(), 2u);
    EXPECT_EQ(list[1].hub_from, "hub1");
    EXPECT_EQ(list[1].hub_name, "theirs");
    // Two empty strings take the mark off again. An unknown id, here one above both real ids,
    // simply answers false.
    EXPECT_TRUE(store.basket_mark_hub(z, "", ""));
    EXPECT_FALSE(store.basket_is_hub(z));
    EXPECT_FALSE(store.basket_is_hub(a + z + 100));
}

TEST_F(mapping_baskets_test, order_defaults_list_save_and_delete_by_their_rules) {
    mapping::order_defaults od;
    od.name = "aggressive";
    od.tif = "";
    od.order_type = "LMT";
    od.outside_rth = true;
    const int64_t id = store.order_default_save(od);
    ASSERT_NE(id, 0);
    // quote() keeps the two kinds of nothing apart: an empty tif is stored as '', while an unset
    // algo or sec_type is stored as NULL.
    EXPECT_EQ(raw("SELECT quote(tif),quote(algo),quote(sec_type),order_type,outside_rth,builtin FROM order_default "
                  "WHERE id=" +
                  std::to_string(id)),
              (table{{"''", "NULL", "NULL", "LMT", "1", "0"}}));
    // od.id is still 0, so each of these saves adds a row instead of changing the first one.
    od.name = "Aggressive";
    EXPECT_NE(store.order_default_save(od), 0);
    od.name = "aggressive";  // two own defaults may share a name
    EXPECT_NE(store.order_default_save(od), 0);

    const auto list = store.order_default_list();
    // 9 builtin defaults and the 3 added here. The builtin ones come first, then the own ones by
    // name with the capital A ahead of the small one.
    ASSERT_EQ(list.size(), 12u);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(list[i].builtin) << i;
    EXPECT_EQ(list[0].name, "CFD - default");
    EXPECT_EQ(list[9].name, "Aggressive");
    EXPECT_EQ(list[10].name, "aggressive");
    EXPECT_EQ(list[11].name, "aggressive");
    EXPECT_EQ(list[10].algo, "");

    ASSERT_TRUE(store.order_default_mark_hub(id, "hub1", "fast"));
    EXPECT_TRUE(store.order_default_is_hub(id));
    // od was never given a hub mark, yet saving it over the marked row must leave hub1 in place: a
    // save does not write the mark.
    od.id = id;
    od.account = "DU123";
    EXPECT_EQ(store.order_default_save(od), id);
    mapping::order_defaults back;
    for (const auto& o : store.order_default_list())
        if (o.id == id) back = o;
    EXPECT_EQ(back.account, "DU123");
    EXPECT_EQ(back.hub_from, "hub1");
    EXPECT_TRUE(store.order_default_mark_hub(id, "", ""));
    EXPECT_FALSE(store.order_default_is_hub(id));
    od.id = id + 100;
    EXPECT_EQ(store.order_default_save(od), 0);  // no such default

    const int64_t stock = list[8].id;  // "Stock - default"
    ASSERT_EQ(list[8].sec_type, "STK");
    // The refusal must leave all 9 builtin rows. An id that does not exist, further down, counts
    // as deleted.
    EXPECT_FALSE(store.order_default_delete(stock));
    EXPECT_EQ(store.last_error(), "a builtin order default cannot be deleted");
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_default WHERE builtin=1"), "9");
    EXPECT_TRUE(store.order_default_delete(id + 500));  // nothing to delete
}

TEST_F(mapping_baskets_test, uses_of_a_default_count_rows_and_legs_and_its_delete_clears_them) {
    mapping::order_defaults od;
    od.name = "mine";
    const int64_t id = store.order_default_save(od);
    ASSERT_NE(id, 0);
    // Two rows of kind 2, mapping to a symbol, each name the default directly.
    for (const char* s : {"A", "B"}) {
        auto r = row(1, s, 2, 0);
        r.target_symbol = s;
        r.order_default_id = id;
        ASSERT_NE(store.mapping_save(r), 0);
    }
    const int64_t contract = add_contract(5, "C");
    auto b = basket("B", {contract});
    b.legs[0].order_default_id = id;
    const int64_t basket_id = store.basket_save(b);
    ASSERT_NE(basket_id, 0);
    // This row reaches the default only through its basket's leg and names none itself, so the
    // count is 2 rows + 1 leg = 3, not 4.
    ASSERT_NE(store.mapping_save(row(1, "SPREAD", 1, basket_id)), 0);
    EXPECT_EQ(store.order_default_uses(id), 3);
    // Answers and defaults cached before the delete must not outlive it.
    ASSERT_EQ(store.resolve(1, "A").order_default_id, id);
    ASSERT_EQ(store.resolve(1, "SPREAD").legs.at(0).order_default_id, id);
    mapping::order_defaults cached;
    ASSERT_TRUE(store.assigned_defaults(id, 0, cached));

    EXPECT_TRUE(store.order_default_delete(id));
    EXPECT_EQ(store.order_default_uses(id), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping WHERE order_default_id IS NOT NULL"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) FROM basket_leg WHERE order_default_id IS NOT NULL"), "0");

    // The id is free again: the next default may get it, and nothing that named the old one takes it over.
    mapping::order_defaults next;
    next.name = "next";
    next.tif = "GTC";
    next.outside_rth = true;
    // Getting the same id back is what makes the checks below meaningful: a reference left in a
    // row, a leg or a cached answer would now silently point to the new default.
    EXPECT_EQ(store.order_default_save(next), id);
    EXPECT_EQ(store.order_default_uses(id), 0);
    EXPECT_EQ(store.resolve(1, "A").order_default_id, 0);
    EXPECT_EQ(store.resolve(1, "B").order_default_id, 0);
    EXPECT_EQ(store.resolve(1, "SPREAD").legs.at(0).order_default_id, 0);
    // The same lookup was answered with "mine" before the delete, so a stale cache entry would
    // show in the name.
    ASSERT_TRUE(store.assigned_defaults(id, 0, cached));
    EXPECT_EQ(cached.name, "next");
}

TEST_F(mapping_baskets_test, a_default_whose_uses_cannot_be_cleared_is_kept) {
    mapping::order_defaults od;
    od.name = "mine";
    const int64_t id = store.order_default_save(od);
    auto r = row(1, "A", 2, 0);
    r.target_symbol = "A";
    r.order_default_id = id;
    ASSERT_NE(store.mapping_save(r), 0);
    auto b = basket("B", {add_contract(5, "C")});
    b.legs[0].order_default_id = id;
    ASSERT_NE(store.basket_save(b), 0);
    // The legs are cleared after the rows: the rows' change must roll back with the failed step.
    raw("CREATE TRIGGER keep_legs BEFORE UPDATE ON basket_leg BEGIN SELECT RAISE(ABORT,'x'); END");
    EXPECT_FALSE(store.order_default_delete(id));
    // One row and one leg use the default. The count is still 2 only if the row's reference,
    // already cleared when the leg step failed, came back.
    EXPECT_EQ(store.order_default_uses(id), 2);
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_default WHERE id=" + std::to_string(id)), "1");
}

TEST_F(mapping_baskets_test, a_new_default_is_written_whole_or_not_at_all) {
    // The trigger looks at tif in the INSERT itself. A save that inserted the name first and
    // filled in the rest by an update would slip past it and return an id.
    raw("CREATE TRIGGER no_gtc BEFORE INSERT ON order_default WHEN NEW.tif='GTC' BEGIN SELECT RAISE(ABORT,'x'); END");
    mapping::order_defaults od;
    od.name = "half";
    od.tif = "GTC";
    EXPECT_EQ(store.order_default_save(od), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_default WHERE name='half'"), "0");
}

}  // namespace
