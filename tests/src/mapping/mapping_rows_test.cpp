// Mapping rows and contracts of the store: uniqueness per set, updates bound to their set, the computed IB key,
// the NULL rules, concurrent inserts, values that could change a statement, and the contract operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::mapping_store_test;
using vlx_test::table;

// Two rules apply within one set: no two rows share a symbol key, and no two rows share a computed
// IB key. The steps run in order against the same store, so each outcome depends on the rows
// stored before it.
TEST_F(mapping_store_test, a_symbol_and_a_target_contract_are_unique_per_set) {
    const int64_t c7 = add_contract(7, "EUR");
    // No basket 77 is created: a basket row is saved without a check that its basket exists.
    const int64_t basket = 77;
    struct step {
        int64_t set;
        const char* symbol;
        int kind;
        int64_t target;
        bool stored;
    };
    const step steps[] = {
        {4, "EURUSD", 0, c7, true},      {4, "EURUSD", 0, c7, false},  // the same symbol again
        {4, "GBPUSD", 0, c7, false},                                   // the contract is already a target in set 4
        {5, "GBPUSD", 0, c7, true},                                    // but not in set 5
        {4, "eurusd", 2, 0, false},       // the same symbol key: it would be saved and never answer
        {4, "BASKET1", 1, basket, true},  // basket rows have no key, so they never collide
        {4, "BASKET2", 1, basket, true},
    };
    for (const auto& s : steps) {
        auto r = row(s.set, s.symbol, s.kind, s.target);
        // Only kind 2 aims at a target symbol; kinds 0 and 1 aim at target_ref, a contract uid or
        // a basket id.
        r.target_symbol = s.kind == 2 ? "EURUSD.m" : "";
        EXPECT_EQ(store.mapping_save(r) != 0, s.stored) << s.set << " " << s.symbol;
    }
    // Set 4 keeps EURUSD, BASKET1 and BASKET2.
    EXPECT_EQ(store.mappings(4).size(), 3u);
    EXPECT_EQ(store.mappings(5).size(), 1u);
    const auto rows = store.mappings(4);
    EXPECT_EQ(rows[0].symbol, "BASKET1");  // byte order: capitals first
    EXPECT_EQ(rows[2].symbol, "EURUSD");
    // The key is built from the contract's conid, 7 here, and not from its uid.
    EXPECT_EQ(rows[2].ib_key, "conid:7");
    EXPECT_EQ(rows[0].ib_key, "");
}

// Symbols are compared by a key without regard to case or to blanks and line ends around them. Two
// rows with one key would leave one of them never answering, so the second save is refused.
TEST_F(mapping_store_test, a_symbol_alike_another_rows_is_refused_so_no_row_is_shadowed) {
    const int64_t first = symbol_row(4, "EURUSD", "first");
    ASSERT_NE(first, 0);
    const int64_t other = symbol_row(4, "GBPUSD", "other");
    ASSERT_NE(other, 0);
    const std::pair<const char*, bool> saves[] = {
        {"eurusd", false},      // case
        {" EurUsd\t", false},   // case and blanks at the ends
        {"EURUSD\r\n", false},  // a line end
        {"EURUSD.m", true},     // another key
        {"EUR USD", true},      // a blank inside is part of the key
    };
    for (const auto& [symbol, stored] : saves) {
        EXPECT_EQ(symbol_row(4, symbol, "second") != 0, stored) << symbol;
        if (!stored) {
            EXPECT_NE(store.last_error().find("already has this source symbol"), std::string::npos);
        }
    }
    EXPECT_NE(symbol_row(5, "eurusd", "set 5"), 0);  // another set
    // The refused saves changed nothing, and the lookup ignores case as well: "eurusd" finds the
    // row spelled "EURUSD".
    EXPECT_EQ(store.resolve(4, "eurusd").target_symbol, "first");

    // The row itself may change its spelling; another row may not take its key.
    auto same = row(4, " eurusd", 2, 0);
    // With its own id set, the row is left out of the search for a row with the same key.
    // Otherwise no row could be edited without changing its symbol.
    same.id = first;
    same.target_symbol = "renamed";
    EXPECT_EQ(store.mapping_save(same), first);
    auto taken = row(4, "EURUSD", 2, 0);
    // An update is checked like an insert: this would move the GBPUSD row onto the key that the
    // first row holds.
    taken.id = other;
    taken.target_symbol = "moved";
    EXPECT_EQ(store.mapping_save(taken), 0);
    // Read from the database itself, so a change that only the cache hides would show.
    EXPECT_EQ(one("SELECT symbol||'>'||target_symbol FROM mapping WHERE id=" + std::to_string(other)), "GBPUSD>other");
    EXPECT_EQ(store.resolve(4, "EURUSD").target_symbol, "renamed");
    EXPECT_EQ(store.resolve(4, "GBPUSD").target_symbol, "other");
}

