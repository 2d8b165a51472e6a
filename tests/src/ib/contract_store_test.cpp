// The facade's contract store over a real mappings.db and an old-style config.zorbdb, with its requests answered by
// simtws's contract table: loading, saving, the one-time take-over, learning, the search and the futures roll.
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>

#include "liball/std/qv_event.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/dbinterface/config_contract_table.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::facade_fixture;

constexpr int32_t aapl = 265598;

// Records the calls in order, with a null contract as conid 0. The callback holds a pointer to
// this object, which therefore has to outlive the search.
struct search_calls {
    std::vector<std::pair<int32_t, int>> calls;  // (conid or 0 for none, code)
    ib_api::search_callback callback() {
        return [this](std::shared_ptr<qv_ib_contract> c, int code) { calls.emplace_back(c ? c->uidc : 0, code); };
    }
};

// Builds stocks and options as well, through sec_type. Both the constructor argument and uidc are
// set to the conid, as the tests compare uidc.
std::shared_ptr<qv_ib_contract> future(int32_t conid, const char* symbol, const char* expiry,
                                       const char* currency = "USD", const char* sec_type = "FUT") {
    auto c = std::make_shared<qv_ib_contract>(conid);
    c->uidc = conid;
    c->symbol = symbol;
    c->sec_type(sec_type);
    c->currency = currency;
    c->SetExpiry(expiry);
    return c;
}

// A contract store without a connected target.
struct contract_store : facade_fixture {
    void SetUp() override {
        facade_fixture::SetUp();
        open();
        ASSERT_TRUE(mapping::db().is_open());
    }
    // Hands the test's config.zorbdb to the configuration handler, as the session open does.
    void hand_over_config_db() { handler->local()->set_database(config->doc->db); }
    // A missing row is reported and an empty one returned, so the test runs on and its field
    // comparisons fail too.
    mapping::contract_row stored(int32_t conid) {
        mapping::contract_row row;
        EXPECT_TRUE(mapping::db().contract_by_conid(conid, row)) << conid;
        return row;
    }
};

// A contract store whose target 1 is logged in at simtws.
struct contract_store_online : contract_store {
    simtws::SimTws tws;
    void SetUp() override {
        // Calls the base fixture directly and not contract_store::SetUp, because that would run
        // open() before the target row is stored and loaded.
        facade_fixture::SetUp();
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        tws_target(1, "DU1234567", tws.port(), 11);
        g->load_targets();
        open();
        ASSERT_EQ(ib->CONNECT("", 7496, 100, 1, -1), 1);
        // State 3 is awaited here so that the tests start with a target that can take contract
        // requests.
        ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) == 3; }));
    }
    // Counts what simtws itself received, so a test can prove that an answer came from a cache or
    // that nothing was sent.
    long asked() const { return tws.requests_seen(9); }
};

TEST_F(contract_store_online, LoadAsksOncePerConidAndAnswersFromTheCacheOnceTwsAnswered) {
    EXPECT_EQ(ib->LOAD_CONTRACT(0), nullptr);
    EXPECT_EQ(ib->LOAD_CONTRACT(-7), nullptr);
    EXPECT_EQ(ib->LOAD_CONTRACT(aapl), nullptr);
    // The first request is still unanswered, so this call must join it and not send another; the
    // count of 1 below covers both calls.
    EXPECT_EQ(ib->LOAD_CONTRACT(aapl), nullptr);
    ASSERT_TRUE(tws.wait_until([&] { return asked() >= 1; }, 5s));
    std::shared_ptr<qv_ib_contract> c;
    // Repeats the load while the fixture drives the facade, until the answer has arrived and the
    // cache returns the contract.
    ASSERT_TRUE(drive([&] { return (c = ib->LOAD_CONTRACT(aapl)) != nullptr; }));
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(c->symbol.str(), "AAPL");
    EXPECT_EQ(c->exchange.str(), "SMART");
    EXPECT_DOUBLE_EQ(c->mintick(), 0.01);
    EXPECT_DOUBLE_EQ(c->multiplier_value, 1.0);  // no multiplier text
    // Fetched contracts are neither stored nor put into the contract map.
    mapping::contract_row row;
    EXPECT_FALSE(mapping::db().contract_by_conid(aapl, row));
    // Loading only fills the cache. LEARN_CONTRACT is the call that also stores a contract and
    // puts it into the map.
    EXPECT_EQ(g->contract_map()->uid_to_contract(aapl), nullptr);
}

