/*
 * Runs the contract side of the mapping operations against a store on disk and a fake contract
 * facade. The tests follow one path: a search text is built, found contracts become store rows, a
 * bulk add turns those rows into mappings of a set, and whole sets travel out and back in as CSV
 * or come from an older contract database. The store and the installed facade are shared by the
 * whole process, so the fixture puts both in place before a test and takes the facade out
 * afterwards. Operations answer with a code, a title, a message and counts, and the tests compare
 * these word for word because the user reads them. After a successful add or import they also look
 * at how often the facade was asked to reload.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "src/contracts/qv_ib_contract.h"
#include "src/session/app.h"
#include "src/session/mapping_ops_contracts.h"
#include "tests/src/contracts/fakes.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/mapping/mapping_fixture.h"

namespace {

namespace ops = core::mapping_ops;
using ops::answer;

// A running session with an IB target facade whose target state the test sets and whose reloads it counts.
struct contracts_fixture : vlx_test::globals_fixture {
    vlx_app app;
    // A reference to the process-wide store, the same one the operations use, so rows saved here
    // directly are visible to them without being passed along.
    mapping::mapping_db& store = mapping::db();
    std::shared_ptr<fake_facade> facade = std::make_shared<fake_facade>();

    // The base has to be set up first: g is moved out of it here, and the app owns the state from
    // then on. Nothing in a test may go through g afterwards.
    void SetUp() override {
        globals_fixture::SetUp();
        app.global_state = std::shared_ptr<zorb_globals>(std::move(g));
        ib_contract_facade::install(facade);
    }
    void TearDown() override {
        // The installed facade is global and outlives the fixture unless it is replaced, so a
        // later test would still reach this one. It goes before the global state, the reverse of
        // the order in SetUp.
        ib_contract_facade::install(nullptr);
        app.global_state.reset();
        globals_fixture::TearDown();
    }
    // The total since the facade was made, not since the last call. A test that expects no further
    // reload therefore asserts the same number again.
    size_t reloads() { return facade->count("REFLECT_CONTRACTS_VEC"); }
    // Binary mode keeps "\n" a single byte on Windows too. The stream is a temporary that closes
    // at the end of its statement, so the text is on disk before the path is returned. A second
    // call with the same name replaces the file.
    std::string file(const std::string& name, const std::string& text) {
        const std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

// The uid stays unset, as for a contract the store has not seen. The exchange is fixed because
// these tests tell contracts apart by conid, symbol, type and currency.
mapping::contract_row found(int64_t conid, const std::string& symbol, const std::string& sec_type,
                            const std::string& currency = "USD") {
    mapping::contract_row c;
    c.conid = conid;
    c.symbol = symbol;
    c.sec_type = sec_type;
    c.exchange = "SMART";
    c.currency = currency;
    return c;
}

TEST(MappingOpsSearch, TheRequestTextHoldsTheTagsInOrderInUpperCase) {
    // Six tags (CID, CUR, EXC, SBL, SET, UDL) are written even when they have no value, which is
    // why the text ends in "UDL=" with nothing behind it.
    ops::search_fields f;
    f.symbol = "es";
    f.sec_type = "fut";
    f.exchange = "cme";
    EXPECT_EQ(ops::search_definition(f), "CID=#CUR=#EXC=CME#SBL=ES#SET=FUT#UDL=");

    // EXP, MUL, RGT and SRK appear only with a usable value. A strike of "0" and a multiplier of
    // "abc" leave the text exactly as it was before they were set.
    f.strike = "0";
    f.multiplier = "abc";
    EXPECT_EQ(ops::search_definition(f), "CID=#CUR=#EXC=CME#SBL=ES#SET=FUT#UDL=");
    f.strike = "4500.5";
    // A multiplier that starts with a number counts as usable and is kept whole: "50x" goes out as
    // MUL=50X. The new tags slot in at their alphabetical places, not at the end.
    f.multiplier = "50x";
    f.right = "c";
    f.expiry = "202512";
    f.exchange = "smart";
    EXPECT_EQ(ops::search_definition(f), "CID=#CUR=#EXC=SMART#EXP=202512#MUL=50X#RGT=C#SBL=ES#SET=FUT#SRK=4500.5#UDL=");

    // A value can neither end its record nor be dropped for holding a separator.
    ops::search_fields odd;
    // The separators are removed and the rest is kept: "es#1" becomes ES1, and "u=sd" with its
    // line break becomes USD.
    odd.symbol = "es#1";
    odd.currency = "u=sd\n";
    EXPECT_EQ(ops::search_definition(odd), "CID=#CUR=USD#EXC=#SBL=ES1#SET=#UDL=");
}

TEST_F(contracts_fixture, ASearchRunsOnlyAgainstASyncedTarget) {
    const std::string none_long =
        "No connected target.\n\nThe contract search asks a connected TWS/Gateway. Activate a target on the Settings "
        "page and connect it first.";
    const std::string still = "The target is still connecting.\n\nWait until it is fully connected, then search again.";
    // State 3 is the one that permits a search and gives an empty text. States 1 and 2 ask the
    // user to wait, and an unknown state such as 7 is handled like 0, not connected.
    const std::pair<int, std::string> cases[] = {{0, none_long}, {1, still}, {2, still}, {3, ""}, {7, none_long}};
    facade->synced_target = 2;
    for (const auto& [state, text] : cases) {
        facade->target_states = {{2, state}};
        // The flag starts at the opposite of the expected result, so a call that left it alone
        // would fail. For state 1 it goes in as false and has to come out true.
        bool connecting = !(state == 1 || state == 2);
        EXPECT_EQ(ops::search_unavailable(connecting), text) << state;
        EXPECT_EQ(connecting, state == 1 || state == 2) << state;
    }
    // Without a facade the short text comes back, without the hint about the Settings page. The
    // flag is set to false here as well, so a caller never keeps a stale "connecting".
    ib_contract_facade::install(nullptr);
    bool connecting = true;
    EXPECT_EQ(ops::search_unavailable(connecting), "No connected target.");
    EXPECT_FALSE(connecting);
}

TEST(MappingOpsSearch, FoundContractsBecomeStoreRows) {
    auto ib = make_ib(265598, "STK", "AAPL");
    // An empty exchange is filled with SMART on the way into the store row. The primary exchange
    // and the custom field are set here to show that the conversion leaves them empty, a gap that
    // bulk_add has to allow for.
    ib->exchange = "";
    ib->long_name = "APPLE INC";
    ib->primary_exchange = "NASDAQ";
    ib->custom_field("{\"spl\":1}");
    const auto row = ops::contract_of(ib);
    EXPECT_EQ(row.uid, 0);
    EXPECT_EQ(row.conid, 265598);
    EXPECT_EQ(row.symbol, "AAPL");
    EXPECT_EQ(row.exchange, "SMART");
    EXPECT_EQ(row.min_tick, 1.0);
    EXPECT_EQ(row.long_name, "APPLE INC");
    EXPECT_EQ(row.primary_exchange, "");
    EXPECT_EQ(row.custom, "");
    // A null contract gives an empty row instead of failing. Its exchange stays empty, so the
    // SMART default applies only to a real contract.
    const auto empty = ops::contract_of(nullptr);
    EXPECT_EQ(empty.conid, 0);
    EXPECT_EQ(empty.exchange, "");
    EXPECT_EQ(empty.min_tick, 0);

    // Gives the side argument for bulk_add from the set's type: 1 makes the contract the target, 0
    // makes it the source. Type 1 maps symbols to symbols and has no contract side, so it gets -1
    // just like an unknown type.
    EXPECT_EQ(ops::bulk_side(0), 1);
    EXPECT_EQ(ops::bulk_side(2), 0);
    EXPECT_EQ(ops::bulk_side(3), 0);
    EXPECT_EQ(ops::bulk_side(1), -1);
    EXPECT_EQ(ops::bulk_side(9), -1);
}

TEST(MappingOpsSearch, OnlyCurrencyPairsAreForex) {
    struct fx_case {
        mapping::contract_row c;
        bool forex;
    };
    // A CFD counts when its symbol is a currency code and differs from its own currency: EUR in
    // USD does, EUR in EUR does not. An empty currency is accepted and case is ignored. Three
    // letters alone are not enough, and the metals XAU and XAG are excluded. For CASH the type
    // decides by itself, whatever the symbol.
    const fx_case cases[] = {
        {found(1, "EUR", "CFD"), true},  {found(1, "eur", "cfd", ""), true}, {found(1, "EUR", "CFD", "eur"), false},
        {found(1, "IBM", "CFD"), false}, {found(1, "US5", "CFD"), false},    {found(1, "XAU", "CFD"), false},
        {found(1, "XAG", "CFD"), false}, {found(1, "EUR", "cash"), true},    {found(1, "IBM", "CASH"), true},
        {found(1, "EUR", "STK"), false}, {found(1, "EURO", "CFD"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::is_forex_contract(c.c), c.forex) << c.c.symbol << " " << c.c.sec_type << " " << c.c.currency;
}

TEST_F(contracts_fixture, BulkAddMapsEachContractOnceAndReloadsWhenSomethingWasAdded) {
    const int64_t set = store.set_create("S", "", 0);
    const auto eur = found(12087792, "EUR", "CFD");
    // The same contract is passed twice, so the second one meets the rule of one mapping per
    // contract and is counted as skipped. That does not stop the batch: the contract after it is
    // still added.
    const answer a = ops::bulk_add(set, 1, {eur, eur, found(265598, "AAPL", "STK")});
    EXPECT_EQ(a.code, answer::done);
    EXPECT_EQ(a.id, set);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.skipped, 1);
    EXPECT_EQ(a.title, "Add contracts");
    EXPECT_EQ(a.message,
              "2 contract(s) added.\n\nSome were skipped: within one set a source may appear only once, and a contract "
              "may be the target of only one source.");
    // One reload for the whole batch, not one per contract.
    EXPECT_EQ(reloads(), 1u);
    EXPECT_TRUE(host.said("[BULK ADD] 2 contract(s) added."));
    EXPECT_EQ(store.contracts().size(), 2u);
    const auto rows = store.mappings(set);
    ASSERT_EQ(rows.size(), 2u);
    // The rows come back sorted by symbol, so AAPL stands before EUR although EUR was added first.
    // The factor depends on the contract: the currency pair gets 100000, the stock -1.
    EXPECT_EQ(rows[0].symbol, "AAPL");
    EXPECT_EQ(rows[0].conv_fac, -1);
    EXPECT_EQ(rows[1].symbol, "EUR");
    EXPECT_EQ(rows[1].conv_fac, 100000);
    EXPECT_NE(rows[1].target_ref, 0);
    EXPECT_EQ(rows[1].source_ref, 0);

    // Nothing added: no reload, the short text.
    const answer none = ops::bulk_add(set, 1, {});
    // An empty list is a success with a count of 0. The paragraph about skipped contracts appears
    // only when something was skipped.
    EXPECT_EQ(none.message, "0 contract(s) added.");
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(reloads(), 1u);

    // A source-side add (contract to symbol or contract): the contract is the source, the target comes later. Its
    // quantities are units already: copied one for one, forex too.
    const int64_t ib = store.set_create("IB", "", 3);
    // USD in CASH is forex by is_forex_contract, and on the target side such a contract would get
    // 100000. On the source side it has to stay at 1, which the loop below checks.
    ASSERT_EQ(ops::bulk_add(ib, 0, {found(756733, "SPY", "STK"), found(15016059, "USD", "CASH")}).count, 2);
    const auto ib_rows = store.mappings(ib);
    ASSERT_EQ(ib_rows.size(), 2u);
    for (const auto& row : ib_rows) {
        EXPECT_NE(row.source_ref, 0) << row.symbol;
        EXPECT_EQ(row.target_ref, 0) << row.symbol;
        EXPECT_EQ(row.target_kind, 0) << row.symbol;
        EXPECT_EQ(row.conv_fac, 1) << row.symbol;
    }

    // A received set is refused, nothing saved.
    ASSERT_TRUE(store.set_mark_hub(ib, "sender", "Theirs"));
    EXPECT_EQ(ops::bulk_add(ib, 0, {found(1, "NEW", "STK")}).code, answer::refused);
    // Two contracts came from the first add and two from the second. A fifth would mean that the
    // refused call had saved its contract before it looked at the set.
    EXPECT_EQ(store.contracts().size(), 4u);
}

TEST_F(contracts_fixture, BulkAddKeepsWhatTheStoredContractKnowsAndTheSearchDoesNot) {
    // The stored contract holds fields that a search result leaves empty. If bulk_add wrote the
    // found row over it as it is, trading hours, time zone and custom field would be lost.
    auto stored = found(265598, "AAPL", "STK");
    stored.local_symbol = "AAPL";
    stored.primary_exchange = "NASDAQ";
    stored.trading_hours = "0930-1600";
    stored.time_zone = "US/Eastern";
    stored.custom = "{#spl#:1}";
    stored.long_name = "old name";
    const int64_t uid = store.contract_save(stored);
    const int64_t set = store.set_create("S", "", 0);

    auto fresh = found(265598, "AAPL", "STK");
    fresh.long_name = "APPLE INC";
    ASSERT_EQ(ops::bulk_add(set, 1, {fresh}).count, 1);
    mapping::contract_row after;
    ASSERT_TRUE(store.contract_load(uid, after));
    // The contract is recognised by its conid and updated in place: still one row with its old
    // uid. A filled field such as the long name wins over the stored one, while an empty field
    // does not erase anything.
    EXPECT_EQ(store.contracts().size(), 1u);
    EXPECT_EQ(after.long_name, "APPLE INC");
    EXPECT_EQ(after.primary_exchange, "NASDAQ");
    EXPECT_EQ(after.trading_hours, "0930-1600");
    EXPECT_EQ(after.time_zone, "US/Eastern");
    EXPECT_EQ(after.custom, "{#spl#:1}");
    EXPECT_EQ(store.mappings(set).at(0).target_ref, uid);
}

TEST_F(contracts_fixture, AnExportedSetReadsBackIntoItselfUnchanged) {
    // Set name, contract symbol, basket name, order default and source symbol all contain the
    // field separator, some of them quotes too. Each has to be quoted on export and found again on
    // import.
    const int64_t set = store.set_create("Odd;name \"x\"", "", 0);
    auto es = found(11004968, "ES;1", "FUT");
    es.expiry = "202512";
    es.multiplier = "50";
    es.strike = 0;
    es.min_tick = 0.25;
    const int64_t es_uid = store.contract_save(es);
    mapping::basket_row b;
    b.name = "Pair \"A;B\"";
    b.legs.push_back({});
    b.legs[0].contract_uid = es_uid;
    const int64_t basket = store.basket_save(b);
    mapping::order_defaults od;
    od.name = "Limit;day";
    od.id = store.order_default_save(od);
    mapping::mapping_row r;
    r.set_id = set;
    r.symbol = "US500;\"m\"";
    r.target_kind = 0;
    r.target_ref = es_uid;
    r.conv_fac = 0.5;
    r.invert = true;
    r.order_default_id = od.id;
    ASSERT_NE(store.mapping_save(r), 0);
    // The row is reused for a second save and becomes a second mapping, as the export count of 2
    // confirms. Factor, inversion and order default are changed so that values mixed up between
    // the two rows would show.
    r.symbol = "PAIR";
    r.target_kind = 1;
    r.target_ref = basket;
    r.conv_fac = 2;
    r.invert = false;
    r.order_default_id = 0;
    ASSERT_NE(store.mapping_save(r), 0);

    std::string text, name = "kept";
    EXPECT_EQ(ops::export_csv(set, text, name), 2);
    EXPECT_EQ(name, "Odd;name \"x\"_S-IB.csv");
    // The set name is quoted because it holds a semicolon, and its inner quotes are doubled. The
    // type in this line is what a later import compares with the type of the chosen set.
    EXPECT_EQ(text.substr(0, text.find('\n')), "# mapping set;\"Odd;name \"\"x\"\"\";type;S-IB;version;1");
    const auto before = store.mappings(set);

    // The rows are matched by their source symbol, so importing a set into itself reports two
    // updates and nothing new. The extension is compared without regard to case: "CSV" here, "csv"
    // and "Csv" elsewhere.
    const answer back = ops::import_file(set, file("set.csv", text), "CSV");
    EXPECT_EQ(back.code, answer::done) << back.message;
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.message, "0 new mapping(s), 2 updated, 0 contract(s) created.\n\n0 row(s) rejected");
    EXPECT_EQ(back.title, "Import mapping set");
    EXPECT_TRUE(host.said("[IMPORT] 0 new mapping(s), 2 updated"));
    EXPECT_EQ(reloads(), 1u);
    const auto after = store.mappings(set);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].symbol, before[i].symbol);
        EXPECT_EQ(after[i].target_kind, before[i].target_kind);
        EXPECT_EQ(after[i].target_ref, before[i].target_ref);
        EXPECT_EQ(after[i].conv_fac, before[i].conv_fac);
        EXPECT_EQ(after[i].invert, before[i].invert);
        EXPECT_EQ(after[i].order_default_id, before[i].order_default_id);
    }
    EXPECT_EQ(store.contracts().size(), 1u);

    // Into another set of the same type the contract is found again, not made twice.
    const int64_t other = store.set_create("Other", "", 0);
    const answer copied = ops::import_file(other, file("set.csv", text), "csv");
    EXPECT_EQ(copied.message, "2 new mapping(s), 0 updated, 0 contract(s) created.\n\n0 row(s) rejected");
    EXPECT_EQ(store.contracts().size(), 1u);
}

// Brokers name share CFDs with a leading "#": such a source must not be written as a line the reader takes for a
// comment.
TEST_F(contracts_fixture, ASourceStartingWithAHashReadsBackAsARow) {
    const int64_t set = store.set_create("A", "", 0);
    mapping::mapping_row r;
    r.set_id = set;
    r.symbol = "#AAPL";
    r.target_ref = store.contract_save(found(265598, "AAPL", "STK"));
    ASSERT_NE(store.mapping_save(r), 0);
    std::string text, name;
    ASSERT_EQ(ops::export_csv(set, text, name), 1);

    const int64_t other = store.set_create("B", "", 0);
    // If the row had been taken for a comment, the import would still succeed, but with 0 new
    // mappings. The count in the message is what tells the two apart.
    const answer copied = ops::import_file(other, file("set.csv", text), "csv");
    EXPECT_EQ(copied.message, "1 new mapping(s), 0 updated, 0 contract(s) created.\n\n0 row(s) rejected");
    const auto rows = store.mappings(other);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].symbol, "#AAPL");
    EXPECT_EQ(rows[0].target_ref, r.target_ref);
}

// The file names a row's target, never its source contract: a contract-sourced row it would add could not be found
// by the conid of an order, which would then go out in its own contract, one for one.
TEST_F(contracts_fixture, AContractSourcedRowIsAddedOnlyWithItsSourceContract) {
    for (const int type : {2, 3}) {
        const int64_t set = store.set_create("A" + std::to_string(type), "", type);
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = "ES";
        // The conid depends on the type, 11004970 and 11004971, because both rounds share one
        // store and would otherwise share a source contract.
        r.source_ref = store.contract_save(found(11004968 + type, "ES", "FUT"));
        if (type == 3) {
            r.target_ref = store.contract_save(found(79420, "MES", "FUT"));
        } else {
            r.target_kind = 2;
            r.target_symbol = "US500";
        }
        // A factor other than 1 makes a row that lost its settings in the round trip visible.
        r.conv_fac = 10;
        ASSERT_NE(store.mapping_save(r), 0);
        const auto before = store.mappings(set);
        std::string text, name;
        ASSERT_EQ(ops::export_csv(set, text, name), 1);

        const int64_t other = store.set_create("B" + std::to_string(type), "", type);
        const answer copied = ops::import_file(other, file("set.csv", text), "csv");
        // A rejected row does not make the import fail: the code is still done, the count is 0,
        // and the reason stands in the message.
        EXPECT_EQ(copied.code, answer::done) << type;
        EXPECT_EQ(copied.count, 0) << type;
        EXPECT_EQ(copied.message,
                  "0 new mapping(s), 0 updated, 0 contract(s) created.\n\n1 row(s) rejected - first: no source "
                  "contract for ES - add the row on the mapping page")
            << type;
        EXPECT_TRUE(store.mappings(other).empty()) << type;

        // In its own set the row already exists, so the file only updates it. The source contract
        // is taken from the stored row and has to come out unchanged.
        const answer back = ops::import_file(set, file("set.csv", text), "csv");
        EXPECT_EQ(back.message, "0 new mapping(s), 1 updated, 0 contract(s) created.\n\n0 row(s) rejected") << type;
        const auto after = store.mappings(set);
        ASSERT_EQ(after.size(), 1u) << type;
        EXPECT_EQ(after[0].source_ref, before[0].source_ref) << type;
        EXPECT_EQ(after[0].target_kind, before[0].target_kind) << type;
        EXPECT_EQ(after[0].target_ref, before[0].target_ref) << type;
        EXPECT_EQ(after[0].target_symbol, before[0].target_symbol) << type;
        EXPECT_EQ(after[0].conv_fac, 10) << type;
    }
}

TEST_F(contracts_fixture, ImportFileReportsWhatWentWrong) {
    const int64_t set = store.set_create("S", "", 1);
    std::string text, name = "kept";
    // An export of an unknown set returns -1, distinct from 0 for an empty one, and leaves both
    // output strings as the caller had them.
    EXPECT_EQ(ops::export_csv(0, text, name), -1);
    EXPECT_EQ(ops::export_csv(9999, text, name), -1);
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(text.empty());

    // This file has no line naming a set type, and it is accepted for the S-S set. Its second row
    // has an empty source and is rejected without costing the first one.
    const std::string csv = file("a.csv", "source;target_kind;target\nA;symbol;B\n;symbol;C\n");
    const answer partly = ops::import_file(set, csv, "Csv");
    EXPECT_EQ(partly.code, answer::done);
    EXPECT_EQ(partly.message,
              "1 new mapping(s), 0 updated, 0 contract(s) created.\n\n1 row(s) rejected - first: a row without a "
              "source symbol");
    // A file that names its type has to match the set. The mismatch ends the import as failed,
    // before any row is counted.
    const answer wrong = ops::import_file(set, file("b.csv", "# x;type;S-IB\nsource\n"), "csv");
    EXPECT_EQ(wrong.code, answer::failed);
    EXPECT_EQ(wrong.message, "Import failed: this file is a S-IB list and the selected set is S-S");
    EXPECT_TRUE(host.said("[IMPORT] Import failed: this file is a S-IB list and the selected set is S-S"));

    // Another extension reads an older contract database into the set, by its name.
    const answer not_db = ops::import_file(set, csv, "txt");
    EXPECT_EQ(not_db.code, answer::failed);
    EXPECT_EQ(not_db.title, "Import contract database");
    EXPECT_EQ(not_db.message, "Import failed: the source has no `contract` table");

    // Id 0 gets a different text from an id that no longer exists. Callers use 0 when no set could
    // be made or chosen, as set_add does with a closed store.
    EXPECT_EQ(ops::import_file(0, csv, "csv").message, "The mapping store is not open.");
    const answer gone = ops::import_file(9999, csv, "csv");
    EXPECT_EQ(gone.code, answer::failed);
    EXPECT_EQ(gone.title, "Import mapping set");
    EXPECT_EQ(gone.message, "The mapping set no longer exists.");
}

TEST_F(contracts_fixture, AnOlderDatabaseGoesIntoTheSetImported) {
    const std::string older = (dir / "old.db").string();
    // One row for each outcome: EUR has an alias and becomes a contract with a mapping, X has none
    // and becomes a contract alone, and Y is marked deleted and is skipped.
    vlx_test::raw_sql(older,
                      "CREATE TABLE contract(CONID, SYMBOL, SECTYPE, CURRENCY, EXCHANGE, MINTICK, EXPIRY, MULTIPLIER, "
                      "[RIGHT], STRIKE, PRIMARY_EXCHANGE, TRADING_CLASS, TRADING_HOURS, LONG_NAME, TIMEZONEID, "
                      "CUSTOM_FIELD, ALIASES, DELETED); INSERT INTO contract VALUES(12087792,'EUR','CASH','USD',"
                      "'IDEALPRO',0.00005,'','','',0,'','EUR.USD','','','','{#spl#:100000}','EURUSD',0),"
                      "(2,'X','STK','USD','SMART',0.01,'','','',0,'','','','','','','',0),"
                      "(3,'Y','STK','USD','SMART',0.01,'','','',0,'','','','','','','Y',1)");
    // The fake facade's reload answer, which shows up in the last sentence of the message as the
    // number of contracts on the page.
    facade->reflect_answer = 7;
    const answer a = ops::import_legacy_db(older);
    EXPECT_EQ(a.code, answer::done);
    // The count holds the mappings made, not the contracts: two contracts were imported, but only
    // EUR brought a symbol to map.
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.title, "Import contract database");
    EXPECT_EQ(a.message,
              "Imported 2 contract(s), 1 mapping(s) into set \"imported\".\n\n1 contract(s) carry no MT symbol yet, 1 "
              "row(s) were marked deleted and skipped.\n\nLegacy contract map: 0 entr(y/ies).\n\n7 contract(s) are now "
              "in the contract page.");
    EXPECT_TRUE(host.said("[IMPORT] Imported 2 contract(s), 1 mapping(s)"));
    EXPECT_EQ(reloads(), 1u);
    const auto sets = store.sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, "imported");
    EXPECT_EQ(a.id, sets[0].id);

    // A missing file is reported with its path, and this answer needs no facade.
    ib_contract_facade::install(nullptr);
    const answer failed = ops::import_legacy_db((dir / "missing.db").string());
    EXPECT_EQ(failed.code, answer::failed);
    EXPECT_EQ(failed.message, "Import failed: cannot open " + (dir / "missing.db").string());
}

}  // namespace
