// The connector and target forms of the setup page over the real registry, global state, config.zorbdb, config.json
// and mappings.db in a temporary folder; the reconnect and the master-account gate against a simulated TWS.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/mapping/mapping_db.h"
#include "src/session/route_actions.h"
#include "src/session/setup_route_form.h"
#include "src/session/setup_target_form.h"
#include "src/session/target_actions.h"
#include "tests/src/ib/facade_fixture.h"
#include "tests/src/session/setup_fixture.h"

namespace {

namespace setup = core::setup;

// These tests fill the setup page's connector and target forms, save them, and then compare the
// returned message, the live global state and the rows in the configuration database. The
// setup_forms fixture adds the mapping database to the base fixture's temporary folder; its tests
// run without an IB facade. A nested guard takes the configuration database away to provoke failed
// saves. The second fixture, setup_target_gate, logs in to a simulated TWS first and then wires
// that facade into the session, so that saving a form has visible effects on connections and on
// permission to place orders.
struct setup_forms : vlx_test::setup_fixture {
    void SetUp() override {
        setup_fixture::SetUp();
        // The path uses the base fixture's folder, so the base SetUp has to come first. On failure
        // the database's own last error is printed.
        ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string())) << mapping::db().last_error();
    }
    void TearDown() override {
        // Closed before the base fixture tears down, the reverse of the order in SetUp.
        mapping::db().close();
        setup_fixture::TearDown();
    }
    // Reads the rows from the database itself and not from the global state, so a test can tell
    // what was stored from what only changed in memory. It dereferences doc->db and therefore must
    // not be called while an unwritable object lives.
    std::vector<zorbex_route> stored_routes() {
        std::vector<zorbex_route> rows;
        config->doc->db->load_routes(rows);
        return rows;
    }
    // The configuration database cannot be written while this lives.
    struct unwritable {
        std::shared_ptr<vlx_test::memory_doc> doc;
        // Holds a reference to the database while the document's own pointer is empty, so that the
        // same object can be put back.
        std::shared_ptr<zorbex_config_database> kept;
        // Members are initialised in declaration order: kept reads doc->db through the doc member
        // set just before it, and only then is the document's pointer cleared. Swapping the two
        // declarations would read an empty doc.
        explicit unwritable(std::shared_ptr<vlx_test::memory_doc> d) : doc(std::move(d)), kept(doc->db) { doc->db.reset(); }
        // Restoring in the destructor also covers a test body that returns early from a failed
        // ASSERT.
        ~unwritable() { doc->db = kept; }
    };
};

// Looks at a pair that has no connector yet: which direction the pair gives, and which defaults
// the form takes from it.
TEST_F(setup_forms, APairWithoutConnectorAndTheMappingDirection) {
    const auto ib = ibkr("Login", "127.0.0.1", 7496, "U1");
    const auto terminal = mt("Term", "Broker", "1001", 5);
    ASSERT_TRUE(ib && terminal);
    add_target(target(1, zorbex_target::mt_target, "5001", "", 0));
    add_target(target(2, zorbex_target::ib_login, "U2", "127.0.0.1", 7497));
    add_target(target(3, zorbex_target::client_group, "", "", 0));
    const long long ib_id = ib->mtinstance_hash_signed();
    const long long mt_id = terminal->mtinstance_hash_signed();
    // The direction follows from both ends: an IB source gives 2 towards a MetaTrader target and 3
    // towards another IB login, while a MetaTrader source gives 1 towards a MetaTrader target. An
    // unknown target gives 0, but an unknown source still gets 1 for target 1.
    EXPECT_EQ(setup::route_direction(ib_id, 1), 2);
    EXPECT_EQ(setup::route_direction(ib_id, 2), 3);
    EXPECT_EQ(setup::route_direction(mt_id, 1), 1);
    EXPECT_EQ(setup::route_direction(mt_id, 99), 0);
    EXPECT_EQ(setup::route_direction(12345, 1), 1) << "an unknown source";

    // FX is made for direction 1 and Futures for 0. Only FX may therefore turn up as the default
    // and among the choices for direction 1 below.
    const int64_t fx = mapping::db().set_create("FX", "", 1);
    const int64_t other = mapping::db().set_create("Futures", "", 0);
    ASSERT_GT(fx, 0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(mapping::db().set_default_for(fx, 1));
    // Since no connector exists, the form is built from defaults: switched off, size 1.0, both
    // tri-state options at -1, and the default mapping set of direction 1, which is FX.
    const auto f = setup::route_form_of(mt_id, 1, "Term", "MT5 5001");
    EXPECT_FALSE(f.exists);
    EXPECT_FALSE(f.enabled);
    EXPECT_EQ(f.multiplier, 1.0);
    EXPECT_EQ(f.ignore_sltp, -1);
    EXPECT_EQ(f.positions_only, -1);
    EXPECT_EQ(f.direction, 1);
    EXPECT_EQ(f.mapping_set_id, fx);
    EXPECT_EQ(f.source_name, "Term");
    EXPECT_FALSE(f.group);
    EXPECT_TRUE(setup::route_form_of(mt_id, 3, "", "").group);

    // The list starts with an entry of id 0 for no table, followed by the sets of the asked
    // direction. Futures is left out, hence two entries and not three.
    const auto choices = setup::mapping_choices(1);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].id, 0);
    EXPECT_EQ(choices[0].name, "<no mapping table>");
    EXPECT_EQ(choices[1].id, fx);
}

