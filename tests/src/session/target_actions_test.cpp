// The target, connector, protection, close and cancel operations against a real IB target facade whose targets log
// in to simulated TWS servers, over a real config.zorbdb in a temporary folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/contracts/target_snapshot.h"
#include "src/routing/install.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/mt_targets/mt_target.h"
#include "src/routing/records/excluded.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/executor.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/app.h"
#include "src/session/contract_actions.h"
#include "src/session/position_actions.h"
#include "src/session/protection_actions.h"
#include "src/session/route_actions.h"
#include "src/session/setup_target_form.h"
#include "src/session/signal_feed_actions.h"
#include "src/session/target_actions.h"
#include "tests/src/ib/facade_fixture.h"
#include "tests/src/routing/mt_terminal.h"
#include "tests/src/routing/test_source.h"

namespace {

namespace act = core::actions;
constexpr long long source_a = 0x7000000000000001LL;

// The fixture's facade and global state as the session's: the operations find them through vlx_app.
struct session_targets : vlx_test::facade_fixture {
    vlx_app app;
    simtws::SimTws tws{vlx_test::login("DU1")};

    void SetUp() override { facade_fixture::SetUp(); }
    void TearDown() override {
        app.ib.reset();
        app.global_state.reset();
        facade_fixture::TearDown();
    }
    void wire() {
        // An IB login without master account, off: loading drops such a record, so it is only in memory.
        if (!g->target(2)) {
            auto bare = stored_target(2, 0, "");
            g->change_targets([&](std::vector<std::shared_ptr<zorbex_target>>& list) { list.push_back(bare); });
        }
        app.global_state = std::shared_ptr<zorb_globals>(g.get(), [](zorb_globals*) {});
        app.ib = ib;
    }
    // The target logs are written by spdlog's own threads: a line is awaited, not read at once.
    bool logged(const std::string& line) {
        return drive([&] { return main_and_target_logs().find(line) != std::string::npos; }, std::chrono::seconds(5));
    }
    std::vector<zorbex_route> stored_routes() {
        std::vector<zorbex_route> rows;
        db().load_routes(rows);
        return rows;
    }
    void given_a_deleted_targets_id_gets_nothing(bool late);
};

TEST_F(session_targets, TargetsSwitchWithTheirConnectionAndAFailedStoreSetsTheFlagBack) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    int rc = -1;
    EXPECT_EQ(act::set_target_active(99, true, &rc), 1);
    EXPECT_EQ(act::set_target_active(2, true, &rc), 2);
    EXPECT_FALSE(g->target(2)->enabled.load());
    EXPECT_EQ(rc, -1);

    EXPECT_EQ(act::set_target_active(1, false, &rc), 0);
    EXPECT_EQ(rc, 1);
    ASSERT_TRUE(drive([&] { return tws.connected_clients() == 0; }));
    EXPECT_EQ(act::set_target_active(1, true, &rc), 0);
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1); }));

    auto kept = config->doc->db;
    config->doc->db.reset();  // the configuration database cannot be written
    EXPECT_EQ(act::set_target_active(1, false, &rc), 3);
    EXPECT_TRUE(g->target(1)->enabled.load());
    EXPECT_EQ(act::set_all_targets_active(false), 0);  // nothing stored, nothing switched
    EXPECT_TRUE(g->target(1)->enabled.load());
    config->doc->db = kept;
    EXPECT_EQ(tws.connected_clients(), 1);
}