// When two rows share a key, the one with the lower id answers. A copy has to insert its rows in
// the order of their ids. In symbol order "EURUSD" comes before "eurusd", so the newer row would
// get the lower id in the copy and answer "newer" instead of "older".
TEST_F(mapping_store_test, a_copy_of_rows_alike_kept_from_before_answers_as_its_source) {
    const int64_t set = store.set_create("old", "", 1);
    ASSERT_NE(symbol_row(set, "eurusd", "older"), 0);
    // A file written before such saves were refused; the newer row sorts first by symbol.
    raw("INSERT INTO mapping(set_id,symbol,target_kind,target_ref,target_symbol) VALUES(" + std::to_string(set) +
        ",'EURUSD',2,0,'newer')");
    ASSERT_EQ(store.resolve(set, "EURUSD").target_symbol, "older");
    // The copy takes both rows over as they are; the check for a taken symbol that mapping_save
    // makes would have refused the second.
    const int64_t copy = store.set_copy(set, "copy");
    ASSERT_NE(copy, 0);
    EXPECT_EQ(store.mappings(copy).size(), 2u);
    EXPECT_EQ(store.resolve(copy, "EURUSD").target_symbol, "older");
    EXPECT_FALSE(store.set_differs_from_template(copy));
}

TEST_F(mapping_store_test, of_rows_alike_kept_from_before_only_the_answering_one_is_edited) {
    const int64_t older = symbol_row(4, "eurusd", "older");
    raw("INSERT INTO mapping(set_id,symbol,target_kind,target_ref,target_symbol) VALUES(4,'EURUSD',2,0,'newer')");
    // SQLite compares text with = byte by byte by default, so this finds only the capital
    // spelling, the newer row.
    const int64_t newer = std::stoll(one("SELECT id FROM mapping WHERE symbol='EURUSD'"));
    struct edit {
        int64_t id;
        const char* symbol;
        bool stored;
    };
    // The order matters. After the fourth edit the older row has left the key, so the newer row
    // answers for it. The fifth edit is then refused, as it would put the older row back in front
    // of one that is in use.
    const edit edits[] = {
        {newer, "EURUSD", false},  // it never answers: a save would not be used
        {older, "eurusd", true},   // the one that answers
        {older, "EurUsd", true},   // the same key in another spelling
        {older, "GBPUSD", true},   // away from the pair
        {older, "eurusd", false},  // and back: the key is taken now
    };
    for (const auto& e : edits) {
        auto r = row(4, e.symbol, 2, 0);
        r.id = e.id;
        // The target names the edit that wrote it, so the lookups at the end show which save was
        // the last to be stored.
        r.target_symbol = std::string("edit ") + e.symbol;
        EXPECT_EQ(store.mapping_save(r) != 0, e.stored) << e.id << " " << e.symbol;
    }
    // The older row stayed at GBPUSD, so the untouched newer row now answers for this key.
    EXPECT_EQ(store.resolve(4, "eurusd").target_symbol, "newer");
    EXPECT_EQ(store.resolve(4, "GBPUSD").target_symbol, "edit GBPUSD");
}