TEST_F(setup_forms, TheCheckAndTheNormalisationsOfASave) {
    add_target(target(4, zorbex_target::ib_login, "U4", "", 0));
    setup::route_form f;
    // No source 77 is registered. Saving the form does not depend on that, unlike toggle_group,
    // which refuses an unknown source.
    f.source = 77;
    f.target = 4;
    // Infinity is greater than 0 and NaN compares false with everything, so a bare test for "not
    // above 0" written as <= 0 would let both pass. They are listed to pin the refusal.
    for (double bad : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        f.multiplier = bad;
        EXPECT_EQ(setup::route_form_problem(f),
                  "The multiplier must be greater than 0.\n\n1.0 copies the size of the source order unchanged.")
            << bad;
    }
    // Saving without asking route_form_problem first is still refused for infinity, and nothing
    // reaches the database.
    f.multiplier = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(setup::save_route_form(f).empty()) << "the store's own last check";
    EXPECT_TRUE(stored_routes().empty());

    struct save_case {
        const char* what;
        int alloc_type;
        const char* method;
        double pct;
        const char* want_method;
        double want_pct;
    };
    // A group without a method falls back to NetLiq, and the percentage survives only with
    // PctChange: 25 becomes 0 in the first case and stays 25 in the second. An account allocation
    // clears both method and percentage.
    const save_case cases[] = {
        {"group, no method", 1, "", 25, "NetLiq", 0},
        {"group, PctChange", 1, "PctChange", 25, "PctChange", 25},
        {"account", 0, "PctChange", 25, "", 0},
    };
    // Every round saves the same pair 77 and 4, so the first creates the connector and the later
    // ones overwrite it. That is why a single stored row is expected after the loop.
    for (const auto& c : cases) {
        f.multiplier = -1;  // not above 0: stored as 1.0
        f.alloc_type = c.alloc_type;
        f.alloc_name = "G";
        f.alloc_method = c.method;
        f.alloc_pct = c.pct;
        // Out-of-range options are brought into range and not refused: 5 becomes 1, -7 becomes -1,
        // and list mode 3 falls back to 0. Both symbol lists are kept even though mode 0 selects
        // neither.
        f.ignore_sltp = 5;
        f.positions_only = -7;
        f.list_mode = 3;
        f.whitelist = "EURUSD";
        f.blacklist = "XAUUSD";
        ASSERT_EQ(setup::save_route_form(f), "") << c.what;
        const auto r = state->route(77, 4);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->alloc_method.str(), c.want_method) << c.what;
        EXPECT_EQ(r->alloc_pct, c.want_pct) << c.what;
        EXPECT_EQ(r->multiplier, 1.0);
        EXPECT_EQ(r->ignore_sltp, 1);
        EXPECT_EQ(r->positions_only, -1);
        EXPECT_EQ(r->list_mode, 0);
        EXPECT_EQ(r->symbol_list.str(), "EURUSD");
        EXPECT_EQ(r->symbol_blacklist.str(), "XAUUSD");
    }
    ASSERT_EQ(stored_routes().size(), 1u);
    {
        // The guard has its own block because stored_routes needs the database again right after
        // it.
        unwritable off(config->doc);
        f.multiplier = 3;
        EXPECT_EQ(setup::save_route_form(f), "The connector could not be saved - see the log.");
    }
    // The refused save carried a multiplier of 3; the stored row still has the 1.0 of the last
    // good save.
    EXPECT_EQ(stored_routes()[0].multiplier, 1.0);
}

