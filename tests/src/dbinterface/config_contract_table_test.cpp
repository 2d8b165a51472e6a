/*
 * Runs the contract table against a real SQLite database from the fixture: rows go in by raw SQL
 * or by save_contract, and come back through load_contracts or a single-value query. Raw inserts
 * let the tests store forms that saving would tidy up, such as NULLs and lower-case exchanges. Raw
 * queries in turn show the stored text itself, before loading converts it. The closing tests cover
 * the failure answers: -1 from loading and false from the other calls.
 */
#include "src/dbinterface/config_contract_table.h"

#include <gtest/gtest.h>

#include "src/contracts/qv_ib_contract.h"
#include "tests/src/dbinterface/config_db_fixture.h"

// The members depend on their order: fx opens the database, db holds it and table is built from
// *db, so each must be declared after the one it uses.
class ConfigContractTable : public ::testing::Test {
protected:
    // Takes the eight values as ready SQL text, so a test can pass NULL or a number beyond int. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void row(const std::string& values) {
        ASSERT_EQ(db->execute("INSERT INTO ib_contract (uidc,symbol,local_symbol,sec_type,exchange,multiplier,"
                              "custom_field,db_deleted) VALUES (" +
                              values + ")"),
                  0);
    }
    std::string single(const std::string& sql) { return db->select_single_str(sql, true).str(); }

    vlx_test::config_db_fixture fx;
    std::shared_ptr<zorbex_config_database> db = fx.open();
    config_contract_table table{*db};
};

// Seven rows go in and four come out, ordered by uid and not by insertion: 3, 7, 9, 11. Zero, -4
// and 5000000000, which does not fit a 32-bit int, are skipped.
TEST_F(ConfigContractTable, RowsAreReadInUidOrderWithTheirForms) {
    row("7,'ES',' esz5 ','FUT','globex','50','{#spl#:2}',1");
    row("3,'AAPL','AAPL','STK','','0',NULL,0");
    row("0,'ZERO','Z','STK','SMART','1',NULL,0");
    row("-4,'NEG','N','STK','SMART','1',NULL,0");
    row("5000000000,'BIG','B','STK','SMART','1',NULL,0");
    row("9,NULL,NULL,NULL,NULL,NULL,NULL,NULL");
    row("11,'X','X','STK','smart','abc',NULL,0");

    std::vector<std::shared_ptr<qv_ib_contract>> out;
    ASSERT_EQ(table.load_contracts(out), 4);
    ASSERT_EQ(out[0]->uidc, 3);
    EXPECT_EQ(out[0]->exchange, "SMART");
    // A stored multiplier of '0' reads as 1, as do NULL and the non-numeric 'abc' below.
    EXPECT_EQ(out[0]->multiplier_value, 1.0);
    EXPECT_EQ(out[1]->uidc, 7);
    // ' esz5 ' is trimmed and put in upper case.
    EXPECT_EQ(out[1]->local_symbol, "ESZ5");
    EXPECT_EQ(out[1]->exchange, "GLOBEX");
    EXPECT_EQ(out[1]->sec_type_code, 2);
    EXPECT_EQ(out[1]->multiplier, "50");
    EXPECT_EQ(out[1]->multiplier_value, 50);
    // The stored form writes "#" where the JSON has a double quote, so {#spl#:2} loads as
    // {"spl":2}.
    EXPECT_EQ(out[1]->custom_field(), "{\"spl\":2}");
    // A row marked deleted is still loaded and carries its mark, so callers have to look at the
    // flag themselves.
    EXPECT_TRUE(out[1]->db_deleted);
    EXPECT_EQ(out[2]->uidc, 9);  // NULLs read as their neutral values
    EXPECT_EQ(out[2]->exchange, "SMART");
    EXPECT_TRUE(out[2]->symbol.empty());
    EXPECT_EQ(out[2]->multiplier_value, 1.0);
    EXPECT_FALSE(out[2]->db_deleted);
    EXPECT_EQ(out[3]->exchange, "SMART");
    EXPECT_EQ(out[3]->multiplier_value, 1.0);

    std::vector<std::shared_ptr<qv_ib_contract>> more{std::make_shared<qv_ib_contract>(1)};
    // The answer is the size of the vector afterwards, not the number of rows read: 1 held + 4
    // loaded = 5.
    EXPECT_EQ(table.load_contracts(more), 5);  // appended to what the vector held
}