// The update finds the row by its conid and keeps its uid. The contract sets only a symbol and
// clears the exchange, so the local symbol, currency, strike, tick and long name have to survive
// from the stored row.
TEST_F(contract_store, SavingOverAStoredRowKeepsWhatTheContractLacks) {
    mapping::contract_row row;
    row.conid = 42;
    row.symbol = "OLD";
    row.local_symbol = "OLD1";
    row.currency = "EUR";
    row.exchange = "XETRA";
    row.strike = 12.5;
    row.min_tick = 0.05;
    row.long_name = "Old name";
    const int64_t uid = mapping::db().contract_save(row);
    ASSERT_GT(uid, 0);

    auto c = std::make_shared<qv_ib_contract>(42);
    c->uidc = 42;
    c->symbol = "NEW";
    c->exchange = "";
    ASSERT_TRUE(ib->UPDATE_CONTRACT(c));
    const auto after = stored(42);
    EXPECT_EQ(after.uid, uid);
    EXPECT_EQ(after.symbol, "NEW");
    EXPECT_EQ(after.local_symbol, "OLD1");
    EXPECT_EQ(after.currency, "EUR");
    // The exchange is the exception to keeping: an empty one becomes SMART and does not fall back
    // to the stored XETRA.
    EXPECT_EQ(after.exchange, "SMART");
    EXPECT_DOUBLE_EQ(after.strike, 12.5);
    EXPECT_DOUBLE_EQ(after.min_tick, 0.05);
    EXPECT_EQ(after.long_name, "Old name");
    EXPECT_FALSE(ib->UPDATE_CONTRACT(nullptr));
    // A contract needs a conid to be stored; 0 is refused just like a null pointer.
    EXPECT_FALSE(ib->UPDATE_CONTRACT(std::make_shared<qv_ib_contract>(0)));
}

TEST_F(contract_store, CustomJsonWithQuotesAndHashesComesBackAsTheSameValue) {
    // Holds both characters that matter to the stored form: double quotes, which are written as
    // hashes there, and real hashes, which must not come back as quotes.
    const std::string json = R"({"tif":"GTC","note":"lot #3 \"big\"","tags":["#a","b#"]})";
    auto c = future(77, "ES", "20270319");
    c->custom_field(json);
    ASSERT_TRUE(ib->UPDATE_CONTRACT(c));
    EXPECT_EQ(stored(77).custom.find('"'), std::string::npos);  // the stored form has no double quote

    ASSERT_EQ(ib->REFLECT_CONTRACTS_VEC("#"), 1);
    auto loaded = g->contract_map()->uid_to_contract(77);
    ASSERT_NE(loaded, nullptr);
    rapidjson::Document want, got;
    want.Parse(json.c_str());
    got.Parse(loaded->native_contract()->custom_field().c_str());
    ASSERT_FALSE(got.HasParseError()) << loaded->native_contract()->custom_field().str();
    // Compares parsed values, so a different member order or spacing in the text would not count
    // as a difference.
    EXPECT_TRUE(got == want) << loaded->native_contract()->custom_field().str();

    // A row written before the escape reads as it did.
    mapping::contract_row old = stored(77);
    old.custom = "{#tif#:#DAY#}";
    ASSERT_GT(mapping::db().contract_save(old), 0);
    // Taking the contract out of the map first makes sure that the text read below was built from
    // the rewritten row.
    g->contract_map()->rem_contract(77);
    ib->REFLECT_CONTRACTS_VEC("#");
    EXPECT_EQ(g->contract_map()->uid_to_contract(77)->native_contract()->custom_field().str(), R"({"tif":"DAY"})");
}