TEST_F(setup_forms, AGroupCellSwitchesTheSourceUnlessItIsAReceivedSignal) {
    const auto received = remote("Feed", "Sender");
    const auto own = api("Own", "");
    ASSERT_TRUE(received && own);
    add_target(target(3, zorbex_target::client_group, "", "", 0));
    add_target(target(4, zorbex_target::ib_login, "U4", "", 0));
    std::string text;
    // toggle_group answers 2 when it refuses or fails, with the reason in text, 1 when it has
    // switched the connector, and 0 when the target is no group and the cell is an ordinary one.
    EXPECT_EQ(setup::toggle_group(received->mtinstance_hash_signed(), 3, text), 2);
    EXPECT_NE(text.find("A received signal is never sent on"), std::string::npos);
    EXPECT_FALSE(state->route(received->mtinstance_hash_signed(), 3));
    // The connector dialog refuses it too, before the store and in the store's own last check; switched off it is
    // no connector that sends, and a received signal may still go to an ordinary target.
    setup::route_form f = setup::route_form_of(received->mtinstance_hash_signed(), 3, "", "");
    f.enabled = true;
    // text still holds the message from toggle_group, so these comparisons demand the same wording
    // from the check and from the save.
    EXPECT_EQ(setup::route_form_problem(f), text);
    EXPECT_EQ(setup::save_route_form(f), text);
    EXPECT_FALSE(state->route(received->mtinstance_hash_signed(), 3));
    f.enabled = false;
    EXPECT_EQ(setup::route_form_problem(f), "");
    f = setup::route_form_of(received->mtinstance_hash_signed(), 4, "", "");
    f.enabled = true;
    EXPECT_EQ(setup::route_form_problem(f), "");
    // Emptied so that the next message can only come from the next call.
    text.clear();
    EXPECT_EQ(setup::toggle_group(424242, 3, text), 2) << "a source that is gone";
    EXPECT_EQ(text, "There is no such source.");
    EXPECT_FALSE(state->route(424242, 3));
    text.clear();
    EXPECT_EQ(setup::toggle_group(own->mtinstance_hash_signed(), 4, text), 0) << "no group: an ordinary cell";
    const long long id = own->mtinstance_hash_signed();
    // The first click creates the connector switched on. The second switches it off but keeps the
    // row, so its settings are not lost.
    EXPECT_EQ(setup::toggle_group(id, 3, text), 1);
    ASSERT_TRUE(state->route(id, 3));
    EXPECT_TRUE(state->route(id, 3)->enabled);
    EXPECT_EQ(setup::toggle_group(id, 3, text), 1);
    EXPECT_FALSE(state->route(id, 3)->enabled);
    {
        unwritable off(config->doc);
        EXPECT_EQ(setup::toggle_group(id, 3, text), 2);
        EXPECT_EQ(text, "The connector could not be saved - see the log.");
    }
    // Index 0 is enough because this is the only connector that was ever stored here; the attempts
    // for the received signal and the unknown source left none. It is still off, as before the
    // failed toggle.
    EXPECT_FALSE(stored_routes()[0].enabled);
    bool on = false, trail = false;
    // A value set beforehand, to show that the seed leaves its arguments alone when it returns 0.
    double pct = 10.0;
    EXPECT_EQ(setup::ap_all_seed(on, pct, trail), 0) << "no facade";
    EXPECT_EQ(pct, 10.0);
}

