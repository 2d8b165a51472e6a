/*
 * Checks the session's table of contracts by uid: adopting native contracts, marking and removing
 * records, rolling futures, and booking position and cash reports. The map reaches the store
 * through the installed facade, whose fake records the calls, and announces positions as host
 * events that the capture host keeps. Positions are held apart from the contracts, so a position
 * can exist for a uid that has no record.
 */
#include "src/ibutcontract/zorb_contract_map.h"

#include <gtest/gtest.h>

#include "src/ibutcontract/contract_session.h"
#include "tests/src/ibutcontract/fakes.h"

class ContractMap : public ::testing::Test {
protected:
    // The facade goes in before the map and comes out after it, so the map has a store for as long
    // as it is installed.
    void SetUp() override {
        ib_contract_facade::install(facade);
        map = std::make_shared<zorb_contract_map>(nullptr);
        contract_session::install_contract_map(map);
    }
    void TearDown() override {
        contract_session::install_contract_map(nullptr);
        ib_contract_facade::install(nullptr);
    }
    capture_host host;
    std::shared_ptr<fake_facade> facade = std::make_shared<fake_facade>();
    std::shared_ptr<zorb_contract_map> map;
};

TEST_F(ContractMap, AdoptingKeepsTheFirstRecordAndTakesNamedVenues) {
    auto first = make_ib(10, "STK", "AAPL");
    auto held = map->migrate_contract(first, false);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->exchange(), "SMART");

    // None of these names a venue of its own, so the held record keeps its exchange whatever the
    // letter case.
    for (const char* venue : {"SMART", "smart", ""}) {
        auto other = make_ib(10, "STK", "OTHER");
        other->exchange = venue;
        EXPECT_EQ(map->migrate_contract(other, false), held);
        EXPECT_EQ(held->exchange(), "SMART") << venue;
    }
    auto arca = make_ib(10, "STK", "OTHER");
    arca->exchange = "arca";
    // A named venue is taken over in upper case, but nothing else is: the native contract and
    // symbol stay those of the first adoption.
    EXPECT_EQ(map->migrate_contract(arca, false), held);
    EXPECT_EQ(held->exchange(), "ARCA");
    EXPECT_EQ(held->native_contract(), first);
    EXPECT_EQ(held->symbol(), "AAPL");
    EXPECT_TRUE(facade->calls().empty());

    // The second argument decides whether the store is written: true gives one UPDATE_CONTRACT,
    // while the calls with false above gave none.
    EXPECT_TRUE(map->migrate_contract(make_ib(11, "STK", "MSFT"), true));
    EXPECT_EQ(facade->calls(), std::vector<std::string>{"UPDATE_CONTRACT 11"});
    for (int bad : {0, -1}) EXPECT_FALSE(map->migrate_contract(make_ib(bad, "STK", "X"), false));
    EXPECT_FALSE(map->migrate_contract(std::shared_ptr<qv_ib_contract>(), false));

    std::vector<std::shared_ptr<qv_ib_contract>> batch{make_ib(12, "STK", "A"), make_ib(0, "STK", "B"),
                                                       make_ib(10, "STK", "C")};
    // Only 12 is new here, since uid 0 is refused and 10 is already held, so the result 3 is not a
    // count of added records.
    EXPECT_EQ(map->migrate_contract_vec(batch, false), 3);
}

TEST_F(ContractMap, TableOperations) {
    auto c = std::make_shared<zorb_contract>(make_ib(20, "STK", "IBM"), nullptr);
    EXPECT_TRUE(map->update_contract(c));
    auto twin = std::make_shared<zorb_contract>(make_ib(20, "STK", "IBM2"), nullptr);
    // A second record for a held uid is answered with true, yet the first one stays in the table.
    EXPECT_TRUE(map->update_contract(twin));
    EXPECT_EQ(map->uid_to_contract(20), c);
    EXPECT_FALSE(map->update_contract(std::make_shared<zorb_contract>(make_ib(0, "STK", "Z"), nullptr)));
    EXPECT_FALSE(map->update_contract(nullptr));

    // Deleting only marks the native contract; the record stays reachable by uid until
    // rem_contract takes it out and hands it back.
    EXPECT_TRUE(map->del_contract(20));
    EXPECT_TRUE(c->native_contract()->db_deleted);
    EXPECT_EQ(map->uid_to_contract(20), c);
    EXPECT_FALSE(map->del_contract(21));
    // A record marked as deleted still answers 0, while an unknown uid answers -1.
    EXPECT_EQ(map->request_market_data_uid(20, 0), 0);
    EXPECT_EQ(map->request_market_data_uid(21, 0), -1);

    EXPECT_FALSE(map->rem_contract(21));
    EXPECT_EQ(map->rem_contract(20), c);
    EXPECT_FALSE(map->uid_to_contract(20));
    EXPECT_FALSE(map->uid_to_contract(-5));
    EXPECT_EQ(map->unrealized_pl(0), 0);
    EXPECT_EQ(map->import_database("x"), 0);

    std::vector<std::shared_ptr<zorb_contract>> rolled;
    std::vector<int> uids;
    // A stock has nothing to roll, so both lists stay empty and the store is not asked for a
    // successor.
    map->migrate_contract(make_ib(30, "STK", "X"), false);
    EXPECT_EQ(map->CheckAutoRolling(true, &rolled, &uids), 0);
    EXPECT_TRUE(rolled.empty() && uids.empty());
    EXPECT_TRUE(facade->count("ROLL_FUTURE") == 0);
}