TEST_F(session_targets, ANewTargetGetsThisInstallationsClientIdAndAnEndpointChangeReconnects) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    auto fresh = std::make_shared<zorbex_target>();
    fresh->target_id = 3;
    fresh->master_account = gtstring<char>("U3");
    ASSERT_TRUE(act::save_target(fresh, true, false, false, {}));
    const int expected =
        routing::install::client_id_for("U3", routing::order_registry::current_installation_id());
    EXPECT_NE(expected, 0);
    EXPECT_EQ(g->target(3)->client_id, expected);
    EXPECT_FALSE(act::save_target(nullptr, true, false, false, {}));

    // Unchanged: no new connection, the snapshot kept. Changed endpoint: a disconnect and a connect, and nothing
    // the former login reported is shown for the new one.
    qvsnap::of(1).set_account_value({"DU9", "NetLiquidation", "USD", 1});
    qvsnap::of(1).add_execution({"DU9", "0009.01", 0, "AAPL", "BOT", 1, 1, ""});
    const auto has_marker = [] {
        const auto accounts = qvsnap::of(1).account_list();
        const auto fills = qvsnap::of(1).executions();
        return std::find(accounts.begin(), accounts.end(), "DU9") != accounts.end() ||
               std::any_of(fills.begin(), fills.end(), [](const auto& e) { return e.exec_id == "0009.01"; });
    };
    const auto one = std::make_shared<zorbex_target>(*g->target(1));
    ASSERT_TRUE(act::save_target(one, false, true, false, {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tws.connected_clients(), 1);
    EXPECT_EQ(tws.started_sessions(), 1);
    EXPECT_TRUE(has_marker());
    ASSERT_TRUE(act::save_target(std::make_shared<zorbex_target>(*g->target(1)), false, true, true, {}));
    EXPECT_FALSE(has_marker());
    ASSERT_TRUE(drive([&] { return tws.started_sessions() == 2 && ib->can_place_orders(1); }));
    EXPECT_EQ(tws.connected_clients(), 1);

    EXPECT_EQ(act::delete_target(0), 1);
    EXPECT_EQ(act::delete_target(3), 0);
    EXPECT_EQ(g->target(3), nullptr);
}

// A Client Mode group whose access keys are not all deleted stays: the next group is given its id and would let
// those keys in. Key store closed (its keys unknown) or a delete failing: refused, the group and its connector stay,
// the key is still stored. Once the keys can go, the group goes with them.
TEST_F(session_targets, AClientModeGroupWhoseKeysCannotBeDeletedIsKept) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    stored_target(5, zorbex_target::client_group, "");
    add_source(source_a);
    g->load_targets();
    stored_route(source_a, 5);
    g->load_routes();
    wire();
    namespace so = routing::signal_output;
    const std::string keys_db = (root / "group-keys.db").string();
    const auto sql = [&](const char* text) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(keys_db.c_str(), &h), SQLITE_OK);
        const int rc = sqlite3_exec(h, text, nullptr, nullptr, nullptr);
        sqlite3_close(h);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    };
    so::close();
    ASSERT_TRUE(so::open(keys_db));
    so::close();
    sql("INSERT INTO keys (key_id,customer,channels,secret_hash,enabled,created_ms,target_id) "
        "VALUES (1000,'Ann','','00',1,1,5)");
    struct refusal_case {
        const char* what;
        std::function<void()> fail;
        std::function<void()> heal;
    };
    const refusal_case cases[] = {
        {"key store closed", [] {}, [&] { ASSERT_TRUE(so::open(keys_db)); }},
        {"delete failing",
         [&] { sql("CREATE TRIGGER no_delete BEFORE DELETE ON keys BEGIN SELECT RAISE(ABORT,'no');END;"); },
         [&] { sql("DROP TRIGGER no_delete;"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.fail();
        EXPECT_EQ(act::delete_target(5), 1);
        EXPECT_TRUE(logged("Target 5 NOT deleted - access keys of this Client Mode group could not be deleted"));
        EXPECT_NE(g->target(5), nullptr);
        EXPECT_NE(g->route(source_a, 5), nullptr) << "its connector stays";
        c.heal();
        ASSERT_EQ(so::keys().size(), 1u);
        EXPECT_EQ(so::keys()[0].target_id, 5);
    }
    EXPECT_EQ(act::delete_target(5), 0);
    EXPECT_EQ(g->target(5), nullptr);
    EXPECT_TRUE(so::keys().empty());
    so::close();
    ASSERT_TRUE(so::open(keys_db));
    EXPECT_TRUE(so::keys().empty()) << "deleted in the store too";
}

// A deleted target's id goes to the next target created. MetaTrader target 3 (account 5001) is away, so a source's
// opening waits in its queue, and a copy of an earlier one is booked there; the target is deleted and a target for
// account 6002 is created, which gets id 3. Its terminal logs in and the target can trade: it is sent nothing of
// the deleted target's, and the deleted target's copy counts nowhere for it. With `late`, the opening is queued
// only after the delete, as by a routing run that read the connectors before it.
void session_targets::given_a_deleted_targets_id_gets_nothing(bool late) {
    auto away = stored_target(3, zorbex_target::mt_target, "5001");
    away->token = gtstring<char>("TOK-5001");
    away->enabled = true;
    ASSERT_TRUE(db().save_target(away));
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    routing::run_neighbours wiring;
    wiring.manager = &ib->manager();
    wiring.order_gate = [this](int id) { return ib->can_place_orders(id); };
    wiring.state = g.get();
    routing::install_run_neighbours(std::move(wiring));
    routing::testing::test_source source;
    source.log = std::make_shared<qv_log>(gtstring<char>((root / "source.log").string()), false, 0, 0x20, 6);
    auto exec = std::make_unique<routing::executor>(&source);
    struct unwire {
        std::unique_ptr<routing::executor>& exec;
        ~unwire() {
            exec.reset();
            routing::remove_run_neighbours();
        }
    } const unwired{exec};

    routing::command open;
    open.key = routing::order_key{3, routing::ticket_id{501, routing::order_role::entry}};
    open.symbol = "EURUSD";
    open.is_buy = true;
    open.qty = 10000;
    open.posid = 501;
    open.opens = true;
    open.why = "test";
    zorbex_route route;
    route.source_uid = source.mtinstance_hash_signed();
    route.target_id = 3;
    route.enabled = true;
    if (!late) {
        exec->submit({open}, {route}, qv_mfc_str("EURUSD"), 0);
        EXPECT_EQ(exec->service(3, exec->queue_of(3)), 0) << "held: the target cannot trade";
        EXPECT_EQ(exec->pending(), 1);
    }
    routing::order_row earlier;
    earlier.uid = 987650001;
    earlier.target_id = 3;
    earlier.source_id = source.mtinstance_hash_signed();
    earlier.ticket = earlier.posid = 500;
    earlier.role = "entry";
    earlier.symbol = "EURUSD";
    earlier.conid = -7;
    earlier.action = "BUY";
    earlier.osize = earlier.filled = 20000;
    earlier.status = "Filled";
    ASSERT_TRUE(routing::registry().add(earlier));
    EXPECT_EQ(routing::registry().net_filled(3, 500), 20000);

    const auto deleted_backend = ib->manager().ext(3);
    ASSERT_NE(deleted_backend, nullptr);
    ASSERT_NE(ib->protection(3), nullptr);
    // A pending order held back from the old target: its fill would be copied at market to the new one.
    ASSERT_TRUE(routing::deferred_add(3, source.mtinstance_hash_signed(), 502, "source", "EURUSD"));
    ASSERT_EQ(act::delete_target(3), 0);
    if (late) {
        exec->submit({open}, {route}, qv_mfc_str("EURUSD"), 0);
        EXPECT_EQ(exec->pending(), 1) << "held: no target of the id can trade";
    }
    auto fresh = std::make_shared<zorbex_target>();
    fresh->target_id = g->next_target_id();
    ASSERT_EQ(fresh->target_id, 3);
    fresh->kind = zorbex_target::mt_target;
    fresh->master_account = gtstring<char>("6002");
    fresh->label = gtstring<char>("6002");
    fresh->token = gtstring<char>("TOK-6002");
    fresh->enabled = true;
    ASSERT_TRUE(act::save_target(fresh, true, false, false, {}));
    // The operator connects the same source to the new target: a held opening would now pass as routed.
    ASSERT_TRUE(g->save_route(route));
    EXPECT_NE(ib->manager().ext(3), deleted_backend) << "the new target is connected through its own backend";
    EXPECT_EQ(ib->protection(3)->master_account.str(), "6002") << "and protected as its own account";
    sim_ea::executor_settings who;
    who.token = "TOK-6002";
    who.account = "6002";
    vlx_test::mt_terminal terminal(77, who);
    struct let_go {
        ~let_go() { routing::mt_target_closed(3, 77); }  // the terminal's session dies with the test
    } const gone;
    ASSERT_TRUE(terminal.hello());
    terminal.ea.report();
    terminal.pump();
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(3); }));

    EXPECT_EQ(exec->service(3, exec->queue_of(3)), 0);
    EXPECT_EQ(exec->pending(), 0);
    terminal.pump();
    EXPECT_TRUE(terminal.ea.view().orders.empty()) << "the deleted target's held opening reached the new terminal";
    bool has_entry = true;
    EXPECT_EQ(routing::registry().net_filled(3, 500, has_entry), 0);
    EXPECT_FALSE(has_entry);
    std::vector<unsigned long> deferred;
    routing::deferred_of(3, source.mtinstance_hash_signed(), deferred);
    EXPECT_TRUE(deferred.empty()) << "the old target's deferral stayed with the id";
}