// Three rows are stored and one is loaded. For the first large conid, 2^32 + 265598 = 4295232894,
// cutting to 32 bits would give 265598 and hand AAPL's place to a EUREX future with multiplier
// 1000.
TEST_F(contract_store, AStoredConidOutOfRangeIsSkippedAndTakesNoOtherContractsPlace) {
    mapping::contract_row apple;
    apple.conid = aapl;
    apple.symbol = "AAPL";
    apple.sec_type = "STK";
    apple.exchange = "SMART";
    ASSERT_GT(mapping::db().contract_save(apple), 0);
    // Cut to 32 bits, the first is AAPL's conid and the second a negative one; both sort before AAPL.
    const std::pair<int64_t, const char*> beyond[] = {{(int64_t{1} << 32) + aapl, "AAA"},
                                                      {int64_t{INT32_MAX} + 1, "AAB"}};
    for (const auto& [conid, symbol] : beyond) {
        mapping::contract_row big;
        big.conid = conid;
        big.symbol = symbol;
        big.sec_type = "FUT";
        big.exchange = "EUREX";
        big.multiplier = "1000";
        ASSERT_GT(mapping::db().contract_save(big), 0);
    }
    EXPECT_EQ(ib->REFLECT_CONTRACTS_VEC("#"), 1);
    const auto loaded = g->contract_map()->uid_to_contract(aapl);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->native_contract()->symbol.str(), "AAPL");
    // INT32_MAX + 1 cut to 32 bits would be INT32_MIN, so nothing may be found under that number.
    EXPECT_EQ(g->contract_map()->uid_to_contract(INT32_MIN), nullptr);
    EXPECT_EQ(lines_with("skipped - no IB contract has so large a conid"), 2) << testing::PrintToString(host.lines);
    EXPECT_EQ(lines_with("contract AAA (conid 4295232894) skipped"), 1);
    EXPECT_EQ(lines_with("Contract store: 1 contract(s) loaded"), 1);
}

// The old table holds four contracts and the store three rows. One contract is added, one
// completes its row, the deleted one is passed over and one changes nothing, which gives "1 added,
// 1 completed (of 4)". The map ends up with 101, 102 and 104.
TEST_F(contract_store, StoredContractsReachTheMapWithOneEventAndTheTakeOverRunsOnce) {
    hand_over_config_db();
    config_contract_table old(db());
    // Clearing the exchange lets the test see that the take-over fills in SMART for a contract
    // without one.
    auto add_old = [&](int32_t conid, const char* symbol, const char* currency, bool deleted) {
        auto c = future(conid, symbol, "", currency, "STK");
        c->local_symbol = symbol;
        c->exchange = "";
        c->db_deleted = deleted;
        c->mintick(0.01);
        ASSERT_TRUE(old.save_contract(c));
    };
    add_old(101, "OLDNEW", "USD", false);  // new to the store
    add_old(102, "OTHER", "CHF", false);   // completes a stored row
    add_old(103, "GONE", "USD", true);     // deleted in the old table
    add_old(104, "SAME", "", false);       // adds nothing to its stored row
    mapping::contract_row partial;
    partial.conid = 102;
    partial.symbol = "KEEP";
    partial.exchange = "SMART";
    ASSERT_GT(mapping::db().contract_save(partial), 0);
    mapping::contract_row same;
    same.conid = 104;
    same.symbol = "SAME";
    same.local_symbol = "SAME";
    same.sec_type = "STK";
    same.exchange = "SMART";
    same.min_tick = 0.01;
    ASSERT_GT(mapping::db().contract_save(same), 0);
    // A row without a conid can be stored but has no key for the map, so it is missing from the
    // count of 3 below.
    mapping::contract_row no_conid;
    no_conid.symbol = "NOCONID";
    ASSERT_GT(mapping::db().contract_save(no_conid), 0);

    EXPECT_EQ(ib->REFLECT_CONTRACTS_VEC("#"), 3);
    EXPECT_EQ(lines_with("taken over from the old contract table: 1 contract(s) added, 1 completed (of 4)"), 1)
        << testing::PrintToString(host.lines);
    EXPECT_EQ(lines_with("Contract store: 3 contract(s) loaded"), 1);
    // One event stands for the whole load, however many contracts it brought.
    EXPECT_EQ(events_of(14), 1);
    EXPECT_EQ(stored(101).exchange, "SMART");
    // Completing fills only what the row lacks: the symbol KEEP stays although the old table says
    // OTHER, while the empty currency and local symbol are taken from there.
    EXPECT_EQ(stored(102).symbol, "KEEP");
    EXPECT_EQ(stored(102).currency, "CHF");
    EXPECT_EQ(stored(102).local_symbol, "OTHER");
    mapping::contract_row none;
    EXPECT_FALSE(mapping::db().contract_by_conid(103, none));
    EXPECT_NE(g->contract_map()->uid_to_contract(101), nullptr);
    // This marker ends the take-over for good, so it may be set only after the old contracts are
    // in the store.
    EXPECT_EQ(mapping::db().meta_get("contracts_from_config_done"), "1");

    // A second load takes nothing over and still publishes the whole map.
    add_old(105, "LATE", "USD", false);
    EXPECT_EQ(ib->REFLECT_CONTRACTS_VEC("#"), 3);
    EXPECT_FALSE(mapping::db().contract_by_conid(105, none));
    EXPECT_EQ(lines_with("taken over from the old contract table"), 1);
    // The event is sent again although nothing was added, because the second load publishes the
    // map as well.
    EXPECT_EQ(events_of(14), 2);
}

