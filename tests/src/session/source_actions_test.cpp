// The source operations over the real registry and config.zorbdb, with the bridge's copy port and a simulated EA
// for a live MetaTrader source.
#include <gtest/gtest.h>

#include "diDazodaVuvezu/src/ident_token.h"
#include "src/routing/signal_api/api_server.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/port_actions.h"
#include "src/session/route_actions.h"
#include "src/session/source_actions.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace act = core::actions;

// The fixture's global state and configuration as the session's: the operations find them through vlx_app.
struct source_ops : vlx_test::bridge_fixture {
    vlx_app app;

    // The base fixture runs first because it creates the state and handler that are handed to the
    // app here.
    void SetUp() override {
        bridge_fixture::SetUp();
        // The deleter does nothing: the fixture's own state keeps ownership, and the app only
        // borrows it. This pointer must therefore be dropped before the fixture destroys the
        // state, which TearDown does.
        app.global_state = std::shared_ptr<zorb_globals>(state.get(), [](zorb_globals*) {});
        app.config = handler;
        // The Signal API port a test switches on listens on a free port, not on the installation's.
        handler->local()->set_int("/MTConnection/ApiPort", vlx_test::free_loopback_port(), true);
    }
    void TearDown() override {
        // A test that adds a Signal API source can leave the API server running. It is closed
        // while the app still holds the state and configuration.
        act::set_api_port_enabled(false);
        app.global_state.reset();
        app.config.reset();
        bridge_fixture::TearDown();
    }
    // Reads the stored row, not the source in memory, so a test can compare the two. False means
    // the database has no row under the source's hash.
    bool row_of(const std::shared_ptr<zorb_metatrader>& s, mt_instance_record& row) {
        return config->doc->db->restore_instance(s->mtinstance_hash_signed(), row);
    }
    // The configuration database cannot be written while this lives.
    struct unwritable {
        std::shared_ptr<config_handler> handler;
        std::shared_ptr<zorbex_config_database> kept;
        explicit unwritable(std::shared_ptr<config_handler> h) : handler(std::move(h)) {
            // The handle is kept before the next line takes it away; without this copy the
            // destructor would have nothing to put back.
            kept = handler->local()->dbshd();
            handler->local()->set_database(nullptr);
        }
        // Restoring in the destructor also covers a failed ASSERT, which returns from the test in
        // the middle of the scope.
        ~unwritable() { handler->local()->set_database(kept); }
    };
};

TEST_F(source_ops, EachKindIsAddedStoredAndNamedOnlyWhenItsInputHolds) {
    const std::string token = ident_token::make(5, "4001", "Sim Broker Ltd").str();
    // Tells a bad token from other refusals: a null result with valid true means the token was
    // good and something else, such as the name, was not.
    bool valid = false;
    EXPECT_EQ(act::add_mt_source("Alpha", "MT5-4001-simbroker-00000000", valid), nullptr);
    EXPECT_FALSE(valid);
    EXPECT_EQ(act::add_mt_source("", token, valid), nullptr);  // a valid token, but no name
    EXPECT_TRUE(valid);
    valid = false;
    // Surrounding blanks are not part of the name: "  Alpha " becomes the label "Alpha".
    const auto mt = act::add_mt_source("  Alpha ", token, valid);
    ASSERT_TRUE(mt);
    EXPECT_EQ(mt->label().str(), "Alpha");
    mt_instance_record row;
    ASSERT_TRUE(row_of(mt, row));
    EXPECT_EQ(row.source_token.str(), token);
    EXPECT_EQ(row.account.str(), "4001");
    // The label is new here, so the token already in use is the only reason left for refusing.
    EXPECT_EQ(act::add_mt_source("Beta", token, valid), nullptr) << "a second source of one identity";
    EXPECT_EQ(act::add_mt_source("alpha", ident_token::make(5, "4002", "Sim").str(), valid), nullptr)
        << "a label in use";

    // Signal API: the default name from the token; the API port is switched on only while it is off.
    EXPECT_EQ(core::stored_int("/MTConnection/ApiPortEnabled", 0), 0);
    // The name comes from the token's parts "MT5" and "5001"; the last part, its secret, stays out
    // of the label.
    const auto api = act::add_signal_source("", "SIG-MT5-5001-s3cr3t");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->label().str(), "API MT5 5001");
    EXPECT_EQ(core::stored_int("/MTConnection/ApiPortEnabled", 0), 1);
    EXPECT_TRUE(routing::api_server_running());
    // Switched on already (here: stored so while the port is closed), the port is left as it is.
    act::set_api_port_enabled(false);
    // Only the stored flag is set and the server stays closed. If the next add opened the port
    // regardless of the flag, the server would be found running.
    core::store_int("/MTConnection/ApiPortEnabled", 1, "test");
    ASSERT_TRUE(act::add_signal_source("Script", "SIG-other-token"));
    EXPECT_FALSE(routing::api_server_running());
    EXPECT_EQ(act::add_signal_source("Again", "SIG-MT5-5001-s3cr3t"), nullptr);

    // IBKR: named after the account, then after account and client id when the account is taken.
    const auto ib1 = act::add_ibkr_source("", "127.0.0.1", vlx_test::free_loopback_port(), 7, "U123");
    ASSERT_TRUE(ib1);
    EXPECT_EQ(ib1->label().str(), "U123");
    // A blank name counts as none. The account's name "U123" already belongs to ib1, so client id
    // 8 is appended: "U123 (8)".
    const auto ib2 = act::add_ibkr_source(" ", "127.0.0.1", vlx_test::free_loopback_port(), 8, "U123");
    ASSERT_TRUE(ib2);
    EXPECT_EQ(ib2->label().str(), "U123 (8)");
    ASSERT_TRUE(row_of(ib2, row));
    EXPECT_EQ(row.company.str(), "IBKR");
    EXPECT_EQ(row.version, 100);
}