TEST_F(session_targets, ATargetGivenADeletedTargetsIdGetsNothingOfIt) {
    given_a_deleted_targets_id_gets_nothing(false);
}

TEST_F(session_targets, ATargetGivenADeletedTargetsIdGetsNothingQueuedForItAfterTheDelete) {
    given_a_deleted_targets_id_gets_nothing(true);
}

// orders.db could not be opened and the service runs on: the rows of a target cannot leave its id, and a target
// created under it later would read them back as its own once the registry opens. Deleting the target is refused
// and nothing of it changes; a Client Mode group books no orders and goes all the same. Once the registry is open
// the target is deleted.
TEST_F(session_targets, ATargetIsNotDeletedWhileTheOrderRegistryIsClosed) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    stored_target(5, zorbex_target::client_group, "");
    add_source(source_a);
    g->load_targets();
    stored_route(source_a, 1);
    g->load_routes();
    wire();
    ASSERT_TRUE(routing::registry().is_open());
    routing::registry().close();

    EXPECT_EQ(act::delete_target(1), 2);
    EXPECT_TRUE(logged("Target 1 NOT deleted - the order database is not open"));
    EXPECT_NE(g->target(1), nullptr);
    EXPECT_NE(g->route(source_a, 1), nullptr);
    EXPECT_EQ(stored_routes().size(), 1u) << "its connector stays stored";
    EXPECT_TRUE(ib->can_place_orders(1)) << "it stays connected";
    EXPECT_EQ(act::delete_target(5), 0);
    EXPECT_EQ(g->target(5), nullptr);

    ASSERT_TRUE(routing::registry().open((root / "orders-again.db").string()));
    EXPECT_EQ(act::delete_target(1), 0);
    EXPECT_EQ(g->target(1), nullptr);
    EXPECT_EQ(g->route(source_a, 1), nullptr);
}