// Walks an IB login target through refusal, creation and editing, correcting one field at a time
// so that each save meets the next check.
TEST_F(setup_forms, TargetFormChecksInTheirOrder) {
    const auto fresh = setup::target_form_new();
    EXPECT_EQ(fresh.host, "127.0.0.1");
    EXPECT_EQ(fresh.port, 7497);
    EXPECT_FALSE(fresh.active);
    EXPECT_EQ(fresh.ap_pct, 10.0);
    EXPECT_EQ(fresh.flatten_on_flat, -1);
    EXPECT_FALSE(fresh.offer_metatrader);

    auto f = fresh;
    // The host is emptied together with the missing master account; the master account is what
    // gets reported.
    f.host = "";
    auto r = setup::save_target_form(f, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.title, "Master account missing");
    EXPECT_FALSE(r.store_failed);

    f.master = " U7\t";
    f.host = " 10.0.0.2 ";
    f.ap_enabled = true;
    // With protection on, both ends of the range are excluded: 0 and 100 are refused, as is NaN.
    for (double pct : {0.0, 100.0, std::nan("")}) {
        f.ap_pct = pct;
        EXPECT_EQ(setup::save_target_form(f, true).title, "Invalid account protection") << pct;
    }
    f.ap_enabled = false;
    f.ap_pct = std::nan("");
    EXPECT_EQ(setup::save_target_form(f, true).title, "Invalid account protection") << "NaN cannot be stored";
    // With protection off the range is not enforced, so the 100 refused above is accepted here.
    // Only NaN is refused in both states.
    f.ap_pct = 100;
    r = setup::save_target_form(f, true);
    ASSERT_TRUE(r.ok) << r.title << ": " << r.text;
    const auto t = state->target(r.id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->master_account.str(), "U7");
    EXPECT_EQ(t->label.str(), "U7");
    EXPECT_EQ(t->host.str(), "10.0.0.2");
    EXPECT_EQ(t->kind, zorbex_target::ib_login);

    setup::target_form edit;
    ASSERT_TRUE(setup::target_form_of(r.id, edit));
    // The failed lookup must leave edit as the previous line filled it, because the saves below
    // still go to the target created above.
    EXPECT_FALSE(setup::target_form_of(999, edit));
    edit.kind = 1;  // a target's kind never changes
    edit.port = 4002;
    // The changed kind does not fail the save. It is ignored while the port, changed in the same
    // form, is stored.
    ASSERT_TRUE(setup::save_target_form(edit, true).ok);
    EXPECT_EQ(state->target(r.id)->kind, zorbex_target::ib_login);
    EXPECT_EQ(state->target(r.id)->port, 4002);
    edit.id = 999;
    EXPECT_EQ(setup::save_target_form(edit, true).text, "There is no such target.");
}