TEST_F(contract_store, AFailedSaveLeavesNoMarkerAndIsTakenOverAgain) {
    hand_over_config_db();
    config_contract_table old(db());
    ASSERT_TRUE(old.save_contract(future(201, "FINE", "", "USD", "STK")));
    ASSERT_TRUE(old.save_contract(future(202, "REFUSED", "", "USD", "STK")));
    // The store refuses one contract until the trigger is dropped.
    const std::string store_file = (data() / "mappings.db").string();
    // Works on the store file through a connection of its own. An ASSERT inside a lambda leaves
    // only the lambda, so the test itself would go on after a failed open.
    auto run_sql = [&](const char* sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(store_file.c_str(), &h), SQLITE_OK) << store_file;
        EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
    };
    // Aborts the insert of conid 202 alone, so that 201 is saved and the run is only partly
    // successful.
    run_sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON contract WHEN NEW.conid = 202 BEGIN SELECT RAISE(ABORT, 'no'); END");

    ib->REFLECT_CONTRACTS_VEC("#");
    // An empty string means the marker was not written. With it, the next load would skip the old
    // table and 202 would be lost.
    EXPECT_EQ(mapping::db().meta_get("contracts_from_config_done"), "");
    EXPECT_EQ(lines_with("1 old contract(s) could not be saved"), 1);
    mapping::contract_row row;
    EXPECT_FALSE(mapping::db().contract_by_conid(202, row));

    run_sql("DROP TRIGGER refuse");
    ib->REFLECT_CONTRACTS_VEC("#");
    EXPECT_TRUE(mapping::db().contract_by_conid(202, row));
    EXPECT_EQ(mapping::db().meta_get("contracts_from_config_done"), "1");
    // Both runs write the same line: the first adds 201, and the second adds 202 and finds 201
    // already complete.
    EXPECT_EQ(lines_with("1 contract(s) added, 0 completed (of 2)"), 2);
}

// Failing to read the old table must not pass for finding it empty, since a marker set now would
// keep its contracts out of later loads.
TEST_F(contract_store, AnUnreadableOldTableLeavesNoMarker) {
    hand_over_config_db();
    config_contract_table old(db());
    ASSERT_TRUE(old.save_contract(future(211, "OLD", "", "USD", "STK")));
    // Removes a column the reader asks for, so the read fails while the table and its row still
    // exist.
    ASSERT_TRUE(old.exec_contract_sql("ALTER TABLE ib_contract DROP COLUMN trading_hours"));
    ib->REFLECT_CONTRACTS_VEC("#");
    EXPECT_EQ(mapping::db().meta_get("contracts_from_config_done"), "");
    EXPECT_EQ(lines_with("the old contract table could not be read"), 1);
    EXPECT_EQ(lines_with("taken over from the old contract table"), 0);
}

// hand_over_config_db is left out on purpose here: without the database the load must neither set
// the marker nor report a take-over, so that a later load can still do it.
TEST_F(contract_store, TheTakeOverWaitsForTheConfigurationDatabase) {
    ib->REFLECT_CONTRACTS_VEC("#");
    EXPECT_EQ(mapping::db().meta_get("contracts_from_config_done"), "");
    EXPECT_EQ(lines_with("taken over"), 0);
}