TEST_F(source_ops, AFailedStoreLeavesNoSourceAndKeepsWhatWasStored) {
    const auto api = act::add_signal_source("Kept", "SIG-MT5-6001-a");
    ASSERT_TRUE(api);
    const auto ib = act::add_ibkr_source("Login", "127.0.0.1", vlx_test::free_loopback_port(), 3, "U9");
    ASSERT_TRUE(ib);
    // One source is off and the other on before the database goes away, so that both directions of
    // the switch can fail below.
    ASSERT_TRUE(act::set_source_active(api, false));
    {
        unwritable off(handler);
        // The registry is counted before and after, because a refused add must not leave a source
        // that exists only in memory.
        std::vector<std::shared_ptr<zorb_metatrader>> before;
        registry->export_elements_const(before);
        bool valid = false;
        EXPECT_EQ(act::add_mt_source("New", ident_token::make(5, "6002", "Sim").str(), valid), nullptr);
        EXPECT_EQ(act::add_signal_source("New", "SIG-MT5-6003-b"), nullptr);
        std::vector<std::shared_ptr<zorb_metatrader>> after;
        registry->export_elements_const(after);
        EXPECT_EQ(after.size(), before.size());

        // A failed store ends with the source off in both directions: switching on is undone,
        // switching off further down is kept. No source stays on that the operator wanted off.
        EXPECT_FALSE(act::set_source_active(api, true));
        EXPECT_FALSE(api->active()) << "a switch-on that is not stored is set back";
        EXPECT_FALSE(act::rename_source(api, "Renamed"));
        EXPECT_EQ(api->label().str(), "Kept");
        EXPECT_FALSE(act::set_ibkr_source_account(ib, "U10"));
        EXPECT_EQ(ib->ib_account().str(), "U9");
        EXPECT_FALSE(act::set_source_active(ib, false));
        EXPECT_FALSE(ib->active()) << "a switch-off holds in memory even when it is not stored";
    }
    mt_instance_record row;
    ASSERT_TRUE(row_of(api, row));
    EXPECT_FALSE(row.active);
    EXPECT_EQ(row.label.str(), "Kept");
    ASSERT_TRUE(row_of(ib, row));
    // Memory and store differ here: the source is off in memory while its row, never rewritten,
    // still says on.
    EXPECT_TRUE(row.active);
    EXPECT_EQ(row.ib_account.str(), "U9");
}