TEST_F(mapping_store_test, an_update_writes_only_a_row_of_the_named_set) {
    const int64_t c1 = add_contract(1, "A");
    const int64_t id = store.mapping_save(row(4, "EURUSD", 0, c1));
    ASSERT_NE(id, 0);
    EXPECT_EQ(store.set_of_mapping(id), 4);

    auto moved = row(5, "CHANGED", 0, c1);
    // An update must match both the id and the set. A wrong set gives 0, and the row is neither
    // moved to set 5 nor inserted there.
    moved.id = id;
    EXPECT_EQ(store.mapping_save(moved), 0);  // the row is not in set 5
    EXPECT_EQ(store.mappings(4)[0].symbol, "EURUSD");
    EXPECT_TRUE(store.mappings(5).empty());

    auto gone = row(4, "NOROW", 0, c1);
    // An id that no longer exists gives 0 too; the save does not fall back to an insert.
    gone.id = id + 100;
    EXPECT_EQ(store.mapping_save(gone), 0);

    // Turning the row from kind 0 to kind 2 takes its contract away, so the key conid:1 it had
    // must be cleared. A key left behind would keep that contract taken in set 4.
    auto edit = row(4, "EURUSD", 2, 0);
    edit.id = id;
    edit.target_symbol = "EURUSD.x";
    edit.conv_fac = 1.23456789012345;
    edit.invert = true;
    edit.ib_key = "conid:999";  // never taken from the caller
    EXPECT_EQ(store.mapping_save(edit), id);
    const auto r = store.mappings(4).at(0);
    EXPECT_EQ(r.target_kind, 2);
    EXPECT_EQ(r.target_symbol, "EURUSD.x");
    EXPECT_EQ(r.conv_fac, 1.23456789012345);  // bound at full precision
    EXPECT_TRUE(r.invert);
    EXPECT_EQ(r.ib_key, "");
    // 0 means that no set holds the row, for id 0 as well as for an unknown id.
    EXPECT_EQ(store.set_of_mapping(0), 0);
    EXPECT_EQ(store.set_of_mapping(id + 100), 0);
}

TEST_F(mapping_store_test, zero_references_and_empty_texts_are_stored_as_null) {
    auto r = row(4, "X", 2, 0);
    // A kind-2 row is accepted even with an empty target symbol.
    r.target_symbol = "";
    r.conv_fac = 100000;
    const int64_t id = store.mapping_save(r);
    ASSERT_NE(id, 0);
    // IFNULL turns a NULL into a visible mark, so a stored 0 or '' would fail here. The text
    // 100000.0 shows that the factor is held as a real number and not as an integer.
    EXPECT_EQ(raw("SELECT IFNULL(source_ref,'<null>'),IFNULL(order_default_id,'<null>'),IFNULL(target_symbol,"
                  "'<null>'),IFNULL(ib_key,'<null>'),conv_fac,created FROM mapping"),
              (table{{"<null>", "<null>", "<null>", "<null>", "100000.0", "0"}}));
    // Reading turns NULL back into 0, so callers never meet the difference.
    const auto back = store.mappings(4).at(0);
    EXPECT_EQ(back.source_ref, 0);
    EXPECT_EQ(back.order_default_id, 0);
    EXPECT_EQ(back.conv_fac, 100000);
    // A kind-0 row whose contract is missing is stored without a key and takes no part in the uniqueness.
    EXPECT_NE(store.mapping_save(row(4, "M1", 0, 999)), 0);
    // Both rows name contract 999 in set 4. With a key the second would be refused, as a contract
    // can be a target only once per set.
    EXPECT_NE(store.mapping_save(row(4, "M2", 0, 999)), 0);
}

// SQLite stores a bound NaN as NULL, so the value has to be refused before it reaches a statement.
TEST_F(mapping_store_test, a_factor_that_is_not_finite_stores_nothing) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        auto r = row(4, "EURUSD", 2, 0);
        r.target_symbol = "E";
        r.conv_fac = bad;
        EXPECT_EQ(store.mapping_save(r), 0);
        auto c = contract(0, "ES", "FUT");
        c.strike = bad;
        EXPECT_EQ(store.contract_save(c), 0);
        // Strike goes back to a good value, so the next refusal can come only from min_tick.
        c.strike = 0;
        c.min_tick = bad;
        EXPECT_EQ(store.contract_save(c), 0);
    }
    // The sum over both tables is 0 only if neither holds a row.
    EXPECT_EQ(one("SELECT (SELECT COUNT(*) FROM mapping)+(SELECT COUNT(*) FROM contract)"), "0");
}

TEST_F(mapping_store_test, texts_that_look_like_sql_round_trip_unchanged) {
    const std::string texts[] = {
        "O'NEIL", "\"quoted\"", "A;B", "X -- comment", "'); DELETE FROM mapping; --", "Ünïcödé €/円", ""};
    // Each text gets a set of its own, so at(0) is the row just saved.
    int64_t set = 1;
    for (const auto& t : texts) {
        auto c = contract(0, t);
        c.local_symbol = t;
        c.custom = t;
        const int64_t uid = store.contract_save(c);
        ASSERT_NE(uid, 0) << t;
        mapping::contract_row back;
        ASSERT_TRUE(store.contract_load(uid, back));
        EXPECT_EQ(back.symbol, t);
        EXPECT_EQ(back.local_symbol, t);
        EXPECT_EQ(back.custom, t);
        auto r = row(set, t, 0, uid);
        r.target_symbol = t;
        ASSERT_NE(store.mapping_save(r), 0) << t;
        EXPECT_EQ(store.mappings(set).at(0).symbol, t);
        ++set;
    }
    // Run as SQL, the text with DELETE would have emptied the table. All 7 rows are there, the one
    // with the empty symbol included.
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping"), std::to_string(std::size(texts)));
}