// Kind 1 is a MetaTrader target, identified by its token, and kind 2 a client group, identified by
// its name. Both are created, edited and refused here.
TEST_F(setup_forms, NewMetaTraderTargetsAndGroups) {
    auto f = setup::target_form_new();
    f.kind = 1;
    f.token = ident_token::make(5, "5001", "Broker").str();
    EXPECT_EQ(setup::save_target_form(f, true).title, "Add target") << "not offered";
    // MetaTrader targets are accepted only once this setting is on; the same form was refused just
    // before.
    handler->local()->set_bool("/Targets/offer_metatrader", true, true);
    f.master = "ignored";
    auto r = setup::save_target_form(f, true);
    ASSERT_TRUE(r.ok) << r.title;
    EXPECT_EQ(state->target(r.id)->master_account.str(), "5001") << "the account of the token";
    EXPECT_EQ(state->target(r.id)->token.str(), f.token);

    auto disabled = state->target(r.id);
    disabled->enabled = false;
    // Builds the token of the target saved above once more, so this is an exact duplicate.
    f.token = ident_token::make(5, "5001", "Broker").str();
    EXPECT_EQ(setup::save_target_form(f, true).title, "Target exists") << "a disabled target's token counts";
    // Accounts are taken as reported: one that differs only in letter case is another account.
    f.token = ident_token::make(5, "acct7", "Broker").str();
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    f.token = ident_token::make(5, "ACCT7", "Broker").str();
    EXPECT_TRUE(setup::save_target_form(f, true).ok) << "another letter case is no duplicate";
    f.token = "garbage";
    EXPECT_EQ(setup::save_target_form(f, true).title, "Invalid token");
    // A well-formed token is not enough: an account already registered as a source is refused as a
    // target.
    const auto src = mt("Src", "Other", "6001", 5);
    ASSERT_TRUE(src);
    f.token = src->source_token().str();
    EXPECT_EQ(setup::save_target_form(f, true).title, "Account is a source");

    // An existing terminal keeps its token: another one is refused, not dropped; an empty or equal one saves.
    setup::target_form edit;
    ASSERT_TRUE(setup::target_form_of(r.id, edit));
    // Copied now because the loop overwrites edit.token, while each round compares the target with
    // the original.
    const std::string kept = edit.token;
    struct token_case {
        std::string token;
        bool ok;
    };
    // A different token is refused with the same message whether it is valid or garbage. An empty
    // or all-whitespace token means no change, and the target's own token is recognised with
    // blanks around it.
    const token_case edits[] = {
        {ident_token::make(5, "5999", "Broker").str(), false},
        {"garbage", false},
        {"", true},
        {" \t\r\n", true},
        {" " + kept + "\n", true},
    };
    for (const auto& c : edits) {
        edit.token = c.token;
        edit.symbols = "EURUSD";
        const auto saved = setup::save_target_form(edit, true);
        EXPECT_EQ(saved.ok, c.ok) << c.token;
        if (!c.ok) {
            EXPECT_EQ(saved.title, "Edit target") << c.token;
            EXPECT_NE(saved.text.find("Delete this target and add it anew"), std::string::npos) << saved.text;
            EXPECT_FALSE(saved.store_failed);
        }
        EXPECT_EQ(state->target(r.id)->token.str(), kept) << c.token;
    }
    EXPECT_EQ(state->target(r.id)->master_account.str(), "5001");
    EXPECT_EQ(state->target(r.id)->symbol_list.str(), "EURUSD") << "the accepted edits are stored";
    // A form without a master account keeps the token's: a target stored without one would be removed as
    // incomplete at the next start.
    for (const char* master : {"", " \t"}) {
        edit.token = "";
        edit.master = master;
        EXPECT_TRUE(setup::save_target_form(edit, true).ok) << master;
        EXPECT_EQ(state->target(r.id)->master_account.str(), "5001") << master;
    }
    // Loading replaces what is in memory by what was stored, so the checks after it prove that the
    // master account reached the database.
    state->load_targets();
    ASSERT_NE(state->target(r.id), nullptr) << "still there when the targets are loaded again";
    EXPECT_EQ(state->target(r.id)->master_account.str(), "5001");

    auto g = setup::target_form_new();
    g.kind = 2;
    g.group_name = "  ";
    EXPECT_EQ(setup::save_target_form(g, true).title, "Group name missing");
    g.group_name = " Premium ";
    r = setup::save_target_form(g, true);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.new_group);
    // A new group starts switched off, and its name is stored trimmed as the label.
    EXPECT_FALSE(state->target(r.id)->enabled.load());
    EXPECT_EQ(state->target(r.id)->label.str(), "Premium");
    // With the id of an existing group the form counts as an edit, which is refused. Setting the
    // id back to 0 further down makes it a new group again.
    g.id = r.id;
    EXPECT_EQ(setup::save_target_form(g, true).text, "A Client Mode group is edited in its own dialog.");

    EXPECT_EQ(setup::target_deactivate_question(r.id), "") << "no facade";
    // Without a master account the question names the target by its label, L40, followed by host
    // and port.
    add_target(target(40, zorbex_target::ib_login, "", "h", 7));
    EXPECT_EQ(setup::target_delete_question(40), "Delete target 'L40' (h:7)?");
    EXPECT_EQ(setup::target_delete_question(41), "");

    // Needs no block of its own because nothing reads the database afterwards. It is destroyed
    // when the test body ends, which is before TearDown runs.
    unwritable off(config->doc);
    g.id = 0;
    g.group_name = "Gold";
    r = setup::save_target_form(g, true);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.store_failed);
    EXPECT_EQ(r.text, "The target could not be saved - see the log.");
}