TEST_F(session_targets, CloseAndCancelRefuseBadInputAndFindOnlyVerifiedOwners) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    EXPECT_EQ(act::close_positions(0, "", 0), -1);
    EXPECT_EQ(act::close_positions(2, "", 0), -1);  // target 2 is not connected
    EXPECT_TRUE(logged("Close positions refused: target 2 cannot place orders"));  // no log of its own: the main log
    EXPECT_EQ(act::close_positions(1, "", 0), 0);
    EXPECT_TRUE(logged("Close positions: target=1 account=<all> conid=0 -> 0 order(s) [none]"));
    EXPECT_FALSE(act::cancel_order(0));
    EXPECT_FALSE(act::cancel_order(-5));

    EXPECT_EQ(act::target_of_account(""), 0);
    EXPECT_EQ(act::target_of_account("DU1"), 1);
    EXPECT_EQ(act::target_of_account("du1"), 0);  // byte for byte
    const auto none = act::close_position_rows({{1, "NOBODY", "AAPL"}, {1, "", "MSFT"}, {1, "NOBODY", "AAPL"}});
    EXPECT_EQ(none.unclaimed, 2);  // the equal rows once
    EXPECT_EQ(none.closed, 0);
    EXPECT_EQ(act::close_position_rows({{265598, "DU1", "AAPL"}}).closed, 0);  // nothing held: nothing went out
}

// Two targets trade one account: the operator's close through the second, while the close sent through the first
// still rests, sends nothing.
TEST_F(session_targets, ACloseThroughAnotherTargetOfTheAccountWhileTheFirstCloseRestsSendsNothing) {
    std::string error;
    ASSERT_TRUE(tws.start(error)) << error;
    tws_target(1, "DU1", tws.port(), 7);
    tws_target(2, "DU1", tws.port(), 8);
    g->load_targets();
    open();
    ASSERT_NO_FATAL_FAILURE(store_sim_contracts());
    ASSERT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1) && ib->can_place_orders(2); }));
    wire();
    ASSERT_GT(ib->manager().place_order(1, vlx_test::order_for(265598, "AAPL", "STK", "SMART", "BUY", 10)), 0);
    ASSERT_TRUE(
        drive([&] { return ib->manager().positions(1).size() == 1 && ib->manager().positions(2).size() == 1; }));
    tws.set_hold_market_orders(true);
    const size_t before = tws.orders().size();
    EXPECT_EQ(act::close_positions(1, "DU1", 265598), 1);
    ASSERT_TRUE(drive([&] { return tws.orders().size() == before + 1; }));
    EXPECT_EQ(act::close_positions(2, "DU1", 265598), 0);
    drive([] { return false; }, std::chrono::milliseconds(300));  // a second close would be on its way now
    EXPECT_EQ(tws.orders().size(), before + 1);
    EXPECT_TRUE(logged("a close of it sent earlier still works - not closed again"));
}

TEST_F(session_targets, TheProtectionArmsOnlyAtAVerifiedLoginsKnownValue) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    auto t = g->target(1);
    t->ap_enabled = true;
    t->ap_pct = 10;
    ASSERT_TRUE(drive([&] { return ib->TARGET_NLV(1) > 0; }));
    act::arm_protection_baselines();
    const double nlv = ib->TARGET_NLV(1);
    EXPECT_EQ(t->ap_baseline.load(), nlv);
    char line[160];
    std::snprintf(line, sizeof line, "Account protection armed for target 'DU1' at NLV %.0f (stop %.0f)", nlv,
                  nlv * 0.9);
    EXPECT_TRUE(logged(line)) << target_logs();
}

// The operator moves target 1 from account DU1 (armed at 100000, stop 90000) to DU2, which holds less than DU1's
// stop: DU2 is guarded by a stop of its own and keeps its position, and DU1's stored stop keeps DU1's state.
TEST_F(session_targets, AnEditedMasterAccountIsProtectedAsItsOwnAccount) {
    simtws::SimConfig poorer = vlx_test::login("DU2");
    poorer.net_liquidation = 60000;
    simtws::SimTws other{poorer};
    std::string error;
    ASSERT_TRUE(other.start(error)) << error;
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    ASSERT_TRUE(act::save_target(std::make_shared<zorbex_target>(*g->target(1)), false, true, false,
                                 {true, 10, false, ""}));
    // The account updates the login reports, each one a reading of the stop.
    const auto report = [&](const char* account, double nlv) {
        ib->on_account_value(1, {account, "NetLiquidation", nlv, "USD"});
    };
    report("DU1", 100000);
    ASSERT_EQ(ib->protection(1)->baseline, 100000);

    auto moved = std::make_shared<zorbex_target>(*g->target(1));
    moved->master_account = gtstring<char>("DU2");
    moved->port = other.port();
    ASSERT_TRUE(act::save_target(moved, false, true, true, {true, 10, false, ""}));
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1) && other.connected_clients() == 1; }));
    ASSERT_GT(ib->manager().place_order(1, vlx_test::market_order("BUY", 10)), 0);
    ASSERT_TRUE(drive([&] { return ib->manager().positions(1).size() == 1; }));
    for (int reading = 0; reading < 3; ++reading) report("DU2", 60000);

    const auto p = ib->protection(1);
    EXPECT_EQ(p->master_account.str(), "DU2");
    EXPECT_NE(p->baseline, 100000);
    EXPECT_FALSE(p->is_triggered()) << main_and_target_logs();
    EXPECT_TRUE(logged("master account changed from DU1 to 'DU2' - the stop of DU1 no longer acts for it (stored)"));
    drive([] { return false; }, std::chrono::milliseconds(300));  // a close would be on its way now
    double held = 0;
    for (const auto& pos : other.positions()) held += pos.position;
    EXPECT_EQ(held, 10);

    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((data() / "account_protection.db").string().c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT offset, state FROM account_protection WHERE account=?", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, "DU1", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_double(st, 0), 100000) << "DU1's row keeps DU1's baseline";
    EXPECT_EQ(sqlite3_column_int(st, 1), 0) << "and is not triggered by DU2's money";
    sqlite3_finalize(st);
    sqlite3_close(h);
}