// All threads share one store. The id of a new row must be read together with its insert: if
// another thread's insert came in between, a save could return that thread's id.
TEST_F(mapping_store_test, concurrent_inserts_each_get_their_own_id) {
    constexpr int threads = 4, per_thread = 20;
    std::mutex m;
    std::map<int64_t, std::string> rows_by_id;
    std::map<int64_t, std::string> contracts_by_uid;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const std::string name = "S" + std::to_string(t) + "_" + std::to_string(i);
                const int64_t uid = store.contract_save(contract(0, name));
                auto r = row(1, name, 2, 0);
                r.target_symbol = name;
                const int64_t id = store.mapping_save(r);
                // The lock guards only the two maps. The saves above run outside it, so that they
                // really overlap.
                std::lock_guard<std::mutex> g(m);
                rows_by_id[id] = name;
                contracts_by_uid[uid] = name;
            }
        });
    for (auto& t : pool) t.join();
    // An id given out twice would overwrite an entry and leave a map short of 4 * 20 = 80.
    ASSERT_EQ(rows_by_id.size(), size_t(threads * per_thread));
    ASSERT_EQ(contracts_by_uid.size(), size_t(threads * per_thread));
    // Being distinct is not enough: each id must also lead to the row saved under that name. at()
    // throws for an id that no save returned.
    for (const auto& r : store.mappings(1)) EXPECT_EQ(rows_by_id.at(r.id), r.symbol);
    for (const auto& c : store.contracts()) EXPECT_EQ(contracts_by_uid.at(c.uid), c.symbol);
}

// A contract's symbols come from two places: the source symbol of kind-0 rows that target it, and
// the target symbol of kind-2 rows whose source_ref names it. The row's kind has to be checked,
// since target_ref holds a basket id in kind-1 rows and the numbers can be equal.
TEST_F(mapping_store_test, mt_symbols_of_a_conid_skip_a_basket_row_with_the_same_number) {
    const int64_t uid = add_contract(555, "EUR");
    const int64_t other = add_contract(556, "GBP");
    ASSERT_NE(store.mapping_save(row(1, "EURUSD", 0, uid)), 0);
    ASSERT_NE(store.mapping_save(row(2, "EURUSD", 0, uid)), 0);  // the same symbol from another set counts once
    auto from_contract = row(3, "EUR", 2, 0);
    from_contract.source_ref = uid;
    from_contract.target_symbol = "EURUSD.x";
    ASSERT_NE(store.mapping_save(from_contract), 0);
    ASSERT_NE(store.mapping_save(row(4, "TRAP", 1, uid)), 0);  // a basket whose id equals the contract's uid
    ASSERT_NE(store.mapping_save(row(4, "GBPUSD", 0, other)), 0);
    // TRAP is left out for its kind and GBPUSD for its contract, which has conid 556.
    EXPECT_EQ(store.mt_symbols_for_conid(555), (std::vector<std::string>{"EURUSD", "EURUSD.x"}));
    EXPECT_TRUE(store.mt_symbols_for_conid(0).empty());
    EXPECT_TRUE(store.mt_symbols_for_conid(777).empty());
}