TEST_F(ConfigContractTable, SaveInsertsThenUpdatesEveryColumn) {
    auto c = std::make_shared<qv_ib_contract>(42);
    // Quotes and SQL text in a symbol must be stored as data; the later queries on ib_contract
    // would fail if the statement inside it ran.
    c->symbol = "O'Neil \"quoted\"; DROP TABLE ib_contract;--";
    c->local_symbol = "ON";
    c->sec_type("STK");
    c->exchange = "";
    c->aliases("B,A");
    c->custom_field("{\"note\":\"#1\"}");
    c->valid_exchanges("SMART,ARCA");
    c->strike = 12.5;
    ASSERT_TRUE(table.save_contract(c));
    // An empty exchange is stored as SMART, the same default that loading applies.
    EXPECT_EQ(single("SELECT exchange FROM ib_contract WHERE uidc=42"), "SMART");
    // No tick was set on this contract, so its default of 1.0 is stored.
    EXPECT_EQ(single("SELECT min_tick FROM ib_contract WHERE uidc=42"), "1.0");
    // Aliases set as "B,A" are stored in sorted order.
    EXPECT_EQ(single("SELECT aliases FROM ib_contract WHERE uidc=42"), "A,B");
    // Quotes stored as "#"; the JSON's own "#" as its escape, so the stored form still reads back to the same value.
    EXPECT_EQ(single("SELECT custom_field FROM ib_contract WHERE uidc=42"), "{#note#:#\\u00231#}");
    EXPECT_FALSE(single("SELECT created FROM ib_contract WHERE uidc=42").empty());
    std::string created = single("SELECT created FROM ib_contract WHERE uidc=42");

    c->symbol = "NEW";
    c->db_deleted = true;
    c->mintick(0.01);
    ASSERT_TRUE(table.save_contract(c));
    // The second save with uid 42 changes the row in place: the count stays 1 and created keeps
    // the value read after the first save.
    EXPECT_EQ(single("SELECT count(*) FROM ib_contract"), "1");
    EXPECT_EQ(single("SELECT symbol FROM ib_contract WHERE uidc=42"), "NEW");
    EXPECT_EQ(single("SELECT db_deleted FROM ib_contract WHERE uidc=42"), "1");
    EXPECT_EQ(single("SELECT min_tick FROM ib_contract WHERE uidc=42"), "0.01");
    EXPECT_EQ(single("SELECT created FROM ib_contract WHERE uidc=42"), created);

    // A text with quotes is stored as it is and read back unchanged; the custom field's "#" comes back as '"', so its
    // escaped "#" comes back as the same JSON string "#1".
    c->symbol = "O'Neil \"quoted\"";
    ASSERT_TRUE(table.save_contract(c));
    std::vector<std::shared_ptr<qv_ib_contract>> out;
    ASSERT_EQ(table.load_contracts(out), 1);
    EXPECT_EQ(out[0]->symbol, "O'Neil \"quoted\"");
    EXPECT_EQ(out[0]->custom_field(), "{\"note\":\"\\u00231\"}");
    EXPECT_EQ(out[0]->valid_exchange_list.items.size(), 2u);
    EXPECT_EQ(out[0]->strike, 12.5);
}

// A contract needs a uid above zero to be saved, and the count of 0 shows that the three refused
// saves left no row behind.
TEST_F(ConfigContractTable, RefusalsAndDeletes) {
    EXPECT_FALSE(table.save_contract(std::make_shared<qv_ib_contract>(0)));
    EXPECT_FALSE(table.save_contract(std::make_shared<qv_ib_contract>(-1)));
    EXPECT_FALSE(table.save_contract(nullptr));
    EXPECT_EQ(single("SELECT count(*) FROM ib_contract"), "0");
    EXPECT_FALSE(table.delete_contract(0));
    EXPECT_TRUE(table.delete_contract(77));  // no row: still a success
    ASSERT_TRUE(table.save_contract(std::make_shared<qv_ib_contract>(5)));
    EXPECT_TRUE(table.delete_contract(5));
    EXPECT_EQ(single("SELECT count(*) FROM ib_contract"), "0");

    EXPECT_FALSE(table.exec_contract_sql(""));
    // The table is empty by now, so this UPDATE changes no row; success means that the statement
    // ran, not that it found something.
    EXPECT_TRUE(table.exec_contract_sql("UPDATE ib_contract SET symbol='x'"));
    EXPECT_FALSE(table.exec_contract_sql("THIS IS NOT SQL"));
}

// A table that cannot be read answers -1, not the rows read so far, and leaves the vector as it was.
TEST_F(ConfigContractTable, UnreadableTableAnswersMinusOne) {
    row("3,'AAPL','AAPL','STK','','0',NULL,0");
    // Loading needs the time_zone column, so dropping it makes the read fail although the row
    // itself is still there.
    ASSERT_EQ(db->execute("ALTER TABLE ib_contract DROP COLUMN time_zone"), 0);
    std::vector<std::shared_ptr<qv_ib_contract>> out{std::make_shared<qv_ib_contract>(1)};
    EXPECT_EQ(table.load_contracts(out), -1);
    EXPECT_EQ(out.size(), 1u);
}

TEST(ConfigContractTableOpen, UnopenableDatabaseAnswersMinusOne) {
    zorbex_config_database db(nullptr);  // no file recorded: nothing can be opened
    config_contract_table table(db);
    std::vector<std::shared_ptr<qv_ib_contract>> out;
    EXPECT_EQ(table.load_contracts(out), -1);
    EXPECT_FALSE(table.save_contract(std::make_shared<qv_ib_contract>(3)));
    EXPECT_FALSE(table.delete_contract(3));
    // SELECT 1 is valid SQL on its own, so the false answer comes from the database that cannot be
    // opened.
    EXPECT_FALSE(table.exec_contract_sql("SELECT 1"));
}