TEST_F(contract_store, RemovingKeepsTheRowABasketUsesAndRemovesTheRest) {
    ASSERT_TRUE(ib->UPDATE_CONTRACT(future(301, "LEG", "", "USD", "STK")));
    ASSERT_TRUE(ib->UPDATE_CONTRACT(future(302, "FREE", "", "USD", "STK")));
    mapping::basket_row basket;
    basket.name = "b";
    basket.legs.push_back({});
    // A leg names its contract by the uid of the store row and not by the conid, so the row has to
    // be read back first.
    basket.legs.back().contract_uid = stored(301).uid;
    ASSERT_GT(mapping::db().basket_save(basket), 0);
    ASSERT_EQ(ib->REFLECT_CONTRACTS_VEC("#"), 2);

    // One contract that has to stay does not hold up the others: the result is false, yet 302 is
    // removed.
    EXPECT_FALSE(ib->REMOVE_CONTRACTS({301, 302, 999}));
    EXPECT_EQ(lines_with("contract 301 stays - a mapping row or basket names it"), 1);
    mapping::contract_row row;
    EXPECT_TRUE(mapping::db().contract_by_conid(301, row));
    EXPECT_FALSE(mapping::db().contract_by_conid(302, row));
    // 301 leaves the map although its row stays, so the two need not agree after a removal.
    EXPECT_EQ(g->contract_map()->uid_to_contract(301), nullptr);
    EXPECT_EQ(g->contract_map()->uid_to_contract(302), nullptr);
    EXPECT_TRUE(ib->REMOVE_CONTRACTS({}));
}

// From the ES future of 20250321 the later dates are 20250620 and 20250919, and the nearer one
// wins. Contract 5 has that same nearer date but is an option, and must not be taken.
TEST_F(contract_store, RollFindsTheNearestLaterExpiryAmongTheCachedFutures) {
    for (auto c :
         {future(1, "ES", "20250321"), future(2, "ES", "20250919"), future(3, "ES", "20250620"),
          future(4, "ES", "20250701", "EUR"), future(5, "ES", "20250620", "USD", "OPT"), future(6, "MES", "202506")})
        ASSERT_TRUE(ib->UPDATE_CONTRACT(c));
    // No load came before this, so UPDATE_CONTRACT alone has to make the futures available to the
    // roll.
    auto next = ib->ROLL_FUTURE(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->uidc, 3);
    EXPECT_EQ(lines_with("Roll ES 20250321 -> 20250620 (conid 1 -> 3)"), 1);

    // Nothing of the same symbol expires after 20250919, so the call returns null at once and
    // leaves the answer to the search.
    EXPECT_EQ(ib->ROLL_FUTURE(2), nullptr);  // the latest: a search is started (refused here: no target)
    EXPECT_EQ(lines_with("Roll ES: successor not known yet, contract lookup started"), 1);
    EXPECT_EQ(lines_with("Contract search needs a connected target"), 1);
    ASSERT_TRUE(ib->UPDATE_CONTRACT(future(7, "MES", "20250620")));
    ASSERT_NE(ib->ROLL_FUTURE(6), nullptr);
    EXPECT_EQ(ib->ROLL_FUTURE(6)->uidc, 7);  // a year and month lies before every date of that month

    EXPECT_EQ(ib->GET_API_PARAM(1, 2, 3, "fallback").str(), "fallback");
    EXPECT_EQ(ib->PLAY_SOUND("", 0, 0), 1);
}

// A successful search ends with a null contract and code 0, also when no answer passed the
// filters; a failed one ends with code -1. The sent flag is the return value and says only that a
// request went out, so NOSUCH returns true and still ends with -1.
TEST_F(contract_store_online, TheSearchFiltersTheAnswersAndEndsEachWithOneEmptyCall) {
    struct row {
        const char* request;
        std::vector<std::pair<int32_t, int>> calls;
        bool sent;
    };
    const std::vector<row> table = {
        {"UDL=NQ#SET=FUT#EXP=2028", {{563947704, 0}, {563947705, 0}, {0, 0}}, true},
        {"UDL=NQ#SBL=ES#EXP=20280617", {{0, 0}}, true},  // UDL before SBL; no answer passes
        {"SBL=ES", {{495512563, 0}, {0, 0}}, true},
        {"UDL=NQ#EXP=2027#SRK=4500", {{0, 0}}, true},
        {"UDL=NQ#MUL=20#EXP=202706", {{563947702, 0}, {0, 0}}, true},
        {"CID=272093", {{272093, 0}, {0, 0}}, true},
        {"sbl=ES", {{0, -1}}, false},
        {"CID=abc", {{0, -1}}, false},
        {"SBL=NOSUCH", {{0, -1}}, true},  // TWS answers with an error
    };
    for (const auto& r : table) {
        search_calls seen;
        EXPECT_EQ(ib->QUERY_CONTRACT_CUSTOM_CB(seen.callback(), r.request), r.sent) << r.request;
        if (r.sent) {
            ASSERT_TRUE(drive([&] { return !seen.calls.empty(); })) << r.request;
        }
        // The condition is never true, so this simply runs for 100 ms to catch a second closing
        // call. It also keeps seen alive for late answers.
        drive([] { return false; }, 100ms);  // nothing more arrives
        EXPECT_EQ(seen.calls, r.calls) << r.request;
    }
    EXPECT_EQ(lines_with("Contract search: enter at least a symbol or a conId"), 2);
    EXPECT_EQ(lines_with("Contract search failed: "), 1);
    EXPECT_FALSE(ib->QUERY_CONTRACT_CUSTOM_CB(nullptr, "SBL=ES"));
}