TEST_F(mapping_store_test, contracts_are_saved_by_uid_and_found_by_conid) {
    auto c = contract(5, "AAPL");
    c.local_symbol = "AAPL";
    c.strike = 123.45678901234567;
    c.min_tick = 0.01;
    c.trading_hours = "20250101:0930-20250101:1600";
    c.time_zone = "US/Eastern";
    const int64_t first = store.contract_save(c);
    // Saving the same conid again adds a second contract: only the uid identifies one, and a conid
    // may repeat.
    const int64_t second = store.contract_save(c);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);

    mapping::contract_row found;
    ASSERT_TRUE(store.contract_by_conid(5, found));
    // Of several contracts with one conid, the lowest uid is the one found.
    EXPECT_EQ(found.uid, std::min(first, second));
    EXPECT_EQ(found.strike, c.strike);  // full precision
    EXPECT_EQ(found.trading_hours, c.trading_hours);
    EXPECT_EQ(found.time_zone, c.time_zone);

    found.local_symbol = "";
    // With a uid set, the save updates that row and writes every field from the struct, so a
    // caller should load the contract first and change what it needs.
    found.uid = second;
    EXPECT_EQ(store.contract_save(found), second);
    mapping::contract_row back;
    ASSERT_TRUE(store.contract_load(second, back));
    EXPECT_EQ(back.local_symbol, "");  // an empty field overwrites
    // quote() tells '' from NULL. Contracts keep an empty text as '', unlike the texts of mapping
    // rows, which become NULL.
    EXPECT_EQ(one("SELECT quote(local_symbol) FROM contract WHERE uid=" + std::to_string(second)), "''");

    found.uid = 9999;  // no such row: nothing written, and the answer says so
    EXPECT_EQ(store.contract_save(found), 0);
    EXPECT_EQ(store.contracts().size(), 2u);

    // A lookup that finds nothing returns false and leaves the caller's struct as it was.
    mapping::contract_row untouched;
    untouched.symbol = "kept";
    EXPECT_FALSE(store.contract_by_conid(0, untouched));
    EXPECT_FALSE(store.contract_by_conid(6, untouched));
    EXPECT_FALSE(store.contract_load(0, untouched));
    EXPECT_EQ(untouched.symbol, "kept");
}

// A contract is in use as the target of a kind-0 row, as the source_ref of a row, or as a leg of a
// basket. Each of the first three contracts has exactly one of these uses, so each check is tested
// alone.
TEST_F(mapping_store_test, a_contract_is_deleted_only_while_nothing_names_it) {
    const int64_t as_target = add_contract(1, "T");
    const int64_t as_source = add_contract(2, "S");
    const int64_t as_leg = add_contract(3, "L");
    const int64_t basket_number = add_contract(4, "B");
    ASSERT_NE(store.mapping_save(row(1, "T", 0, as_target)), 0);
    auto r = row(1, "S", 2, 0);
    r.source_ref = as_source;
    r.target_symbol = "S.x";
    ASSERT_NE(store.mapping_save(r), 0);
    raw("INSERT INTO basket(id,name) VALUES(1,'b'); INSERT INTO basket_leg(basket_id,contract_uid) VALUES(1," +
        std::to_string(as_leg) + ")");
    ASSERT_NE(store.mapping_save(row(1, "BASKET", 1, basket_number)), 0);

    EXPECT_FALSE(store.contract_delete_if_unused(as_target));
    EXPECT_FALSE(store.contract_delete_if_unused(as_source));
    EXPECT_FALSE(store.contract_delete_if_unused(as_leg));
    EXPECT_TRUE(store.contract_delete_if_unused(basket_number));   // a basket row's number is no use
    EXPECT_FALSE(store.contract_delete_if_unused(basket_number));  // gone already
    EXPECT_FALSE(store.contract_delete_if_unused(0));
    EXPECT_EQ(store.contracts().size(), 3u);

    // This removes the rows T, S and BASKET, and with them the uses of the first two contracts.
    // The leg is held by basket_leg and stays in use to the end.
    for (const auto& m : store.mappings(1)) EXPECT_TRUE(store.mapping_delete(m.id));
    // Deleting a missing mapping counts as success, while contract_delete_if_unused answers false
    // for a missing contract.
    EXPECT_TRUE(store.mapping_delete(424242));  // no such row: nothing to do
    EXPECT_TRUE(store.contract_delete_if_unused(as_target));
    EXPECT_TRUE(store.contract_delete_if_unused(as_source));
    EXPECT_FALSE(store.contract_delete_if_unused(as_leg));
}

TEST_F(mapping_store_test, contracts_list_in_symbol_order) {
    EXPECT_TRUE(store.contracts().empty());
    // The contracts are added so that neither the order of insertion nor that of the conids, which
    // would give AAPL, aapl, MSFT, matches the expected one.
    add_contract(3, "MSFT");
    add_contract(1, "AAPL");
    add_contract(2, "aapl");
    std::vector<std::string> order;
    for (const auto& c : store.contracts()) order.push_back(c.symbol);
    EXPECT_EQ(order, (std::vector<std::string>{"AAPL", "MSFT", "aapl"}));
}

}  // namespace