// The target is saved with the protection on and no reference account, so its master DU1 is the reference, and the
// dialog sends that reference back unchanged when the operator moves the target to DU2: the stop watches DU2 and
// closes DU2's position when DU2's money falls below it.
TEST_F(session_targets, AReferenceThatWasTheOldMasterFollowsAnEditedMaster) {
    simtws::SimTws other{vlx_test::login("DU2")};
    std::string error;
    ASSERT_TRUE(other.start(error)) << error;
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    core::setup::target_form f;
    ASSERT_TRUE(core::setup::target_form_of(1, f));
    f.ap_enabled = true;
    f.ap_pct = 10;
    f.ap_ref = "";
    ASSERT_TRUE(core::setup::save_target_form(f, true).ok);
    ASSERT_EQ(ib->protection(1)->ref_account.str(), "DU1");

    ASSERT_TRUE(core::setup::target_form_of(1, f));
    ASSERT_EQ(f.ap_ref, "DU1");
    f.master = "DU2";
    f.port = other.port();
    ASSERT_TRUE(core::setup::save_target_form(f, true).ok);
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(1) && other.connected_clients() == 1; }));
    EXPECT_EQ(ib->protection(1)->ref_account.str(), "DU2");

    ASSERT_GT(ib->manager().place_order(1, vlx_test::market_order("BUY", 10)), 0);
    ASSERT_TRUE(drive([&] { return ib->manager().positions(1).size() == 1; }));
    // Armed at DU2's money; then that money lies below the stop (the baseline moved above it) for two readings.
    const auto p = ib->protection(1);
    const double nlv = ib->TARGET_NLV(1);
    const auto reading = [&] { ib->on_account_value(1, {"DU2", "NetLiquidation", nlv, "USD"}); };
    reading();
    ASSERT_GT(p->baseline, 0);
    p->baseline = nlv * 1.25;
    p->stop = p->baseline * 0.9;
    reading();
    reading();
    EXPECT_TRUE(p->is_triggered()) << main_and_target_logs();
    const auto held = [&] {
        double n = 0;
        for (const auto& pos : other.positions()) n += pos.position;
        return n;
    };
    EXPECT_TRUE(drive([&] { return held() == 0; })) << main_and_target_logs();
}