// True means there is nothing left to wait for, which includes conid 0; false means the contract
// is not available yet. Callers are expected to ask again, and repeated calls during a pending
// request send nothing new.
TEST_F(contract_store_online, LearningStoresTheContractOnceTwsAnsweredAndAsksAgainAfterAnError) {
    EXPECT_TRUE(ib->LEARN_CONTRACT(0));
    EXPECT_FALSE(ib->LEARN_CONTRACT(aapl));
    EXPECT_FALSE(ib->LEARN_CONTRACT(aapl));
    EXPECT_EQ(lines_with("conid 265598 is new to this copier - asking TWS (target 1)"), 1);
    ASSERT_TRUE(drive([&] { return ib->LEARN_CONTRACT(aapl); }));
    EXPECT_EQ(lines_with("Contract store: conid 265598 AAPL STK (SMART) learned from TWS"), 1);
    EXPECT_EQ(stored(aapl).symbol, "AAPL");
    EXPECT_NE(g->contract_map()->uid_to_contract(aapl), nullptr);
    // The drive above called LEARN_CONTRACT repeatedly, yet simtws saw a single request.
    EXPECT_EQ(asked(), 1);

    EXPECT_FALSE(ib->LEARN_CONTRACT(999));
    ASSERT_TRUE(drive([&] { return lines_with("TWS does not know conid 999 - it cannot be copied") == 1; }));
    // The error ended the pending state, so this call asks afresh and the line "is new" appears a
    // second time.
    EXPECT_FALSE(ib->LEARN_CONTRACT(999));
    EXPECT_EQ(lines_with("conid 999 is new to this copier"), 2);
}

// The target's TWS connection is made anew (its login edited) or dropped and made again while TWS is being asked:
// what that request ends with still reaches the store, so the contract is learned, not left pending for the session.
TEST_F(contract_store_online, AContractAskedWhileTheConnectionIsMadeAnewIsStillLearned) {
    struct row {
        const char* change;
        int32_t conid;
        bool removed;  // else its client id is edited
    };
    // The rows use different conids because a contract learned in the first round would need no
    // request in the second.
    const row table[] = {{"client id edited", aapl, false}, {"target removed and added again", 272093, true}};
    for (const row& r : table) {
        SCOPED_TRACE(r.change);
        EXPECT_FALSE(ib->LEARN_CONTRACT(r.conid));
        if (r.removed) {
            ib->forget_target(1);
        } else {
            // Stores target 1 again with client id 12 in place of 11, so its login differs and the
            // connection has to be made anew.
            tws_target(1, "DU1234567", tws.port(), 12);
            g->load_targets();
        }
        ASSERT_TRUE(ib->CONNECT_TARGET(1));
        // Learning is tried only once the target is back in state 3. A request still marked as
        // pending from the old connection would keep this false until the drive gives up.
        ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(1) == 3 && ib->LEARN_CONTRACT(r.conid); }));
        EXPECT_NE(g->contract_map()->uid_to_contract(r.conid), nullptr);
    }
}

// The single query blocks its caller until the answer is in, so the thread that waits cannot be
// the one that polls.
TEST_F(contract_store_online, SingleAndVectorQueriesOffTheCoreThread) {
    // The answer comes through the poll, which this test thread runs: a helper thread polls meanwhile.
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            ib->manager().poll();
            std::this_thread::sleep_for(5ms);
        }
    });
    // Only EXPECT is used until the join: leaving the test early would destroy a joinable
    // std::thread, which ends the process.
    auto es = ib->QUERY_SINGLE_CONTRACT("ES", "FUT", "", 0);
    auto nothing = ib->QUERY_SINGLE_CONTRACT("NOSUCH", "", "", 0);
    // Taken after the first NOSUCH query, so the repeated one must add nothing and the final
    // difference of 1 belongs to the vector query.
    const long before = asked();
    EXPECT_EQ(ib->QUERY_SINGLE_CONTRACT("NOSUCH", "", "", 0), nullptr);  // known unknown: not asked again
    auto list = std::make_shared<std::vector<std::shared_ptr<qv_ib_contract>>>();
    auto done = std::make_shared<qv_event>(false);
    EXPECT_TRUE(ib->QUERY_CONTRACT_VECTOR(list, done, "NQ"));
    EXPECT_TRUE(done->wait_event(5000));
    // The poller is stopped and joined before the results are examined, so nothing changes the
    // list or the cache meanwhile.
    stop = true;
    poller.join();
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(es->uidc, 495512563);
    EXPECT_EQ(nothing, nullptr);
    EXPECT_EQ(asked(), before + 1);  // only the vector query
    EXPECT_EQ(list->size(), 5u);
    // Compares pointers: the cache returns the very object the query delivered.
    EXPECT_EQ(ib->LOAD_CONTRACT(495512563), es);  // the single query fills the contract cache too
}