TEST_F(source_ops, SwitchingOffALiveTerminalTellsItsEaAndReleasesIt) {
    sim_ea::terminal ea(vlx_test::mt5_terminal("7001"));
    bool valid = false;
    // The source is added with the terminal's own token, which is how the EA's registration is
    // matched to it.
    const auto source = act::add_mt_source("Live", ea.token(), valid);
    ASSERT_TRUE(source);
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    // Registration crosses a socket, so the test waits for a first block before it asks whether
    // the source is running.
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1; }, 10s));
    ASSERT_TRUE(source->running());

    EXPECT_TRUE(act::set_source_active(source, true));  // the state it has: nothing to do
    EXPECT_TRUE(act::set_source_active(source, false));
    // The view is copied only after the close, when the refusal sent ahead of it has arrived.
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.closed; }, 10s));
    const auto view = ea.view();
    ASSERT_TRUE(view.refusal.has_value());
    EXPECT_EQ(*view.refusal, -3);
    // The source is released some time after the EA sees the close, so this is polled instead of
    // read once.
    EXPECT_TRUE(vlx_test::eventually([&] { return !source->registered(); }, 10s));
    EXPECT_TRUE(host.said("Source <"));

    EXPECT_TRUE(act::set_source_active(source, true));
    // Something that must not happen cannot be awaited. The pause gives an unwanted registration
    // time to show; the simulated EA does not connect again here.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(source->registered()) << "its EA reconnects by itself";
    mt_instance_record row;
    ASSERT_TRUE(row_of(source, row));
    EXPECT_TRUE(row.active);
}

TEST_F(source_ops, RenamingDeletingAndTheIbAccount) {
    const auto api = act::add_signal_source("Gamma", "SIG-MT5-8001-a");
    ASSERT_TRUE(api);
    ASSERT_TRUE(act::add_signal_source("Delta", "SIG-MT5-8002-b"));
    EXPECT_TRUE(act::rename_source(api, "GAMMA"));  // its own label in other case
    EXPECT_EQ(api->label().str(), "GAMMA");
    // "delta" equals the other source's "Delta" apart from case, so it counts as in use, whereas a
    // source may change the case of its own label.
    EXPECT_FALSE(act::rename_source(api, "delta"));
    EXPECT_FALSE(act::rename_source(nullptr, "x"));
    EXPECT_TRUE(host.said("renamed: 'Gamma' -> 'GAMMA'"));

    const auto ib = act::add_ibkr_source("Login", "127.0.0.1", vlx_test::free_loopback_port(), 4, "U77");
    ASSERT_TRUE(ib);
    // False does not only mean failure: setting the account it already has changes nothing, logs
    // nothing and also returns false.
    EXPECT_FALSE(act::set_ibkr_source_account(ib, "U77"));
    EXPECT_FALSE(host.said("master account set to"));
    EXPECT_TRUE(act::set_ibkr_source_account(ib, "U78"));
    EXPECT_TRUE(host.said("[IBSRC] "));
    // A Signal API source has no IBKR login to reconcile, so it gets the same -1 as a null source.
    EXPECT_EQ(act::reconcile_ibkr_source(api, 0), -1);
    EXPECT_EQ(act::reconcile_ibkr_source(nullptr, 0), -1);

    // Deleting takes the connectors along; a registry read from the database again does not know the source.
    auto target = std::make_shared<zorbex_target>();
    target->target_id = 1;
    // The target has to be in the state before save_route, which refuses a connector to a target
    // that does not exist.
    state->change_targets([&](std::vector<zorb_globals::target_ptr>& list) { list.push_back(target); });
    zorbex_route route;
    route.source_uid = api->mtinstance_hash_signed();
    route.target_id = 1;
    ASSERT_TRUE(act::save_route(route));
    // Connector and row are both looked up by this hash after the delete, so it is taken
    // beforehand.
    const int64_t key = api->mtinstance_hash_signed();
    EXPECT_TRUE(act::delete_source(api));
    EXPECT_FALSE(state->route(key, 1));
    mt_instance_record row;
    EXPECT_FALSE(config->doc->db->restore_instance(key, row));
    EXPECT_FALSE(act::delete_source(nullptr));
    // The result counts the sources switched: "Delta" and "Login" are left of the three added, and
    // both were on.
    EXPECT_EQ(act::set_all_sources_active(false), 2);
    std::vector<std::shared_ptr<zorb_metatrader>> all;
    registry->export_elements_const(all);
    for (const auto& s : all) EXPECT_FALSE(s->active());
}

}  // namespace