// A MetaTrader target's stop saved without a reference account guards the terminal's whole account ("All"). Given
// the terminal's account as its reference, it closes everything through the terminal when it triggers: the
// terminal's positions carry no contract an IB close could be placed in.
TEST_F(session_targets, AMetaTraderTargetsStopOfItsAccountClosesEverythingThroughItsTerminal) {
    auto mt = stored_target(3, zorbex_target::mt_target, "5001");
    mt->token = gtstring<char>("TOK-5001");
    mt->enabled = true;
    ASSERT_TRUE(db().save_target(mt));
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    routing::run_neighbours wiring;
    wiring.manager = &ib->manager();
    wiring.state = g.get();  // the terminal is admitted by the target its token names
    routing::install_run_neighbours(std::move(wiring));
    struct unwire {
        ~unwire() { routing::remove_run_neighbours(); }
    } const unwired;
    sim_ea::executor_settings who;
    who.token = "TOK-5001";
    who.account = "5001";
    vlx_test::mt_terminal terminal(78, who);
    struct let_go {
        ~let_go() { routing::mt_target_closed(3, 78); }  // the terminal's session dies with the test
    } const gone;
    ASSERT_TRUE(terminal.hello()) << terminal.ea.view().refusal << main_and_target_logs();
    terminal.ea.report();
    terminal.pump();
    ASSERT_TRUE(drive([&] { return ib->can_place_orders(3); }));

    core::setup::target_form f;
    ASSERT_TRUE(core::setup::target_form_of(3, f));
    f.ap_enabled = true;
    f.ap_pct = 10;
    f.ap_ref = "";
    ASSERT_TRUE(core::setup::save_target_form(f, true).ok);
    const auto p = ib->protection(3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ref_account.str(), "All");
    p->set_ref_account(qv_mfc_str("5001"));

    zorbex::order_request buy;
    buy.symbol = "EURUSD";
    buy.action = "BUY";
    buy.order_type = "MKT";
    buy.quantity = 10000;
    buy.role = "entry";
    buy.source_id = 4242;
    buy.ticket = buy.position_id = 7;
    const auto backend = ib->manager().ext(3);
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->place(987650007, buy), 0);
    terminal.pump();
    ASSERT_GT(terminal.ea.view().orders[987650007].open, 0);

    // Armed above the terminal's money (10000), then two readings at or below the stop.
    const auto reading = [&] { ib->on_account_value(3, {"5001", "NetLiquidation", 10000, "USD"}); };
    reading();
    ASSERT_GT(p->baseline, 0);
    p->baseline = 12000;
    p->stop = 10800;
    reading();
    reading();
    ASSERT_TRUE(p->is_triggered()) << main_and_target_logs();
    terminal.pump();
    const auto view = terminal.ea.view();
    EXPECT_TRUE(std::any_of(view.lines.begin(), view.lines.end(),
                            [](const std::string& l) { return l.find("\"close_all\"") != std::string::npos; }))
        << main_and_target_logs();
    EXPECT_EQ(view.orders.at(987650007).open, 0);
    EXPECT_TRUE(logged("CANCEL_AND_CLOSE_ACCOUNT 3 (MetaTrader): close-all sent")) << main_and_target_logs();
    EXPECT_TRUE(logged("close orders=[close-all]")) << main_and_target_logs();
}

// The row of DU1 is off when the login starts, so the login's own protection loads it off; the operator then
// switches the target's protection on and it arms at 100000. The session closes as the teardown closes it (the
// facade with the target protections first, the global state with the login's last): the row keeps what the
// target's protection stored, so the next start resumes watching at the armed stop.
TEST_F(session_targets, AProtectionSwitchedOnAndArmedSurvivesTheClose) {
    // The global state built on this test's data folder, as the service builds it after choosing its folders.
    g = std::make_unique<zorb_globals>(config, nullptr);
    {
        zorbb_acc_protection off(nullptr, {nullptr, nullptr, gtstring<char>(data().string())});
        off.master_account = "DU1";
        off.active = false;
        ASSERT_TRUE(off.SaveAccountProtectionDB());
    }
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    ASSERT_TRUE(drive([&] { return g->account_info()->master_account().str() == "DU1"; }));
    ASSERT_FALSE(g->account_info()->acc_protection()->active.load()) << "the login's protection loaded the row off";
    ASSERT_TRUE(
        act::save_target(std::make_shared<zorbex_target>(*g->target(1)), false, true, false, {true, 10, false, ""}));
    ib->on_account_value(1, {"DU1", "NetLiquidation", 100000, "USD"});
    ASSERT_EQ(ib->protection(1)->baseline, 100000);

    app.ib.reset();
    close();
    app.global_state.reset();
    g.reset();

    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((data() / "account_protection.db").string().c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT active, offset, threshold FROM account_protection WHERE account=?", -1, &st,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, "DU1", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    EXPECT_EQ(sqlite3_column_double(st, 1), 100000);
    EXPECT_EQ(sqlite3_column_double(st, 2), 90000);
    sqlite3_finalize(st);
    sqlite3_close(h);
}

// A working order the copier booked but the broker does not hold (it went while the copier was away): withdrawing
// it finds nothing at the synced target and closes its book row instead.
TEST_F(session_targets, CancellingAnOrderTheBrokerDoesNotHoldClosesItsRow) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    wire();
    routing::order_row row;
    row.uid = 987654321;
    row.target_id = 1;
    row.role = "entry";
    row.symbol = "AAPL";
    row.action = "BUY";
    row.otype = "LMT";
    row.osize = 100;
    row.lmt = 150;
    row.status = "Submitted";
    ASSERT_TRUE(routing::registry().add(row));
    EXPECT_TRUE(act::cancel_order(row.uid));
    routing::order_row after;
    ASSERT_TRUE(routing::registry().find_uid(row.uid, after));
    EXPECT_EQ(after.status, "Cancelled");
    EXPECT_TRUE(logged("the broker does not hold this order, nothing to withdraw; its order book row is closed"));
    EXPECT_FALSE(act::cancel_order(row.uid + 1));  // neither booked nor held: nothing to settle
}