// Target 1 simulated, target 2 at simtws: contract requests go to the IB target.
struct contract_store_beside_sim : contract_store {
    simtws::SimTws tws;
    void SetUp() override {
        facade_fixture::SetUp();
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        tws_target(2, "DU1234567", tws.port(), 12);
        g->load_targets();
        open();
        zorbex::target_cfg sim;
        sim.id = 1;
        sim.simulated = true;
        // The simulated target is added to the manager after open() and never stored, while target
        // 2 comes from the database.
        ib->manager().add_target(sim);
    }
};

TEST_F(contract_store_beside_sim, RequestsGoToTheIbTargetAndNothingWaitsWithoutOne) {
    // The IB target still connecting: nothing is asked or left pending, every query answers at once.
    tws.set_withhold_next_valid_id(true);
    ASSERT_EQ(ib->CONNECT("", 7496, 100, 1, -1), 1);
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(2) == 1; }, 20s, false));
    // The simulated target is ready and has the lower id, so choosing simply the first ready
    // target would send the requests to it.
    EXPECT_EQ(ib->TARGET_STATE(1), 3);
    EXPECT_FALSE(ib->LEARN_CONTRACT(aapl));
    EXPECT_EQ(lines_with("asking TWS"), 0);
    search_calls seen;
    EXPECT_FALSE(ib->QUERY_CONTRACT_CUSTOM_CB(seen.callback(), "SBL=AAPL"));
    EXPECT_EQ(seen.calls, (std::vector<std::pair<int32_t, int>>{{0, -1}}));
    EXPECT_EQ(lines_with("Contract search needs a connected target; target 2 is still connecting"), 1);
    auto done = std::make_shared<qv_event>(false);
    EXPECT_FALSE(ib->QUERY_CONTRACT_VECTOR(nullptr, done, "AAPL"));
    // A wait of 0 ms succeeds only if the event is already set, so a refused query must not leave
    // its caller waiting.
    EXPECT_TRUE(done->wait_event(0));
    EXPECT_EQ(ib->QUERY_SINGLE_CONTRACT("AAPL", "", "", 0), nullptr);
    EXPECT_EQ(ib->LOAD_CONTRACT(aapl), nullptr);
    // Covers the five kinds of query above: not one of them reached simtws.
    EXPECT_EQ(tws.requests_seen(9), 0);

    // Once it is synced, learning and the search reach it.
    tws.set_withhold_next_valid_id(false);
    // Dropping the connection makes the target log in again, and this time it gets the id that was
    // held back.
    tws.drop_connections();
    ASSERT_TRUE(drive([&] { return ib->TARGET_STATE(2) == 3; }, 40s));
    // The refusal before left nothing pending, so this call sends a request and names target 2 in
    // the log.
    EXPECT_FALSE(ib->LEARN_CONTRACT(aapl));
    EXPECT_EQ(lines_with("asking TWS (target 2)"), 1);
    ASSERT_TRUE(drive([&] { return ib->LEARN_CONTRACT(aapl); }));
    seen.calls.clear();
    EXPECT_TRUE(ib->QUERY_CONTRACT_CUSTOM_CB(seen.callback(), "SBL=MSFT"));
    ASSERT_TRUE(drive([&] { return !seen.calls.empty(); }));
    EXPECT_EQ(seen.calls, (std::vector<std::pair<int32_t, int>>{{272093, 0}, {0, 0}}));
    ASSERT_NE(ib->LOAD_CONTRACT(aapl), nullptr);
}

}  // namespace
