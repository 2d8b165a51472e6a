/*
 * Drives the operations behind the mapping page (sets, rows, baskets and order defaults) against a
 * store on disk and a running session. A change passes several checks in turn: a received item
 * refuses it, a set used by several connectors asks first, and then the store applies its own
 * rules. Tests reach these stages by marking items as received, by giving a set connectors through
 * the fixture, and by repeating a call with its confirmation flag set. Results come back by value
 * as an answer, while reads return plain views with display texts filled in. Where the operations
 * themselves would prevent a state, such as a dangling reference or a failing write, the tests
 * create it with raw SQL.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/qvpaths.h"
#include "src/session/app.h"
#include "src/session/mapping_ops.h"
#include "tests/src/config/env_guard.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/mapping/mapping_fixture.h"
#include "tests/src/session/mapping_ops_fixture.h"

namespace {

namespace ops = core::mapping_ops;
using vlx_test::mapping_ops_fixture;
using ops::answer;

// The refusal and failure texts are spelled out in full because they are shown to the user. A
// change of wording in the operations has to be made here too.
const std::string hub_set_text =
    "This table comes from the sending copier and is replaced by its next delivery - it cannot be changed here.\n\n"
    "To change it: duplicate it (an own table) and pick the duplicate in the connector.";
const std::string hub_basket_text =
    "This basket comes from the sending copier and is replaced by its next delivery - it cannot be changed here.";
const std::string hub_default_text =
    "This order default comes from the sending copier and is replaced by its next delivery - it cannot be changed "
    "here.";
const std::string row_save_text =
    "The mapping could not be saved.\n\nWithin one set a source symbol may appear only once, and a contract may be "
    "the target of only one symbol.";

// The number of connectors stands in the text twice, at the start and in the closing question. The
// name has to be passed with its quotation marks already around it.
std::string question(const std::string& name, int n) {
    const std::string count = std::to_string(n);
    return name + " is used by " + count +
           " connectors.\n\nA change here reaches every one of them - the table is not a copy.\n\nTo change it for "
           "one connector only: duplicate the table on the Symbol Mapping page and pick the duplicate in that "
           "connector.\n\nChange it for all " +
           count + "?";
}

// An edit as the page hands it over.
ops::row_edit edit_of(const std::string& symbol, const std::string& target_symbol, int64_t source = 0,
                      int64_t target = 0, double factor = 1.0) {
    // Basket flag, inversion and order default keep their defaults, so a test that needs them sets
    // them on the result.
    ops::row_edit e;
    e.symbol = symbol;
    e.target_symbol = target_symbol;
    e.source_ref = source;
    e.target_ref = target;
    e.conv_fac = factor;
    return e;
}

// With its default factor and size a leg passes leg_invalid as soon as it has a contract id. A
// test then breaks one value at a time.
ops::leg_view leg_of(int64_t contract, double factor = 1.0, double size = 1.0) {
    ops::leg_view leg;
    leg.contract_uid = contract;
    leg.conv_fac = factor;
    leg.default_size = size;
    return leg;
}


// Meant for refusals and failures: these carry no id, whereas a successful answer names the item
// it changed and would not pass here. The message is printed beside a wrong code, since it usually
// says which check stepped in.
void expect_answer(const answer& a, int code, const std::string& title, const std::string& message) {
    EXPECT_EQ(a.code, code) << a.message;
    EXPECT_EQ(a.title, title);
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.id, 0);
}

TEST(MappingOpsAnswer, AFreshAnswerIsDoneWithNothingInIt) {
    // The code starts as success, so a path that fails has to set its own code. One that forgot
    // would tell the page that the change was made.
    const answer a;
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.skipped, 0);
    EXPECT_TRUE(a.title.empty());
    EXPECT_TRUE(a.message.empty());
}

TEST_F(mapping_ops_fixture, ReceivedItemsRefuseEveryChangeButMayBeDeletedWhileUnused) {
    const int64_t set = ops::set_add("Hub", 0);
    const int64_t es = contract(1, "ES", "FUT");
    // The row has to be in place before the set is marked, because the edit and delete calls below
    // need the id of a real row.
    const int64_t row = row_to(set, "US500", es);
    ASSERT_NE(row, 0);
    ASSERT_TRUE(store.set_mark_hub(set, "sender-1", "Their table"));
    // With two connectors the set would normally ask before a change. change_gate without
    // confirmation still has to answer refused, which shows that the check for received sets comes
    // before the question.
    give_connectors(set, 2);

    ops::row_edit edit;
    edit.symbol = "NAS100";
    edit.target_ref = es;
    // All eight calls run before the loop starts, so the checks see the answers after every one of
    // them had its chance to change something. The confirmed calls are there to show that a
    // confirmation does not lift the refusal. The SQL after the loop proves that name and row are
    // still the old ones.
    for (const answer& a :
         {ops::set_rename(set, "Mine"), ops::set_retype(set, 1, true), ops::set_update_from_template(set),
          ops::row_save(set, 0, edit, false), ops::row_save(set, row, edit, true), ops::row_delete(row, true),
          ops::hub_gate(set), ops::change_gate(set, false)})
        expect_answer(a, answer::refused, "Symbol mapping", hub_set_text);
    EXPECT_EQ(raw("SELECT name||'/'||COUNT(*) FROM mapping_set s JOIN mapping m ON m.set_id=s.id"), "Hub/1");

    // Copying is not a change of the set: the copy is an own table.
    const int64_t copy = ops::set_copy(set, "Mine");
    // The mark of a received set is not copied along, otherwise the rename of the copy would be
    // refused like that of the original.
    ASSERT_NE(copy, 0);
    EXPECT_EQ(ops::set_rename(copy, "Mine too").code, answer::done);

    // A received set in use is refused for the use; unused, it goes.
    EXPECT_EQ(ops::set_delete(set).code, answer::refused);
    // This set has no connectors, so being received is the only thing that could stop the
    // deletion, and it does not.
    const int64_t unused = ops::set_add("Hub 2", 0);
    ASSERT_TRUE(store.set_mark_hub(unused, "sender-1", "Other"));
    const answer gone = ops::set_delete(unused);
    EXPECT_EQ(gone.code, answer::done);
    EXPECT_EQ(gone.id, unused);

    const int64_t b = basket("Theirs", {es});
    ASSERT_TRUE(store.basket_mark_hub(b, "sender-1", "Theirs"));
    expect_answer(ops::basket_save(b, "Mine", 0), answer::refused, "Symbol mapping", hub_basket_text);
    expect_answer(ops::basket_legs_save(b, {}), answer::refused, "Symbol mapping", hub_basket_text);
    // The refused call passed an empty leg list, which is a valid way to clear a basket. The
    // remaining leg shows that nothing was written.
    EXPECT_EQ(store.baskets().at(0).legs.size(), 1u);
    EXPECT_EQ(ops::basket_delete(b).code, answer::done);

    mapping::order_defaults od;
    od.name = "Received";
    od.id = store.order_default_save(od);
    ASSERT_TRUE(store.order_default_mark_hub(od.id, "sender-1", "Received"));
    od.name = "  ";  // refused before the name is looked at
    expect_answer(ops::order_default_save(od), answer::refused, "Symbol mapping", hub_default_text);
    // Unlike an unused received set or basket, a received order default refuses its deletion as
    // well. Loading it stays possible.
    expect_answer(ops::order_default_delete(od.id), answer::refused, "Symbol mapping", hub_default_text);
    mapping::order_defaults back;
    EXPECT_TRUE(ops::order_default_load(od.id, back));
}

TEST_F(mapping_ops_fixture, AChangeToASetOfSeveralConnectorsIsAskedFirst) {
    const int64_t set = ops::set_add("Majors", 0);
    give_connectors(set, 2);

    // The question is an ordinary answer with its own code. It carries the number of connectors in
    // count and leaves id at 0, since no set was changed.
    const answer asked = ops::set_retype(set, 1, false);
    EXPECT_EQ(asked.code, answer::question);
    EXPECT_EQ(asked.count, 2);
    EXPECT_EQ(asked.id, 0);
    EXPECT_EQ(asked.title, "Symbol mapping");
    EXPECT_EQ(asked.message, question("\"Majors\"", 2));
    EXPECT_EQ(ops::set_direction_of(set), 0);  // asking changed nothing

    // The page confirms by sending the same call again with the flag set. Nothing is remembered
    // between the two calls.
    const answer done = ops::set_retype(set, 1, true);
    EXPECT_EQ(done.code, answer::done);
    EXPECT_EQ(done.id, set);
    EXPECT_EQ(ops::set_direction_of(set), 1);

    // The confirmed repeat still meets the store's rule.
    ops::row_edit edit;
    edit.symbol = "EURUSD";
    edit.target_symbol = "EUR.USD";
    // The row goes in without a confirmation although two connectors use the set. Once it exists
    // the set is no longer empty, and the next change of type has to fail.
    ASSERT_EQ(ops::row_save(set, 0, edit, false).code, answer::done);
    expect_answer(ops::set_retype(set, 0, true), answer::failed, "Edit mapping set",
                  "The type can only be changed while the set is empty.");
}

TEST_F(mapping_ops_fixture, OnlyAnEditOfASharedSetAsksAndTheSwitchCanSilenceIt) {
    const int64_t shared = ops::set_add("Shared", 1);
    const int64_t single = ops::set_add("Single", 1);
    give_connectors(shared, 5);
    give_connectors(single, 1);
    ops::row_edit edit;
    edit.symbol = "EURUSD";
    edit.target_symbol = "EUR.USD";

    // A new row never asks; editing or removing one of a set of five does.
    const answer added = ops::row_save(shared, 0, edit, false);
    // The id returned here is the row that the following calls edit and delete, so the test stops
    // if the first save did not work.
    ASSERT_EQ(added.code, answer::done);
    edit.target_symbol = "EUR.USD.X";
    const answer edited = ops::row_save(shared, added.id, edit, false);
    EXPECT_EQ(edited.code, answer::question);
    EXPECT_EQ(edited.count, 5);
    EXPECT_EQ(edited.message, question("\"Shared\"", 5));
    EXPECT_EQ(ops::row_delete(added.id, false).code, answer::question);
    // Had the unconfirmed edit before this one been written after all, the stored value could not
    // tell. The question code above is the check for that, and this call is the one that writes.
    EXPECT_EQ(ops::row_save(shared, added.id, edit, true).code, answer::done);
    EXPECT_EQ(store.mappings(shared).at(0).target_symbol, "EUR.USD.X");

    // One connector, or none, never asks.
    EXPECT_EQ(ops::change_gate(single, false).code, answer::done);
    EXPECT_EQ(ops::change_gate(ops::set_add("Nobody's", 0), false).code, answer::done);

    // The switch: missing asks, 0 does not, another number asks.
    use_config(R"({"general":{"loglevel":2}})");
    EXPECT_EQ(ops::change_gate(shared, false).code, answer::question);
    // Each use_config replaces the handler, so the switch takes effect without a new session. Only
    // the value 0 in these cases silences the question.
    use_config(R"({"Confirm":{"edit_shared_mapping":0}})");
    EXPECT_EQ(ops::change_gate(shared, false).code, answer::done);
    // The same unconfirmed deletion that was asked about above now goes through and really removes
    // the row.
    EXPECT_EQ(ops::row_delete(added.id, false).code, answer::done);
    use_config(R"({"Confirm":{"edit_shared_mapping":2}})");
    EXPECT_EQ(ops::change_gate(shared, false).code, answer::question);

    // Without a running global state no connector is counted.
    auto running = app.global_state;
    app.global_state.reset();
    EXPECT_EQ(ops::change_gate(shared, false).code, answer::done);
    app.global_state = running;
}

TEST_F(mapping_ops_fixture, ASetInUseIsNotDeleted) {
    const int64_t set = ops::set_add("Used", 0);
    row_to(set, "US500", contract(1, "ES", "FUT"));
    // A single connector is enough to block a deletion, whereas a change of the set would not even
    // ask at this number.
    give_connectors(set, 1);
    expect_answer(ops::set_delete(set), answer::refused, "Symbol mapping",
                  "This mapping table is used by 1 connector(s) and cannot be deleted.\n\nAssign a different table in "
                  "those connectors first - a connector without a table copies nothing.");
    EXPECT_EQ(ops::rows(set).size(), 1u);
    EXPECT_EQ(ops::sets().size(), 1u);
}

TEST_F(mapping_ops_fixture, UseAsDefaultMakesTheSetTheDefaultOfItsOwnType) {
    const int64_t contracts = ops::set_add("To contracts", 0);
    ASSERT_EQ(ops::set_use_as_default(contracts).code, answer::done);
    // The second set has another type, so making it the default may not take the role away from
    // the first. There is one default per type, not one for the whole store.
    const int64_t symbols = ops::set_add("To symbols", 1);
    const answer a = ops::set_use_as_default(symbols);
    EXPECT_EQ(a.code, answer::done);
    EXPECT_EQ(a.id, symbols);
    EXPECT_EQ(store.default_set_for(1), symbols);
    EXPECT_EQ(store.default_set_for(0), contracts);

    expect_answer(ops::set_use_as_default(9999), answer::failed, "Use as default",
                  "The set could not be made the default.");
    // The failed call may not clear the existing default before it notices that the set is
    // missing.
    EXPECT_EQ(store.default_set_for(0), contracts);
}

TEST_F(mapping_ops_fixture, TheSetListShowsTypeMarksUseAndTemplateDifferences) {
    const int64_t def = ops::set_add("Base", 0);
    ASSERT_EQ(ops::set_use_as_default(def).code, answer::done);
    const int64_t hub = ops::set_add("Received", 2);
    ASSERT_TRUE(store.set_mark_hub(hub, "sender-1", "Theirs"));
    // An unknown type is accepted by the store and shown as "?", so one odd set cannot spoil the
    // list.
    ops::set_add("Odd", 7);
    const int64_t es = contract(1, "ES", "FUT");
    row_to(def, "US500", es);
    give_connectors(def, 2);
    // Assigning a template to a route gives that route a set of its own with the template's rows.
    // The source id differs from those of give_connectors, and the new set is the fourth in the
    // list.
    const int64_t own = store.set_assign_to_route(def, 0x7100000000000001LL, 1);
    ASSERT_NE(own, 0);

    auto list = ops::sets();
    ASSERT_EQ(list.size(), 4u);
    // The display text combines name, type and a mark. The list is not in order of creation: "Odd"
    // was made after "Received" and stands before it.
    EXPECT_EQ(list[0].display, "Base  -  S-IB   (default)");
    EXPECT_TRUE(list[0].is_default);
    EXPECT_TRUE(list[0].is_template);
    // Base is a template because another set was made from it, and a template itself is not
    // reported as modified. Its use count stays at the two connectors from give_connectors.
    EXPECT_FALSE(list[0].modified);
    EXPECT_EQ(list[0].used_by, 2);
    EXPECT_EQ(list[0].count, 1);
    EXPECT_EQ(list[1].display, "Odd  -  ?");
    EXPECT_EQ(list[2].display, "Received  -  IB-S   (read-only, from the sending copier)");
    EXPECT_TRUE(list[2].hub);
    EXPECT_FALSE(list[2].is_default);
    EXPECT_EQ(list[2].type, 2);
    EXPECT_EQ(list[3].id, own);
    EXPECT_FALSE(list[3].is_template);
    EXPECT_FALSE(list[3].modified);  // still the template's rows

    auto rows = store.mappings(own);
    ASSERT_EQ(rows.size(), 1u);
    // A changed factor alone makes the set differ from its template. The comparison therefore
    // covers the contents of the rows, not just their number or symbols.
    rows[0].conv_fac = 2;
    ASSERT_NE(store.mapping_save(rows[0]), 0);
    EXPECT_TRUE(ops::sets()[3].modified);
}

TEST_F(mapping_ops_fixture, TargetsListContractsThenBasketsWithTheirLegs) {
    mapping::contract_row c;
    c.symbol = "ES";
    c.sec_type = "FUT";
    c.exchange = "CME";
    c.currency = "USD";
    c.expiry = "202512";
    // The long name is far beyond usual lengths, which shows that the text is built without a
    // limit and not cut off.
    c.long_name = std::string(300, 'L');
    const int64_t es = store.contract_save(c);
    const int64_t bare = contract(0, "X");
    const int64_t b = basket("Pair", {es, bare});

    const auto list = ops::targets();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, es);
    EXPECT_FALSE(list[0].is_basket);
    EXPECT_EQ(list[0].text, "ES FUT @CME USD 202512  (" + c.long_name + ")");
    EXPECT_EQ(list[0].legs, 0);
    // Empty parts leave no gap behind: without an expiry and a long name the text ends at the
    // currency.
    EXPECT_EQ(list[1].text, "X STK @SMART USD");
    EXPECT_EQ(list[2].id, b);
    EXPECT_TRUE(list[2].is_basket);
    EXPECT_EQ(list[2].legs, 2);
    EXPECT_EQ(list[2].text, "Pair  (2 legs)");

    EXPECT_EQ(ops::contract_desc(es), "ES FUT @CME USD 202512");
    // A missing contract gives a placeholder instead of an empty string, so a row that points to
    // it is still recognisable on the page.
    EXPECT_EQ(ops::contract_desc(9999), "<contract missing>");
}

TEST_F(mapping_ops_fixture, TextsComeInTheCallersLanguageWithTheirNumbersFilledAfterwards) {
    const int64_t set = ops::set_add("Base", 0);
    ASSERT_EQ(ops::set_use_as_default(set).code, answer::done);
    basket("Pair", {contract(1, "ES", "FUT"), contract(2, "NQ", "FUT")});
    std::string german_targets, german_set;
    // The language belongs to the thread, so the German texts have to be fetched on a thread of
    // their own. The strings are captured by reference, and the join has to come before they are
    // read.
    std::thread([&] {
        i18n::lang_scope de(i18n::de);
        // Contracts are listed before baskets, so the last entry is the basket. Its text holds a
        // number, which shows that the translated sentence is filled in after the translation is
        // looked up.
        german_targets = ops::targets().back().text;
        german_set = ops::sets().at(0).display;
    }).join();
    EXPECT_EQ(german_targets, "Pair  (2 Teile)");
    EXPECT_EQ(german_set, "Base  -  S-IB   (Standard)");
    // The other threads keep theirs.
    EXPECT_EQ(ops::targets().back().text, "Pair  (2 legs)");
}

TEST_F(mapping_ops_fixture, RowsDescribeTheirContractsBasketsAndDefaultsAndSurviveMissingOnes) {
    mapping::contract_row c;
    c.conid = 756733;
    c.symbol = "SPY";
    c.local_symbol = "SPY1";
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.primary_exchange = "ARCA";
    c.currency = "USD";
    c.strike = 0;
    const int64_t spy = store.contract_save(c);
    const int64_t gone = contract(2, "GONE");
    const int64_t b = basket("Pair", {spy});
    mapping::order_defaults od;
    od.name = "Limit day";
    od.id = store.order_default_save(od);

    const int64_t set = ops::set_add("Set", 0);
    mapping::mapping_row r;
    r.set_id = set;
    r.symbol = "US500";
    r.target_ref = spy;
    r.order_default_id = od.id;
    r.conv_fac = 0.5;
    ASSERT_NE(store.mapping_save(r), 0);
    ASSERT_NE(row_to(set, "PAIR", b, 1), 0);
    ASSERT_NE(row_to(set, "ZZ", gone), 0);
    ASSERT_NE(row_to(set, "ZZB", basket("Gone", {spy}), 1), 0);
    // The operations refuse to delete a basket that a row still uses, so the dangling references
    // are made by SQL. The legs have to go before their basket, because the subquery finds them
    // through the basket's name. Deletes return no rows, hence the size of 0.
    ASSERT_EQ(vlx_test::raw_sql(mapping_path,
                                "DELETE FROM contract WHERE symbol='GONE';"
                                "DELETE FROM basket_leg WHERE basket_id IN (SELECT id FROM basket WHERE "
                                "name='Gone'); DELETE FROM basket WHERE name='Gone'")
                  .size(),
              0u);

    const auto rows = ops::rows(set);
    // All four rows are still listed, the two with missing targets included. Dropping them would
    // hide mappings that copy nothing.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].symbol, "PAIR");
    EXPECT_TRUE(rows[0].is_basket);
    EXPECT_EQ(rows[0].target, "Pair");
    EXPECT_EQ(rows[0].t_conid, 0);  // a basket row shows no contract
    EXPECT_EQ(rows[1].symbol, "US500");
    EXPECT_EQ(rows[1].target, "SPY STK @SMART USD");
    // The contract columns are filled separately from the description: the local symbol SPY1, the
    // plain symbol as underlying, and the exchange with the primary exchange in brackets.
    EXPECT_EQ(rows[1].t_local, "SPY1");
    EXPECT_EQ(rows[1].t_underlying, "SPY");
    EXPECT_EQ(rows[1].t_exchange, "SMART (ARCA)");
    EXPECT_EQ(rows[1].t_conid, 756733);
    EXPECT_EQ(rows[1].conv_fac, 0.5);
    EXPECT_EQ(rows[1].order_default, "Limit day");
    EXPECT_TRUE(rows[1].source.empty());
    EXPECT_EQ(rows[2].target, "<contract missing>");
    EXPECT_TRUE(rows[2].t_type.empty());
    EXPECT_EQ(rows[3].target, "<basket missing>");

    // A contract-sourced set shows the source contract; a symbol set its target symbol.
    const int64_t ib = ops::set_add("IB to symbol", 2);
    mapping::mapping_row s;
    s.set_id = ib;
    s.source_ref = spy;
    // Target kind 2 means that the row names a symbol and not a contract or basket, so its
    // contract columns stay empty and t_conid is 0.
    s.target_kind = 2;
    s.target_symbol = "SPX500";
    ASSERT_NE(store.mapping_save(s), 0);
    const auto ib_rows = ops::rows(ib);
    ASSERT_EQ(ib_rows.size(), 1u);
    EXPECT_EQ(ib_rows[0].source, "SPY STK @SMART USD");
    // The local symbol is shown for the source contract, while the description in source uses the
    // plain one.
    EXPECT_EQ(ib_rows[0].s_symbol, "SPY1");
    EXPECT_EQ(ib_rows[0].s_conid, 756733);
    EXPECT_EQ(ib_rows[0].target, "SPX500");
    EXPECT_EQ(ib_rows[0].t_conid, 0);

    EXPECT_TRUE(ops::rows(9999).empty());
    // An unknown set reports direction 0, which is also the direction of a real type-0 set. A
    // caller that has to tell them apart needs another check.
    EXPECT_EQ(ops::set_direction_of(0), 0);
    EXPECT_EQ(ops::order_default_name(0), "");
    EXPECT_EQ(ops::order_default_name(od.id), "Limit day");
}

TEST(MappingOpsChecks, RowEditsAreCheckedSourceTargetFactorInThatOrder) {
    const std::string factor =
        "A factor of 0 would size every order to nothing.\nRemove the mapping instead to stop copying this symbol.";
    struct row_case {
        int type;
        ops::row_edit edit;
        std::string want;
    };
    // The first faulty field is reported and the rest is not looked at: the first case lacks
    // everything and names just the source contract. Values that do not belong to the type do not
    // help: in a type-0 set a target symbol is no substitute for the target, and in a type-1 set
    // contract ids are none for the symbol. Blanks and tabs count as empty. A negative factor
    // passes, only 0 is refused. Type 7 is checked like a set from symbol to symbol.
    const row_case cases[] = {
        {3, edit_of("", ""), "Choose the source contract."},
        {3, edit_of("", "", 4, 0), "Choose the target."},
        {3, edit_of("", "", 4, 5, 0), factor},
        {3, edit_of("", "", 4, 5, -1), ""},
        {0, edit_of("  \t ", "", 0, 5), "Enter the source symbol."},
        {0, edit_of("ES", "SPX", 4, 0), "Choose the target."},
        {0, edit_of("ES", "", 0, 5), ""},
        {1, edit_of("ES", " \t", 4, 5), "Enter the target symbol."},
        {1, edit_of("ES", "US500", 0, 0, 0), factor},
        {2, edit_of("", "US500", 4), ""},
        {7, edit_of("ES", "", 0, 5), "Enter the target symbol."},
    };
    for (const auto& c : cases) EXPECT_EQ(ops::row_invalid(c.type, c.edit), c.want) << c.type << " " << c.edit.symbol;
}

TEST(MappingOpsChecks, LegsAreCheckedForContractAndFactor) {
    const std::string factor = "A factor of 0 would size this leg to nothing.\nRemove the leg instead.";
    struct leg_case {
        ops::leg_view leg;
        std::string want;
    };
    // The contract comes first, as the leg with nothing set shows. A default size of 0 is refused
    // with the text for the factor, since either of them reduces the leg to nothing. Negative
    // values are accepted.
    const leg_case cases[] = {
        {leg_of(0, 0, 0), "Choose the contract."},
        {leg_of(5, 1, 0), factor},
        {leg_of(5, 0, 1), factor},
        {leg_of(5, -2, -1), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ops::leg_invalid(c.leg), c.want) << c.leg.contract_uid;
}

TEST_F(mapping_ops_fixture, ASingleSymbolBasketTradesOneContract) {
    const int64_t single = basket("Single", {}, 1);
    const int64_t ordinary = basket("Ordinary", {});
    // No contracts with the ids 5 and 6 exist. The check compares the ids within the list and does
    // not look the contracts up.
    const ops::leg_view on5 = leg_of(5), on6 = leg_of(6), zero = leg_of(5, 0);
    const std::string rule = "A single-symbol basket trades the same contract in every leg.";
    EXPECT_EQ(ops::legs_invalid(single, {on5, on5}), "");
    EXPECT_EQ(ops::legs_invalid(single, {on5, on6}), rule);
    // The rule compares the legs with each other, so a single leg on any contract is fine, and so
    // is an empty list.
    EXPECT_EQ(ops::legs_invalid(single, {on6}), "");
    EXPECT_EQ(ops::legs_invalid(single, {}), "");
    EXPECT_EQ(ops::legs_invalid(ordinary, {on5, on6}), "");
    // Both legs use contract 5, so the basket rule is met and the factor of the second leg is what
    // remains to be reported.
    EXPECT_EQ(ops::legs_invalid(single, {on5, zero}),
              "A factor of 0 would size this leg to nothing.\nRemove the leg instead.");
    // The kind of the basket decides whether the rule applies, so a basket that is gone cannot be
    // checked and is reported as such, even with a valid leg.
    EXPECT_EQ(ops::legs_invalid(9999, {on5}), "The basket no longer exists.");
}

TEST_F(mapping_ops_fixture, SavingRowsKeepsWhatTheSetsTypeMapsToAndStaysInItsSet) {
    const int64_t es = contract(1, "ES", "FUT");
    const int64_t b = basket("Pair", {es});
    const int64_t symbols = ops::set_add("Symbols", 1);
    const int64_t contracts = ops::set_add("Contracts", 0);

    // The edit is filled for every type at once: a target symbol, a source contract and a basket.
    // The type of the set decides which of them are stored.
    ops::row_edit edit = edit_of("US500", "SPX", es, b, 2);
    edit.is_basket = true;
    edit.invert = true;
    const answer to_symbol = ops::row_save(symbols, 0, edit, false);
    ASSERT_EQ(to_symbol.code, answer::done);
    auto stored = store.mappings(symbols).at(0);
    EXPECT_EQ(stored.id, to_symbol.id);
    // For a symbol set the symbol is kept and both references are reset to 0. A leftover reference
    // would tie the row to a contract that the page does not show for this type.
    EXPECT_EQ(stored.target_kind, 2);
    EXPECT_EQ(stored.target_symbol, "SPX");
    EXPECT_EQ(stored.target_ref, 0);
    EXPECT_EQ(stored.source_ref, 0);
    EXPECT_EQ(stored.conv_fac, 2);
    EXPECT_TRUE(stored.invert);

    ASSERT_EQ(ops::row_save(contracts, 0, edit, false).code, answer::done);
    stored = store.mappings(contracts).at(0);
    // The same edit in a set of type 0 gives the reverse: the basket is stored as kind 1 and the
    // target symbol is dropped.
    EXPECT_EQ(stored.target_kind, 1);
    EXPECT_EQ(stored.target_ref, b);
    EXPECT_EQ(stored.target_symbol, "");

    // The same symbol twice in one set, and a row id of another set, fail.
    expect_answer(ops::row_save(contracts, 0, edit, false), answer::failed, "Symbol mapping", row_save_text);
    // The new symbol rules out the duplicate as the reason for the next failure. What is left is
    // the row id, which belongs to the other set, and the row there has to keep its symbol.
    edit.symbol = "NAS100";
    expect_answer(ops::row_save(contracts, to_symbol.id, edit, true), answer::failed, "Symbol mapping", row_save_text);
    EXPECT_EQ(store.mappings(symbols).at(0).symbol, "US500");

    const answer removed = ops::row_delete(to_symbol.id, false);
    EXPECT_EQ(removed.code, answer::done);
    EXPECT_EQ(removed.id, to_symbol.id);
    EXPECT_TRUE(ops::rows(symbols).empty());
}

// The page's dialog of a contract-sourced set has no symbol field: it sends an empty one for a new row and the
// row's stored one for an edit. The row must still be found by the source contract's conid.
TEST_F(mapping_ops_fixture, AContractSourcedRowIsFoundByItsSourceContract) {
    const int64_t es = contract(555, "ES", "FUT"), mes = contract(777, "MES", "FUT");
    const int64_t nq = contract(556, "NQ", "FUT"), mnq = contract(778, "MNQ", "FUT");
    const int64_t ym = contract(557, "YM", "FUT");
    const int64_t set = ops::set_add("Ident", 3);
    // Asked before the row exists: the answer "not found" is cached and must not outlive the save.
    ASSERT_FALSE(store.resolve_conid(set, 555).found);

    // The symbol is left empty, as the page sends it. The save has to make the row findable by
    // conid 555 and also discard the cached "not found" from the line above.
    const answer first = ops::row_save(set, 0, edit_of("", "", es, mes, 10), false);
    ASSERT_EQ(first.code, answer::done) << first.message;
    const mapping::resolved r = store.resolve_conid(set, 555);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.mapping_id, first.id);
    EXPECT_EQ(r.conv_fac, 10);
    ASSERT_EQ(r.legs.size(), 1u);
    EXPECT_EQ(r.legs[0].contract.conid, 777);

    // A second row with an empty symbol in the same set. Stored as sent, the two would clash,
    // because a symbol may appear only once per set.
    const answer second = ops::row_save(set, 0, edit_of("", "", nq, mnq, 2), false);
    ASSERT_EQ(second.code, answer::done) << second.message;
    ASSERT_TRUE(store.resolve_conid(set, 556).found);
    EXPECT_EQ(store.resolve_conid(set, 556).legs.at(0).contract.conid, 778);

    // An edit that moves the row to another source contract carries the old symbol along; the row follows its
    // new source, and the old source is free for a row of its own.
    const answer moved = ops::row_save(set, first.id, edit_of("ES", "", ym, mes, 10), false);
    ASSERT_EQ(moved.code, answer::done) << moved.message;
    EXPECT_EQ(store.resolve_conid(set, 557).mapping_id, first.id);
    EXPECT_FALSE(store.resolve_conid(set, 555).found);
    const int64_t spy = contract(600, "SPY");
    // The old source contract gets a new row with another target, and conid 555 now leads to 600
    // instead of the 777 it had at first.
    ASSERT_EQ(ops::row_save(set, 0, edit_of("", "", es, spy, 1), false).code, answer::done);
    EXPECT_EQ(store.resolve_conid(set, 555).legs.at(0).contract.conid, 600);
    // The stored symbols are those of the source contracts, not what the edits carried. The inner
    // query sorts, because group_concat takes the rows in the order in which it receives them.
    EXPECT_EQ(raw("SELECT group_concat(symbol,',') FROM (SELECT symbol FROM mapping WHERE set_id=" +
                  std::to_string(set) + " ORDER BY symbol)"),
              "ES,NQ,YM");
}

TEST_F(mapping_ops_fixture, BasketsAreSavedRenamedAndDeletedOnlyWhenUnused) {
    const int64_t es = contract(1, "ES", "FUT");
    const int64_t nq = contract(2, "NQ", "FUT");
    // Kind 7 does not exist and is stored as 0, an ordinary basket, rather than being refused.
    const answer made = ops::basket_save(0, "Pair", 7);
    ASSERT_EQ(made.code, answer::done);
    const int64_t b = made.id;
    EXPECT_EQ(ops::baskets().at(0).kind, 0);
    expect_answer(ops::basket_save(0, "Pair", 0), answer::failed, "New basket",
                  "The basket could not be created - the name is probably already in use.");

    // The legs are not in the order of their contracts, and one contract appears twice. Both have
    // to survive: the position in the list becomes the sequence number 0, 1, 2, and an ordinary
    // basket may repeat a contract.
    std::vector<ops::leg_view> legs = {leg_of(nq, 2), leg_of(es, 1, 3), leg_of(nq)};
    legs[0].action_is_buy = false;
    const answer saved = ops::basket_legs_save(b, legs);
    EXPECT_EQ(saved.code, answer::done);
    EXPECT_EQ(saved.id, b);
    EXPECT_EQ(raw("SELECT group_concat(seq||':'||contract_uid, ',') FROM (SELECT * FROM basket_leg ORDER BY seq)"),
              "0:" + std::to_string(nq) + ",1:" + std::to_string(es) + ",2:" + std::to_string(nq));
    const auto listed = ops::basket_legs(b);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].contract, "NQ FUT @SMART USD");
    EXPECT_FALSE(listed[0].action_is_buy);
    EXPECT_EQ(listed[0].conv_fac, 2);
    EXPECT_EQ(listed[1].default_size, 3);

    // A rename with a new kind keeps the legs and the comment.
    ASSERT_TRUE(vlx_test::raw_sql(mapping_path, "UPDATE basket SET comment='note'").empty());
    EXPECT_EQ(ops::basket_save(b, "Renamed", 1).code, answer::done);
    auto view = ops::baskets().at(0);
    EXPECT_EQ(view.name, "Renamed");
    EXPECT_EQ(view.kind, 1);
    EXPECT_EQ(view.legs, 3);
    EXPECT_EQ(raw("SELECT comment FROM basket"), "note");

    // In use by one row of some set: refused; once that row is gone it goes.
    ops::set_add("Other", 1);
    const int64_t set = ops::set_add("Set", 0);
    const int64_t row = row_to(set, "PAIR", b, 1);
    EXPECT_TRUE(ops::baskets().at(0).in_use);
    expect_answer(ops::basket_delete(b), answer::refused, "Delete basket",
                  "This basket is still used by a symbol mapping.\n\nRemove that mapping first - a mapping pointing at "
                  "a basket that no longer exists copies nothing, and looks exactly like a mapping that has nothing to "
                  "do.");
    ASSERT_EQ(ops::row_delete(row, false).code, answer::done);
    EXPECT_FALSE(ops::baskets().at(0).in_use);
    EXPECT_EQ(ops::basket_delete(b).code, answer::done);
    EXPECT_TRUE(ops::baskets().empty());

    EXPECT_TRUE(ops::basket_legs(b).empty());
    // The legs are valid in themselves. The basket is what is missing, and the answer says so
    // instead of creating legs that belong to nothing.
    expect_answer(ops::basket_legs_save(b, legs), answer::failed, "Baskets", "The basket no longer exists.");
    // An empty list is a valid state for a basket, and the answer still carries the basket's id.
    const answer emptied = ops::basket_legs_save(ops::basket_save(0, "Empty", 0).id, {});
    EXPECT_EQ(emptied.code, answer::done);
    EXPECT_TRUE(ops::basket_legs(emptied.id).empty());
}

TEST_F(mapping_ops_fixture, OrderDefaultsNeedANameAndBuiltInOnesStay) {
    mapping::order_defaults od;
    // A name of blanks and tabs counts as none, like the symbols in a row edit.
    od.name = " \t ";
    expect_answer(ops::order_default_save(od), answer::failed, "Order default",
                  "Give it a name - it is what you pick in a mapping.");
    od.name = "Limit";
    od.order_type = "LMT";
    const answer saved = ops::order_default_save(od);
    ASSERT_EQ(saved.code, answer::done);
    mapping::order_defaults back;
    ASSERT_TRUE(ops::order_default_load(saved.id, back));
    EXPECT_EQ(back.order_type, "LMT");
    // A failed load may not touch the caller's record, so a form that is already filled in keeps
    // its values.
    mapping::order_defaults untouched;
    untouched.name = "as it was";
    EXPECT_FALSE(ops::order_default_load(0, untouched));
    EXPECT_FALSE(ops::order_default_load(9999, untouched));
    EXPECT_EQ(untouched.name, "as it was");

    const auto list = ops::order_defaults();
    // The store comes with built-in defaults, and the first entry is one of them. Both conditions
    // are asserted because the lines below use front() and depend on the flag.
    ASSERT_FALSE(list.empty());
    ASSERT_TRUE(list.front().builtin);
    expect_answer(ops::order_default_delete(list.front().id), answer::refused, "Delete order default",
                  "A built-in default cannot be deleted.\n\nIt is what applies when a mapping names no default at "
                  "all - without it, an order for that security type would have nothing to fall back to. Edit it, or "
                  "derive a copy.");
    // A built-in one may be edited.
    auto builtin = list.front();
    builtin.tif = "GTC";
    EXPECT_EQ(ops::order_default_save(builtin).code, answer::done);

    // A default that a row names may be deleted: the row goes back to no default, so it never takes on the
    // settings of a later default that gets the same id.
    const int64_t set = ops::set_add("Set", 1);
    ops::row_edit edit = edit_of("A", "B");
    edit.order_default = saved.id;
    ASSERT_EQ(ops::row_save(set, 0, edit, false).code, answer::done);
    const answer deleted = ops::order_default_delete(saved.id);
    EXPECT_EQ(deleted.code, answer::done);
    EXPECT_EQ(deleted.id, saved.id);
    // The row itself survives with its reference set back to 0. Keeping the old id would leave it
    // pointing at whatever default receives that id next.
    EXPECT_EQ(ops::rows(set).at(0).order_default_id, 0);
    EXPECT_EQ(ops::rows(set).at(0).order_default, "");
}

TEST_F(mapping_ops_fixture, AFailingStoreAnswersFailedWithTheOperationsTexts) {
    const int64_t set = ops::set_add("Set", 1);
    const int64_t b = ops::basket_save(0, "Pair", 0).id;
    // The name is taken before the triggers exist, because the rename has to fail on the duplicate
    // name and not on the trigger for updates.
    ops::set_add("Taken", 1);
    expect_answer(ops::set_rename(set, "Taken"), answer::failed, "Rename mapping set",
                  "The set could not be renamed - the name is probably in use.");

    // A trigger that aborts every change of a set or row.
    ASSERT_TRUE(vlx_test::raw_sql(mapping_path,
                                  "CREATE TRIGGER no_set BEFORE DELETE ON mapping_set BEGIN SELECT RAISE(ABORT,'no'); "
                                  "END; CREATE TRIGGER no_row BEFORE INSERT ON mapping BEGIN SELECT "
                                  "RAISE(ABORT,'no'); END; CREATE TRIGGER no_upd BEFORE UPDATE ON mapping_set BEGIN "
                                  "SELECT RAISE(ABORT,'no'); END; CREATE TRIGGER no_leg BEFORE INSERT ON basket_leg "
                                  "BEGIN SELECT RAISE(ABORT,'no'); END;")
                    .empty());
    expect_answer(ops::set_delete(set), answer::failed, "Delete mapping set", "The set could not be deleted.");
    expect_answer(ops::set_use_as_default(set), answer::failed, "Use as default",
                  "The set could not be made the default.");
    expect_answer(ops::row_save(set, 0, edit_of("A", "B"), false), answer::failed, "Symbol mapping", row_save_text);
    expect_answer(ops::basket_legs_save(b, {leg_of(1)}), answer::failed, "Baskets", "The legs could not be saved.");

    // A closed store: everything fails or is empty, nothing throws.
    store.close();
    expect_answer(ops::set_update_from_template(set), answer::failed, "Update from template",
                  "The set could not be updated.");
    expect_answer(ops::row_delete(1, true), answer::failed, "Remove mappings", "The mapping could not be removed.");
    // With a closed store it cannot be seen whether the basket exists or is used. The answer is
    // failed, not refused.
    expect_answer(ops::basket_delete(b), answer::failed, "Delete basket", "The basket could not be deleted.");
    mapping::order_defaults named;
    named.name = "X";
    expect_answer(ops::order_default_save(named), answer::failed, "Order default",
                  "The order default could not be saved.");
    expect_answer(ops::order_default_delete(5), answer::failed, "Delete order default",
                  "The order default could not be deleted.");
    expect_answer(ops::basket_save(0, "Y", 0), answer::failed, "New basket",
                  "The basket could not be created - the name is probably already in use.");
    EXPECT_EQ(ops::set_add("Z", 0), 0);
    EXPECT_EQ(ops::set_copy(set, "Z"), 0);
    EXPECT_TRUE(ops::sets().empty());
    EXPECT_TRUE(ops::rows(set).empty());
    EXPECT_TRUE(ops::targets().empty());
    EXPECT_TRUE(ops::baskets().empty());
    EXPECT_TRUE(ops::order_defaults().empty());
    EXPECT_EQ(ops::contract_desc(1), "<contract missing>");
}

TEST_F(mapping_ops_fixture, TwoRequestsAtOnceEachGetTheirOwnAnswer) {
    const int64_t set = ops::set_add("Shared", 1);
    // Two connectors make change_gate ask each time, while adding a row never asks. Every thread
    // thus expects two different answers in turn.
    give_connectors(set, 2);
    std::vector<std::thread> workers;
    // The workers count their mismatches here instead of asserting, and the counter is atomic
    // because all four may raise it at once.
    std::atomic<int> wrong{0};
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                // Worker and round make each symbol unique, from S0_0 to S3_19, so a failed save
                // cannot be a duplicate.
                const std::string symbol = "S" + std::to_string(w) + "_" + std::to_string(i);
                const answer a = ops::row_save(set, 0, edit_of(symbol, symbol), false);
                // If the answers were kept in shared state, one thread's question could turn up as
                // the result of another thread's save. Since each answer is returned by value,
                // both codes have to fit in every round.
                if (a.code != answer::done || ops::change_gate(set, false).code != answer::question) ++wrong;
            }
        });
    for (auto& t : workers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Four workers with 20 rows each make 80. A smaller number would mean that a save answered
    // done but its row was lost.
    EXPECT_EQ(ops::rows(set).size(), 80u);
}

}  // namespace