// A login that answers for another account than the target's master account: its account value is known, yet the
// equity stop is not armed at it.
TEST_F(session_targets, TheProtectionIsNotArmedAtALoginOfAnotherAccount) {
    simtws::SimTws other{vlx_test::login("DU2")};
    std::string error;
    ASSERT_TRUE(other.start(error)) << error;
    tws_target(1, "DU1", other.port(), 7);
    g->load_targets();
    open();
    ASSERT_EQ(ib->CONNECT("", 7497, 100, 1, -1), 1);
    wire();
    auto t = g->target(1);
    t->ap_enabled = true;
    t->ap_pct = 10;
    ASSERT_TRUE(drive([&] { return ib->TARGET_NLV(1) > 0; }, std::chrono::seconds(20), false));
    EXPECT_FALSE(ib->target_verified(1));
    act::arm_protection_baselines();
    EXPECT_EQ(t->ap_baseline.load(), 0);
    EXPECT_EQ(main_and_target_logs().find("Account protection armed"), std::string::npos);
}

// Deleting a Client Mode group takes its connectors and the access keys its customers hold, and nothing else.
TEST_F(session_targets, DeletingAGroupDeletesItsConnectorsAndItsAccessKeys) {
    namespace so = routing::signal_output;
    const std::string store = (root / "signal_output.db").string();
    so::close();  // whatever store an earlier test of this process left open
    ASSERT_TRUE(so::open(store));
    so::close();
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &h), SQLITE_OK);
        const char* sql =
            "INSERT INTO keys(key_id, customer, channels, secret_hash, target_id) VALUES "
            "(1000, 'a', '', 'h', 5), (1001, 'b', '', 'h', 5), (1002, 'c', '', 'h', 6)";
        EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }
    ASSERT_TRUE(so::open(store));
    stored_target(5, zorbex_target::client_group, "");
    stored_target(6, zorbex_target::client_group, "");
    add_source(source_a);
    g->load_targets();
    stored_route(source_a, 5);
    stored_route(source_a, 6);
    g->load_routes();
    wire();
    ASSERT_EQ(so::keys().size(), 3u);

    EXPECT_EQ(act::delete_target(5), 0);
    std::vector<uint64_t> left;
    for (const auto& k : so::keys()) left.push_back(k.key_id);
    EXPECT_EQ(left, std::vector<uint64_t>{1002});
    EXPECT_EQ(g->target(5), nullptr);
    EXPECT_EQ(g->route(source_a, 5), nullptr);
    EXPECT_NE(g->route(source_a, 6), nullptr);
    so::close();
}

TEST_F(session_targets, AccessKeysAreListedSwitchedAndDeletedThroughTheOperations) {
    namespace so = routing::signal_output;
    const std::string store = (root / "signal_output.db").string();
    so::close();
    ASSERT_TRUE(so::open(store));
    so::close();
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &h), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(h,
                               "INSERT INTO keys(key_id, customer, channels, secret_hash, target_id) VALUES "
                               "(1000, 'Customer A', '', 'h', 5)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    }
    ASSERT_TRUE(so::open(store));
    stored_target(5, zorbex_target::client_group, "");
    g->load_targets();
    wire();
    routing::set_run_globals(g.get());
    std::string error;
    EXPECT_EQ(act::create_signal_key("Customer B", 77, error), "");  // the publisher's refusal comes through
    EXPECT_EQ(error, "no such Client Mode target");
    error.clear();
    EXPECT_EQ(act::create_signal_key("Customer B", 5, error), "");  // this copier has no public address
    EXPECT_NE(error.find("no public address"), std::string::npos) << error;
    const auto keys = act::signal_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].customer, "Customer A");
    EXPECT_TRUE(act::set_signal_key_enabled(1000, false));
    EXPECT_FALSE(act::signal_keys().at(0).enabled);
    EXPECT_TRUE(act::signal_receivers().empty());
    EXPECT_TRUE(act::delete_signal_key(1000));
    EXPECT_TRUE(act::signal_keys().empty());
    EXPECT_FALSE(act::delete_signal_key(1000));
    core::subscriptions::customer stranger;
    stranger.name = "Customer C";
    stranger.group = 77;
    EXPECT_EQ(act::issue_customer_token(stranger, error), "");
    EXPECT_EQ(error, "Choose a Client Mode group.");
    routing::set_run_globals(nullptr);
    so::close();
}

// Bad input and a configuration database that cannot be written: nothing copies differently from what is stored.
// config.zorbdb cannot take the delete: the target stays, and so do its copies - its copy's row stays under its
// id as it was, working (a later close or cancel finds it only there), not set aside as cancelled. Once the store
// takes the delete, the target goes and its rows leave the id.
TEST_F(session_targets, ATargetWhoseConfigurationCannotBeDeletedKeepsItsOrders) {
    ASSERT_NO_FATAL_FAILURE(log_in({{&tws, "DU1"}}, 7));
    add_source(source_a);
    stored_route(source_a, 1);
    g->load_routes();
    wire();
    routing::order_row copy;
    copy.uid = 987650101;
    copy.target_id = 1;
    copy.source_id = source_a;
    copy.ticket = copy.posid = 601;
    copy.role = "entry";
    copy.symbol = "EURUSD";
    copy.conid = 12087792;
    copy.action = "BUY";
    copy.otype = "LMT";
    copy.lmt = 1.1;
    copy.osize = 10;
    copy.status = "Submitted";
    ASSERT_TRUE(routing::registry().add(copy));

    auto kept = config->doc->db;
    config->doc->db.reset();
    EXPECT_EQ(act::delete_target(1), 1);
    config->doc->db = kept;
    EXPECT_TRUE(logged("Target 1 NOT deleted - its configuration could not be deleted"));
    EXPECT_NE(g->target(1), nullptr);
    routing::order_row row;
    ASSERT_TRUE(routing::registry().find(1, 601, "entry", row)) << "the copy's row left the target's id";
    EXPECT_EQ(row.status, "Submitted");

    EXPECT_EQ(act::delete_target(1), 0);
    EXPECT_EQ(g->target(1), nullptr);
    EXPECT_FALSE(routing::registry().find(1, 601, "entry", row));
    ASSERT_TRUE(routing::registry().find(-1, 601, "entry", row));
    EXPECT_EQ(row.status, "Cancelled");
}

