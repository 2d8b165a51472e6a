/*
 * Builds small SQLite files with raw SQL, imports them into a mapping store and compares the
 * returned counts with what the store then holds. Data goes one way: `add` writes rows into the
 * older file, `run` imports them into a named set, and the checks read back through the store or
 * through plain SQL on its file. The importer reads the older file anew on each call, so rows must
 * be added before `run`, and a second `run` shows what an import does to data already there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/mapping/import_legacy.h"
#include "tests/src/mapping/mapping_fixture.h"

namespace {

// The base class owns `dir` and is built before this struct's members, which is why `older` can be
// initialised from it.
struct legacy_import : vlx_test::mapping_store_test {
    std::string older = (dir / "contracts.db").string();

    // googletest calls only the most derived SetUp, so the base one has to be called by hand, and
    // first. The table starts empty for each test.
    void SetUp() override {
        mapping_store_test::SetUp();
        vlx_test::raw_sql(
            older,
            "CREATE TABLE contract(CONID INTEGER, SYMBOL TEXT, SECTYPE TEXT, CURRENCY TEXT, EXCHANGE TEXT, "
            "MINTICK REAL, EXPIRY TEXT, MULTIPLIER TEXT, [RIGHT] TEXT, STRIKE REAL, PRIMARY_EXCHANGE "
            "TEXT, TRADING_CLASS TEXT, TRADING_HOURS TEXT, LONG_NAME TEXT, TIMEZONEID TEXT, CUSTOM_FIELD "
            "TEXT, ALIASES TEXT, DELETED INTEGER)");
    }
    // One contract of the older file.
    void add(int64_t conid, const std::string& symbol, const std::string& custom, const std::string& aliases,
             int deleted = 0, const std::string& sec_type = "CASH") {
        // The values are positional and must stay in step with the 18 columns created in SetUp.
        // RIGHT is NULL, not '', so the import also meets a NULL text. Arguments are spliced in
        // unescaped and must not hold a single quote.
        vlx_test::raw_sql(older, "INSERT INTO contract VALUES(" + std::to_string(conid) + ",'" + symbol + "','" +
                                     sec_type + "','USD','IDEALPRO',0.00005,'','',NULL,0,'','" + symbol +
                                     ".USD','0900-1700','" + symbol + " long','US/Eastern','" + custom + "','" +
                                     aliases + "'," + std::to_string(deleted) + ")");
    }
    mapping::import_result run(const std::string& set = "imported") {
        return mapping::import_legacy_contract_db(store, older, set);
    }
};

// Five contracts give 4 saved plus 1 deleted, and the 4 saved split into 3 mapped plus 1 without
// alias. EUR lists three aliases but gets a row for the first alone.
TEST_F(legacy_import, AliasesBecomeRowsWithTheLotFactorAndOneRowPerContract) {
    add(12087792, "EUR", "{#spl#:100000}", "EURUSD; EURUSD.m ,EURUSD-ECN");
    add(15016062, "USD", "{#tick#:1}", "USDJPY");   // no lot factor: a fixed size
    add(14433401, "GBP", "{#spl#:0}", ";GBPUSD;");  // 0: the contract's lot factor decides
    add(37928772, "AUD", "", "");                   // a contract without alias
    add(99, "OLD", "", "OLDUSD", 1);                // deleted

    const auto r = run();
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.into_set, 0);
    EXPECT_EQ(r.contracts_saved, 4);
    EXPECT_EQ(r.mappings_saved, 3);
    EXPECT_EQ(r.without_alias, 1);
    EXPECT_EQ(r.deleted_skipped, 1);

    const auto rows = store.mappings(r.into_set);
    ASSERT_EQ(rows.size(), 3u);
    // The expected order is alphabetical, not the order of the `add` calls, where USDJPY came
    // before GBPUSD.
    EXPECT_EQ(rows[0].symbol, "EURUSD");
    EXPECT_EQ(rows[0].conv_fac, 100000);
    EXPECT_EQ(rows[1].symbol, "GBPUSD");
    EXPECT_EQ(rows[1].conv_fac, 0);
    EXPECT_EQ(rows[2].symbol, "USDJPY");
    // -1 marks a custom field without the spl tag; it must stay distinct from the 0 that GBPUSD
    // states outright.
    EXPECT_EQ(rows[2].conv_fac, -1);
    mapping::contract_row c;
    ASSERT_TRUE(store.contract_load(rows[0].target_ref, c));
    EXPECT_EQ(c.conid, 12087792);
    EXPECT_EQ(c.trading_class, "EUR.USD");
    EXPECT_EQ(c.custom, "{#spl#:100000}");
    EXPECT_EQ(c.time_zone, "US/Eastern");
    EXPECT_EQ(one("SELECT COUNT(*) FROM contract WHERE conid=99"), "0");

    // The new set is symbol-to-contract, named after the file, and the default of direction 0 that had none.
    const auto sets = store.sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, "imported");
    EXPECT_EQ(sets[0].comment, "imported from " + older);
    EXPECT_EQ(store.default_set_for(0), r.into_set);
}

TEST_F(legacy_import, ASecondImportOverwritesByKeyAndKeepsWhatTheFileCannotSay) {
    add(12087792, "EUR", "{#spl#:100000}", "EURUSD");
    const auto first = run();
    ASSERT_EQ(first.mappings_saved, 1);
    // The older table has no column for local_symbol but has LONG_NAME. The next import therefore
    // replaces 'mine' with 'EUR long' and leaves 'EUR.USD' alone.
    ASSERT_TRUE(vlx_test::raw_sql(path, "UPDATE contract SET local_symbol='EUR.USD', long_name='mine'").empty());
    const int64_t other = store.set_create("Other", "", 0);
    // Takes the default away from the imported set, so the last check can tell whether a repeated
    // import claims it back.
    ASSERT_TRUE(store.set_default_for(other, 0));

    vlx_test::raw_sql(older, "UPDATE contract SET CUSTOM_FIELD='{#spl#:50000}'");
    const auto again = run();
    EXPECT_EQ(again.contracts_saved, 1);
    EXPECT_EQ(again.mappings_saved, 1);
    EXPECT_EQ(again.into_set, first.into_set);
    EXPECT_EQ(one("SELECT COUNT(*) FROM contract"), "1");
    EXPECT_EQ(one("SELECT local_symbol||'/'||long_name FROM contract"), "EUR.USD/EUR long");
    const auto rows = store.mappings(first.into_set);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].conv_fac, 50000);
    EXPECT_EQ(store.default_set_for(0), other);  // a default that exists stays
}

// Both contracts are stored, but the second FX1 meets a row made moments before by the same import
// and does not replace it.
TEST_F(legacy_import, TwoContractsWithOneAliasLeaveItWithTheFirst) {
    add(1, "EUR", "", "FX1");
    add(2, "GBP", "", "FX1");
    const auto r = run("Mine");
    EXPECT_EQ(r.contracts_saved, 2);
    EXPECT_EQ(r.mappings_saved, 1);
    const auto rows = store.mappings(r.into_set);
    ASSERT_EQ(rows.size(), 1u);
    mapping::contract_row c;
    ASSERT_TRUE(store.contract_load(rows[0].target_ref, c));
    EXPECT_EQ(c.conid, 1);
}

TEST_F(legacy_import, FilesThatAreNoContractDatabaseStopTheImport) {
    const std::string text = (dir / "notes.txt").string();
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the import reads it. SQLite checks a file's header only when it first reads it, so
    // opening succeeds and the table lookup is what fails.
    std::ofstream(text) << "not a database at all, but long enough to have a header's size..........................";
    EXPECT_EQ(mapping::import_legacy_contract_db(store, text, "imported").error, "the source has no `contract` table");
    vlx_test::raw_sql((dir / "empty.db").string(), "CREATE TABLE other(x)");
    EXPECT_EQ(mapping::import_legacy_contract_db(store, (dir / "empty.db").string(), "imported").error,
              "the source has no `contract` table");

    // Opened read-only: a file that is not there is not created.
    const std::string none = (dir / "none.db").string();
    EXPECT_EQ(mapping::import_legacy_contract_db(store, none, "imported").error, "cannot open " + none);
    EXPECT_FALSE(std::filesystem::exists(none));

    store.close();
    // `older` is a valid source here, so the error can only come from the closed store.
    const auto closed = mapping::import_legacy_contract_db(store, older, "imported");
    EXPECT_EQ(closed.error, "the mapping store is not open");
    EXPECT_EQ(closed.into_set, 0);
}

}  // namespace
