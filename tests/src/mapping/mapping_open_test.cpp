// Opening mappings.db: a fresh file, a second open, an older file brought forward, failures, the IB key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "tests/src/mapping/mapping_fixture.h"

namespace {

using vlx_test::mapping_store_test;
using vlx_test::raw_one;
using vlx_test::raw_sql;
using vlx_test::table;

// Lists the schema objects with their definitions, not the rows in them. SQLite keeps a NULL sql
// for the indexes it makes itself, hence IFNULL.
const char* const everything = "SELECT type,name,IFNULL(sql,'') FROM sqlite_master ORDER BY type,name";

TEST_F(mapping_store_test, fresh_file_gets_tables_columns_indexes_version_and_builtin_defaults) {
    EXPECT_TRUE(store.is_open());
    // The filter leaves out SQLite's own objects, such as the automatic indexes behind UNIQUE
    // constraints.
    const table objects = raw("SELECT type,name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type,name");
    const table expected = {{"index", "ix_contract_conid"},
                            {"index", "ix_leg_basket"},
                            {"index", "ix_mapping_key"},
                            {"index", "ix_mapping_set"},
                            {"index", "ux_set_default"},
                            {"index", "ux_set_owner"},
                            {"table", "basket"},
                            {"table", "basket_leg"},
                            {"table", "contract"},
                            {"table", "mapping"},
                            {"table", "mapping_set"},
                            {"table", "meta"},
                            {"table", "order_default"}};
    EXPECT_EQ(objects, expected);
    // The added columns come last in their tables.
    EXPECT_EQ(raw("SELECT name FROM pragma_table_info('mapping_set') WHERE cid>=8 ORDER BY cid"),
              (table{{"set_type"}, {"hub_from"}, {"hub_name"}}));
    // cid counts from 0. The ten columns of the oldest form of this table take 0 to 9, so 10 is
    // the first one added later.
    EXPECT_EQ(raw("SELECT name FROM pragma_table_info('mapping') WHERE cid>=10 ORDER BY cid"),
              (table{{"source_ref"}, {"target_symbol"}}));
    EXPECT_EQ(one("SELECT value FROM meta WHERE key='schema_version'"), "2");
    // Ordering by id pins the order of insertion too. The row with an empty sec_type is the one
    // used when no other type fits, and CRYPTO alone differs in its tif.
    EXPECT_EQ(raw("SELECT sec_type,name,builtin,tif,outside_rth,order_type FROM order_default ORDER BY id"),
              (table{{"STK", "Stock - default", "1", "DAY", "0", "MKT"},
                     {"CASH", "Forex - default", "1", "DAY", "0", "MKT"},
                     {"FUT", "Future - default", "1", "DAY", "0", "MKT"},
                     {"OPT", "Option - default", "1", "DAY", "0", "MKT"},
                     {"FOP", "Future option - def", "1", "DAY", "0", "MKT"},
                     {"CFD", "CFD - default", "1", "DAY", "0", "MKT"},
                     {"IND", "Index - default", "1", "DAY", "0", "MKT"},
                     {"CRYPTO", "Crypto - default", "1", "IOC", "0", "MKT"},
                     {"", "Fallback - default", "1", "DAY", "0", "MKT"}}));
}

TEST_F(mapping_store_test, a_second_open_changes_nothing_and_builtins_keep_the_operators_names) {
    store.meta_set("k", "v");
    // Both snapshots are needed: the first covers the schema, the second the rows that opening a
    // store inserts.
    const table before = raw(everything);
    const table defaults_before = raw("SELECT * FROM order_default ORDER BY id");
    // Opens the same object again without a close in between, then a second store on the same file
    // while the first is still open. Neither may alter the schema or add a second copy of the
    // builtin rows.
    ASSERT_TRUE(store.open(path)) << store.last_error();
    mapping::mapping_db other;
    ASSERT_TRUE(other.open(path)) << other.last_error();
    EXPECT_EQ(raw(everything), before);
    EXPECT_EQ(raw("SELECT * FROM order_default ORDER BY id"), defaults_before);
    other.close();

    // These edits go past the store, as an operator's changes would look at the next open. A
    // builtin is recognised by its security type and not by its name: the renamed STK row stays as
    // it is, while the missing CASH row is put back under its standard name.
    raw("UPDATE order_default SET name='My stocks' WHERE sec_type='STK'");
    raw("DELETE FROM order_default WHERE sec_type='CASH'");
    ASSERT_TRUE(store.open(path));
    EXPECT_EQ(one("SELECT name FROM order_default WHERE sec_type='STK'"), "My stocks");
    EXPECT_EQ(one("SELECT name||'/'||builtin FROM order_default WHERE sec_type='CASH'"), "Forex - default/1");
    // Nine again: CASH came back, and the renamed STK row did not get a twin.
    EXPECT_EQ(one("SELECT COUNT(*) FROM order_default"), "9");
}

// The file is written by hand in its oldest shape with one set and one mapping, and a single open
// must add what is absent without losing either row.
TEST(mapping_open, an_older_file_is_brought_forward_and_keeps_its_rows) {
    vlx_test::temp_dir dir;
    const std::string path = (dir / "mappings.db").string();
    // The oldest form: no default_for and none of the columns that later versions added.
    raw_sql(path,
            "CREATE TABLE mapping_set(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, comment TEXT, "
            "owner_source_uid INTEGER, owner_target_id INTEGER, from_template_id INTEGER, created INTEGER);"
            "CREATE TABLE mapping(id INTEGER PRIMARY KEY, set_id INTEGER NOT NULL, symbol TEXT NOT NULL, ib_key TEXT, "
            "target_kind INTEGER NOT NULL DEFAULT 0, target_ref INTEGER NOT NULL, conv_fac REAL NOT NULL DEFAULT 1.0, "
            "invert INTEGER NOT NULL DEFAULT 0, order_default_id INTEGER, created INTEGER, "
            "UNIQUE(set_id, symbol), UNIQUE(set_id, ib_key));"
            "CREATE TABLE basket(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind INTEGER NOT NULL DEFAULT 0, "
            "comment TEXT, created INTEGER);"
            "CREATE TABLE order_default(id INTEGER PRIMARY KEY, name TEXT NOT NULL, sec_type TEXT, "
            "builtin INTEGER NOT NULL DEFAULT 0, tif TEXT NOT NULL DEFAULT 'DAY', outside_rth INTEGER NOT NULL "
            "DEFAULT 0, order_type TEXT NOT NULL DEFAULT 'MKT', algo TEXT, algo_params TEXT, account TEXT, "
            "fa_group TEXT, fa_method TEXT, fa_percentage TEXT, created INTEGER);"
            "INSERT INTO mapping_set(id,name) VALUES(4,'Majors');"
            "INSERT INTO mapping(set_id,symbol,target_kind,target_ref,conv_fac) VALUES(4,'EURUSD',0,9,2.5);");
    mapping::mapping_db store;
    ASSERT_TRUE(store.open(path)) << store.last_error();
    // The count is 1 when the column is there and 0 when it is not; streaming the name tells which
    // one failed.
    for (const char* column : {"default_for", "set_type", "hub_from", "hub_name"})
        EXPECT_EQ(raw_one(path, std::string("SELECT COUNT(*) FROM pragma_table_info('mapping_set') WHERE name='") +
                                    column + "'"),
                  "1")
            << column;
    EXPECT_EQ(raw_one(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='ux_set_default'"), "1");
    EXPECT_EQ(raw_one(path, "SELECT COUNT(*) FROM pragma_table_info('order_default') WHERE name='hub_name'"), "1");
    const auto rows = store.mappings(4);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].symbol, "EURUSD");
    // 2.5 differs from the column's default of 1.0, so a row rebuilt from defaults would be
    // noticed.
    EXPECT_EQ(rows[0].conv_fac, 2.5);
    // The stored row was written before source_ref and target_symbol existed; such a row has to
    // read as 0 and an empty text.
    EXPECT_EQ(rows[0].source_ref, 0);
    EXPECT_EQ(rows[0].target_symbol, "");
}

// One store object goes through three failed opens in a row, each failing at a later stage:
// opening the file, creating the schema, adding a column. After each it must count as closed and
// still accept the next open.
TEST(mapping_open, failures_name_their_cause_and_leave_the_store_closed) {
    vlx_test::temp_dir dir;
    mapping::mapping_db store;

    // SQLite creates a missing file but not a missing folder, so this path fails at the open
    // itself.
    const std::string nowhere = (dir / "missing" / "mappings.db").string();
    EXPECT_FALSE(store.open(nowhere));
    EXPECT_EQ(store.last_error(), "cannot open " + nowhere);
    EXPECT_FALSE(store.is_open());

    const std::string junk = (dir / "junk.db").string();
    // A page of plain text passes the open, since SQLite reads the header only when a statement
    // needs it. The first schema statement therefore fails, and the message quotes just its first
    // 60 characters, which is why the expected text stops after "value ".
    std::ofstream(junk) << std::string(4096, 'x');
    EXPECT_FALSE(store.open(junk));
    EXPECT_EQ(store.last_error(),
              "schema failed at statement 0: CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, "
              "value ");
    EXPECT_FALSE(store.is_open());

    // A view under a table's name satisfies "IF NOT EXISTS" but takes no column.
    const std::string odd = (dir / "odd.db").string();
    raw_sql(odd, "CREATE VIEW mapping_set AS SELECT 1 AS id, 'x' AS name");
    EXPECT_FALSE(store.open(odd));
    // Naming the column shows that the CREATE statement passed over the view and that the step
    // after it failed.
    EXPECT_EQ(store.last_error(), "cannot add column mapping_set.owner_source_uid");
    EXPECT_FALSE(store.is_open());
}

// A conid above 0 is the whole key and the other fields drop out of it. With 0 or a negative conid
// the key joins symbol, type, exchange, currency, expiry, strike, right and multiplier with '|',
// keeping the place of empty fields.
TEST(mapping_ib_key, conid_or_the_eight_fields) {
    struct case_ {
        int64_t conid;
        double strike;
        const char* expiry;
        const char* right;
        const char* multiplier;
        const char* key;
    };
    // A strike of 0 is written as 0, not left empty. Otherwise it is a short decimal:
    // 1234.567890123 becomes 1234.56789, while very small and very large values take the exponent
    // form, as 1e-11 and 1e+15 show. A changed number format would change the keys of the same
    // contract.
    const case_ cases[] = {
        {12345, 4100.5, "20250620", "C", "100", "conid:12345"},
        {0, 0, "", "", "", "ABC|STK|SMART|USD||0||"},
        {-3, 4100.5, "20250620", "C", "100", "ABC|STK|SMART|USD|20250620|4100.5|C|100"},
        {0, 1234.567890123, "", "P", "", "ABC|STK|SMART|USD||1234.56789|P|"},
        {0, 0.00000000001, "", "", "", "ABC|STK|SMART|USD||1e-11||"},
        {0, 1e15, "", "", "", "ABC|STK|SMART|USD||1e+15||"},
    };
    for (const auto& c : cases) {
        mapping::contract_row row;
        row.conid = c.conid;
        row.symbol = "ABC";
        row.sec_type = "STK";
        row.exchange = "SMART";
        row.currency = "USD";
        row.expiry = c.expiry;
        row.strike = c.strike;
        row.right = c.right;
        row.multiplier = c.multiplier;
        // These two fields are no part of the key; if one slipped in, the word would turn up in
        // the keys built from fields.
        row.local_symbol = "ignored";
        row.primary_exchange = "ignored";
        EXPECT_EQ(mapping::mapping_db::ib_key_of(row), c.key);
    }
}

TEST_F(mapping_store_test, meta_values_round_trip_whatever_they_hold) {
    // Used as key and as value. The quote would end an SQL literal early if the text were pasted
    // into the statement, and the accented letters and the euro sign must come back byte for byte.
    const std::string tricky = "O'Neil \"q\"; DROP TABLE meta; -- Ünïcödé €";
    EXPECT_TRUE(store.meta_set(tricky, tricky));
    EXPECT_EQ(store.meta_get(tricky), tricky);
    // An unknown key and a key holding an empty text give the same answer, so a caller cannot tell
    // them apart.
    EXPECT_EQ(store.meta_get("missing"), "");
    EXPECT_TRUE(store.meta_set("contracts_from_config_done", "1"));
    EXPECT_EQ(store.meta_get("contracts_from_config_done"), "1");
    // The two keys set above plus schema_version, which opening the store wrote.
    EXPECT_EQ(one("SELECT COUNT(*) FROM meta"), "3");
}

// Every operation of a closed store answers its empty value and reaches no file.
void expect_all_empty(mapping::mapping_db& store) {
    mapping::contract_row c;
    // The marker texts are checked at the end: a load that fails must leave the caller's row as it
    // was.
    c.symbol = "kept";
    mapping::basket_row b;
    b.name = "kept";
    mapping::mapping_row r;
    // The mapping has a set and a symbol, so that a refused save points to the closed store and
    // not to a blank row.
    r.set_id = 1;
    r.symbol = "EURUSD";
    EXPECT_FALSE(store.is_open());
    EXPECT_EQ(store.meta_get("schema_version"), "");
    EXPECT_FALSE(store.meta_set("k", "v"));
    EXPECT_FALSE(store.contract_load(1, c));
    EXPECT_FALSE(store.basket_load(1, b));
    EXPECT_EQ(store.contract_save(c), 0);
    EXPECT_TRUE(store.contracts().empty());
    EXPECT_FALSE(store.contract_by_conid(5, c));
    EXPECT_FALSE(store.contract_delete_if_unused(1));
    EXPECT_TRUE(store.mappings(1).empty());
    EXPECT_EQ(store.mapping_save(r), 0);
    EXPECT_FALSE(store.mapping_delete(1));
    EXPECT_EQ(store.set_of_mapping(1), 0);
    EXPECT_TRUE(store.mt_symbols_for_conid(5).empty());
    EXPECT_TRUE(store.order_default_list().empty());
    EXPECT_EQ(store.set_create("S", "", 0), 0);
    EXPECT_FALSE(store.set_rename(1, "T"));
    EXPECT_FALSE(store.set_retype(1, 2));
    EXPECT_EQ(store.set_copy(1, "C"), 0);
    EXPECT_FALSE(store.set_clear(1));
    EXPECT_FALSE(store.set_delete(1));
    EXPECT_TRUE(store.sets().empty());
    EXPECT_FALSE(store.set_mark_hub(1, "h", "n"));
    EXPECT_FALSE(store.set_is_hub(1));
    EXPECT_EQ(store.default_set_for(0), 0);
    EXPECT_FALSE(store.set_default_for(1, 0));
    EXPECT_EQ(store.ensure_ident_set(), 0);
    EXPECT_EQ(store.basket_save(b), 0);
    EXPECT_FALSE(store.basket_delete(1));
    EXPECT_TRUE(store.baskets().empty());
    EXPECT_EQ(store.basket_uses(1), 0);
    EXPECT_FALSE(store.basket_mark_hub(1, "h", "n"));
    EXPECT_FALSE(store.basket_is_hub(1));
    mapping::order_defaults od;
    od.name = "x";
    EXPECT_EQ(store.order_default_save(od), 0);
    EXPECT_FALSE(store.order_default_delete(1));
    EXPECT_EQ(store.order_default_uses(1), 0);
    EXPECT_FALSE(store.order_default_mark_hub(1, "h", "n"));
    EXPECT_FALSE(store.order_default_is_hub(1));
    EXPECT_FALSE(store.resolve(1, "EURUSD").found);
    EXPECT_FALSE(store.resolve_conid(1, 5).found);
    EXPECT_FALSE(store.assigned_defaults(1, 0, od));
    // Both routes to a set are asked, since the one that may answer from memory and the one that
    // goes to the file have to agree on 0.
    EXPECT_EQ(store.set_for_route(1001, 3, 0), 0);
    EXPECT_EQ(store.set_for_route_uncached(1001, 3, 0), 0);
    EXPECT_EQ(store.set_assign_to_route(1, 1001, 3), 0);
    EXPECT_FALSE(store.set_reassign_owner(1, 1001));
    EXPECT_EQ(store.preload_set(1), 0);
    EXPECT_FALSE(store.set_differs_from_template(1));
    EXPECT_FALSE(store.set_update_from_template(1));
    // Returns nothing to check; the call only has to be harmless on a closed store.
    store.cache_drop(0);
    EXPECT_EQ(c.symbol, "kept");
    EXPECT_EQ(b.name, "kept");
}

TEST_F(mapping_store_test, a_closed_store_answers_empty_and_does_not_bring_the_file_back) {
    // Conid 5 is the one that expect_all_empty asks for, so an answer left over from the open
    // store would be found there.
    ASSERT_GT(add_contract(5, "AAPL"), 0);
    store.close();
    // Closing twice must do no harm.
    store.close();
    // With the file gone, any call that quietly reopened the path would create it again, and the
    // check at the end would see it.
    std::filesystem::remove(path);
    expect_all_empty(store);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Here the file exists and can be opened, but the upgrade stopped halfway. A connection kept from
// that attempt would let the calls below through.
TEST(mapping_open, a_store_whose_open_failed_on_a_column_reads_and_writes_nothing) {
    vlx_test::temp_dir dir;
    const std::string path = (dir / "mappings.db").string();
    raw_sql(path, "CREATE VIEW mapping_set AS SELECT 1 AS id, 'x' AS name");
    mapping::mapping_db store;
    ASSERT_FALSE(store.open(path));
    // Taken after the failed open, because that attempt may itself have added tables. Only what
    // the later calls do is compared.
    const table before = raw_sql(path, everything);
    expect_all_empty(store);
    EXPECT_EQ(raw_sql(path, everything), before);
}

}  // namespace