// The store's reconnect and the master-account gate against a simulated TWS.
struct setup_target_gate : vlx_test::facade_fixture {
    vlx_app app;
    simtws::SimTws tws{vlx_test::login("DU1")};
    // The session's pointers are dropped first. app.global_state does not own its object, so it
    // must not outlive the fixture's g.
    void TearDown() override {
        app.ib.reset();
        app.global_state.reset();
        app.config.reset();
        facade_fixture::TearDown();
    }
    // Makes the fixture's objects visible to the setup operations. It copies the facade pointer as
    // it stands, and both tests call it after log_in.
    void wire() {
        // The empty deleter leaves ownership with g; a normal one would delete the same object
        // twice.
        app.global_state = std::shared_ptr<zorb_globals>(g.get(), [](zorb_globals*) {});
        app.ib = ib;
        app.config = handler;
    }
};

TEST_F(setup_target_gate, AnEndpointChangeReconnectsAndANewMasterIsVerifiedBeforeItTrades) {
    // A fatal assertion inside a helper only leaves that helper; this wrapper also stops the test.
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    setup::target_form f;
    ASSERT_TRUE(setup::target_form_of(1, f));
    EXPECT_EQ(f.master, "DU1");
    EXPECT_GT(f.nlv, 0);
    EXPECT_EQ(f.managed_accounts, "DU1") << "what the login reports";
    // The baseline for telling a reconnect from none: each new session raises this count.
    const int sessions = tws.started_sessions();
    f.symbols = "EURUSD";
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    // That nothing happens cannot be waited for as an event, so the test allows a fixed time in
    // which an unwanted reconnect would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tws.started_sessions(), sessions) << "a symbol list is no endpoint";

    EXPECT_NE(setup::target_delete_question(1).find("WARNING: this target is CONNECTED"), std::string::npos);
    f.master = "DU9";  // a login the simulated TWS does not manage
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    ASSERT_TRUE(drive([&] { return tws.started_sessions() > sessions; }, std::chrono::seconds(20), false));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The condition is never true, so drive runs for its full 500 ms. This gives a wrong
    // verification time to appear before the two checks.
    drive([] { return false; }, std::chrono::milliseconds(500), false);
    EXPECT_FALSE(ib->target_verified(1));
    EXPECT_FALSE(ib->can_place_orders(1));

    f.master = "DU1";
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    // With the managed account back, the target is verified again and may trade; the wait covers
    // the reconnect in between.
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1); }));
    EXPECT_TRUE(ib->target_verified(1));
}

// A target moved to another TWS is connected there, and the one it left is let go; a target created under the id
// of a deleted one is connected at its own endpoint, not at the deleted one's.
TEST_F(setup_target_gate, AMovedOrReCreatedTargetDialsItsOwnEndpoint) {
    // Both simulated servers manage the same login, so the account cannot tell them apart and only
    // the port decides where the target ends up.
    simtws::SimTws second{vlx_test::login("DU1")};
    std::string error;
    ASSERT_TRUE(second.start(error)) << error;
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    setup::target_form f;
    ASSERT_TRUE(setup::target_form_of(1, f));
    f.port = second.port();
    ASSERT_TRUE(setup::save_target_form(f, true).ok);
    // Exactly one session is demanded, so repeated dialling of the new endpoint would fail too.
    EXPECT_TRUE(drive([&] { return second.started_sessions() == 1 && ib->can_place_orders(1); }))
        << "the new endpoint was not dialled";
    EXPECT_TRUE(drive([&] { return tws.connected_clients() == 0; })) << "the old endpoint is still connected";

    // Taken after the move, so any growth comes from the target created next.
    const int first_sessions = tws.started_sessions();
    ASSERT_EQ(core::actions::delete_target(1), 0);
    setup::target_form again;
    again.master = "DU1";
    // Points back at the first server while the deleted target last pointed at the second. A
    // leftover endpoint would therefore show as a connection to the wrong one.
    again.port = tws.port();
    again.active = true;
    const auto made = setup::save_target_form(again, true);
    ASSERT_TRUE(made.ok) << made.text;
    // The reused id is the precondition of the case: with another id, nothing remembered under the
    // old one could interfere.
    ASSERT_EQ(made.id, 1);
    EXPECT_TRUE(drive([&] { return tws.started_sessions() > first_sessions && ib->can_place_orders(1); }));
    EXPECT_TRUE(drive([&] { return second.connected_clients() == 0; }));
}

}  // namespace