TEST_F(session_targets, ConnectorsSwitchOnlyWhatIsStoredAndAnUnstoredSwitchOffStaysOff) {
    stored_target(1, 0, "DU1");
    g->load_targets();
    add_source(source_a);
    stored_route(source_a, 1, 0, false);
    g->load_routes();
    wire();
    EXPECT_FALSE(act::set_route_enabled(source_a, 7, true));  // no such connector
    EXPECT_FALSE(act::set_route_enabled(0, 1, true));
    EXPECT_TRUE(act::set_route_enabled(source_a, 1, false));  // already off: no store
    auto kept = config->doc->db;
    config->doc->db.reset();
    EXPECT_FALSE(act::set_route_enabled(source_a, 1, true));
    EXPECT_FALSE(g->route(source_a, 1)->enabled);
    config->doc->db = kept;
    EXPECT_TRUE(act::set_route_enabled(source_a, 1, true));
    config->doc->db.reset();
    EXPECT_FALSE(act::set_route_enabled(source_a, 1, false));
    EXPECT_FALSE(g->route(source_a, 1)->enabled);  // off now, even though the store failed
    EXPECT_EQ(act::set_all_routes_enabled(true), 0);
    config->doc->db = kept;
    ASSERT_EQ(stored_routes().size(), 1u);
    EXPECT_TRUE(stored_routes()[0].enabled);  // the failed switch-off left the store as it was
    EXPECT_EQ(act::set_all_routes_enabled(true), 1);
    EXPECT_EQ(act::set_all_routes_enabled(false), 1);
    EXPECT_FALSE(stored_routes()[0].enabled);
    EXPECT_FALSE(g->route(source_a, 1)->enabled);
}

// A connector stored for a target that is gone (a form opened before the delete, or a row whose delete failed with
// the target) must never copy into the next target given that id.
TEST_F(session_targets, AConnectorToAMissingTargetIsRefusedAndANewTargetStartsWithoutConnectors) {
    stored_target(1, 0, "DU1");
    g->load_targets();
    open();  // with the order registry: a target is deleted only then
    add_source(source_a);
    g->load_routes();
    wire();
    zorbex_route stale;
    stale.source_uid = source_a;
    stale.target_id = 3;
    stale.enabled = true;
    EXPECT_FALSE(act::save_route(stale));
    EXPECT_EQ(g->route(source_a, 3), nullptr);
    EXPECT_TRUE(stored_routes().empty());

    const std::function<bool()> creations[] = {
        [&] {
            auto fresh = std::make_shared<zorbex_target>();
            fresh->target_id = g->next_target_id();
            fresh->kind = zorbex_target::ib_login;
            fresh->master_account = gtstring<char>("DU3");
            fresh->label = gtstring<char>("DU3");
            return fresh->target_id == 3 && act::save_target(fresh, true, false, false, {});
        },
        [&] {
            core::setup::target_form f;
            f.kind = zorbex_target::client_group;
            f.group_name = "Group three";
            const core::setup::saved r = core::setup::save_target_form(f, false);
            return r.ok && r.id == 3;
        },
    };
    int round = 0;
    for (const auto& create : creations) {
        SCOPED_TRACE(round++);
        stored_route(source_a, 3);  // as a failed delete of the former target 3 leaves it
        g->load_routes();
        ASSERT_NE(g->route(source_a, 3), nullptr);
        EXPECT_FALSE(act::save_route(stale)) << "a form stores nothing for the missing target";
        EXPECT_TRUE(act::set_route_enabled(source_a, 3, false)) << "an emergency stop can still switch it off";
        ASSERT_TRUE(create());
        EXPECT_EQ(g->route(source_a, 3), nullptr) << "the new target took over the former one's connector";
        g->load_routes();
        EXPECT_EQ(g->route(source_a, 3), nullptr);
        for (const zorbex_route& r : stored_routes()) EXPECT_NE(r.target_id, 3);
        EXPECT_TRUE(act::save_route(stale)) << "a connector to the new target is stored";
        EXPECT_EQ(act::delete_target(3), 0);
    }
}

}  // namespace