TEST_F(ContractMap, RollingReportsTheOldUids) {
    auto ib = make_ib(40, "FUT", "ESH5", R"({"atrdays":5})");
    // The expiry is long past, so the contract is due for rolling.
    ib->SetExpiry("20200101");
    map->migrate_contract(ib, false);
    facade->successor = make_ib(41, "FUT", "ESM5");
    std::vector<std::shared_ptr<zorb_contract>> rolled;
    std::vector<int> uids;
    EXPECT_EQ(map->CheckAutoRolling(false, &rolled, &uids), 1);
    ASSERT_EQ(uids, std::vector<int>{40});
    // The record itself moves on to the successor: it reports uid 41 but is still found under 40,
    // and the old native contract is kept as retired. Code that looks up by the old uid therefore
    // gets the new contract.
    EXPECT_EQ(rolled[0]->uidc(), 41);
    EXPECT_EQ(map->uid_to_contract(40), rolled[0]);  // the key stays as it was
    EXPECT_EQ(map->retired(40), ib);
}

TEST_F(ContractMap, PositionReportsAreBookedWithAnEvent) {
    // The store knows 50, so the first report for it brings the contract into the map.
    facade->store[50] = make_ib(50, "FUT", "ESZ5");
    map->update_position(50, 3, 4000, 0, 0, "DU1", "ESZ5", "FUT");
    EXPECT_TRUE(map->uid_to_contract(50));
    map->update_position(60, -2, 10, 0, 0, "DU1", "UNKNOWN", "STK");  // the store does not know 60
    EXPECT_FALSE(map->uid_to_contract(60));
    EXPECT_EQ(map->position_map->sum_signed_positions(60, ""), -2);

    auto events = host.of_kind(11);
    ASSERT_EQ(events.size(), 2u);
    // The event carries the symbol and type from the report itself, which is all there is for a
    // uid without a contract.
    auto position = std::any_cast<std::shared_ptr<ibapi_contract_position>>(events[1].payload);
    EXPECT_EQ(position->symbol_text(), "UNKNOWN");
    EXPECT_EQ(position->security_type_text(), "STK");
    EXPECT_EQ(position->values().position, -2);

    // A report without an account or with a uid below 1 is dropped whole: no event follows and the
    // position of 50 stays 3.
    map->update_position(50, 1, 1, 0, 0, "", "ESZ5", "FUT");
    map->update_position(0, 1, 1, 0, 0, "DU1", "X", "STK");
    map->update_position(-3, 1, 1, 0, 0, "DU1", "X", "STK");
    EXPECT_EQ(host.of_kind(11).size(), 2u);
    EXPECT_EQ(map->position_map->sum_signed_positions(50, ""), 3);

    map->update_cash_position(100, "USD", "DU1");
    // A cash report replaces the earlier amount: the result is -40, not 100 - 40 = 60.
    map->update_cash_position(-40, "USD", "DU1");
    EXPECT_EQ(map->currency_map.get("USD", "DU1", 0), -40);
}

TEST_F(ContractMap, PositionRowsNameTheSessionsContracts) {
    map->migrate_contract(make_ib(70, "STK", "S&P<1>"), false);
    map->update_position(70, 3, 1, 0, 0, "A", "", "");
    // The accounts are netted into one row: 3 - 5 = -2, which also selects the neg_size class.
    map->update_position(70, -5, 1, 0, 0, "B", "", "");
    map->update_position(71, 9, 1, 0, 0, "A", "", "");  // no copier contract: no row
    map->update_position(72, 0, 1, 0, 0, "A", "", "");
    gtstring<char> html;
    map->position_map->position_snapshot_html(html, "\n", contract_session::symbol_of);
    EXPECT_EQ(html,
              "<tr><td align=\"left\" width=\"50%\" >S&amp;P&lt;1&gt;</td><td align=\"right\" "
              "class=\"neg_size\">-2</td></tr>");
    // The text is appended to what html already holds, and the separator goes in only between
    // rows: the first call gave none, the second gives one.
    map->position_map->position_snapshot_html(html, "\n", contract_session::symbol_of);
    EXPECT_EQ(std::count(html.str().begin(), html.str().end(), '\n'), 1);
}
