// An EA registering on the copy port as the simulated EA does it: admitted by its ident token, refused with its
// status code before the close, and what a registered source receives afterwards.
#include <gtest/gtest.h>

#include "src/core/token_hint.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::bridge_fixture;
using vlx_test::eventually;

sim_ea::identity mt5(const std::string& account, const std::string& role = {}) {
    sim_ea::identity who;
    who.mtv = 5;
    who.account = account;
    who.company = "Sim Broker Ltd";
    who.role = role;
    return who;
}

TEST_F(bridge_fixture, AKnownTokenRegistersAndGetsItsInformationBlock) {
    sim_ea::terminal ea(mt5("1001"));
    auto source = stored_mt("Sim Broker Ltd", "1001", 5, ea.token());
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1; }, 10s));
    const auto view = ea.view();
    EXPECT_FALSE(view.refusal.has_value());
    ASSERT_TRUE(view.link_state.has_value());
    EXPECT_EQ(*view.link_state, 0);  // no IB connection in this test
    EXPECT_TRUE(source->registered());
    EXPECT_EQ(registry->socket2mti(source->socket_id(), true), source);
    EXPECT_TRUE(
        eventually([&] { return host.said("MT registration ACCEPTED: token=" + core::token_hint(ea.token())); }));
    EXPECT_FALSE(host.said(ea.token())) << "a token reaches the log only by its hint";
    EXPECT_EQ(vlx_test::slurp_tree(log_folder()).find(ea.token()), std::string::npos);
    mt_instance_record stored;
    ASSERT_TRUE(config->doc->db->restore_instance(source->mtinstance_hash_signed(), stored));
    EXPECT_EQ(stored.source_token.str(), ea.token());

    // Account, sync and the end of boarding reach the source; its close lets the source go.
    ASSERT_TRUE(ea.report_situation());
    EXPECT_TRUE(eventually([&] { return !source->boarding_active(); }, 10s));
    ea.close();
    EXPECT_TRUE(eventually([&] { return !source->registered(); }, 10s));
    EXPECT_EQ(server->clientsConnected(), 0);
}

TEST_F(bridge_fixture, RefusalsSendTheirCodeBeforeTheClose) {
    struct row {
        const char* what;
        int code;
        const char* line;
    };
    sim_ea::terminal unknown(mt5("2001"));
    sim_ea::terminal off(mt5("2002"));
    auto switched_off = stored_mt("Sim Broker Ltd", "2002", 5, off.token());
    switched_off->set_active(false);
    sim_ea::terminal as_target(mt5("2003", "target"));
    const std::vector<std::pair<sim_ea::terminal*, row>> cases = {
        {&unknown, {"unknown token", -2, "MT registration REJECTED: no source with this ident token"}},
        {&off, {"switched-off source", -3, "MT registration REFUSED: source is deactivated"}},
        {&as_target, {"unknown target", -2, "MT TARGET registration REJECTED: no MetaTrader target"}},
    };
    for (const auto& [ea, c] : cases) {
        ASSERT_TRUE(ea->connect(url())) << c.what;
        ASSERT_TRUE(ea->send_register()) << c.what;
        ASSERT_TRUE(ea->wait_until([](const sim_ea::copier_view& v) { return v.closed; }, 10s)) << c.what;
        const auto view = ea->view();
        ASSERT_TRUE(view.refusal.has_value()) << c.what;
        EXPECT_EQ(*view.refusal, c.code) << c.what;
        EXPECT_TRUE(eventually([&] { return host.said(c.line); })) << c.what;
        EXPECT_TRUE(host.said("token=" + core::token_hint(ea->token()))) << c.what;
        EXPECT_FALSE(host.said(ea->token())) << c.what;
    }
    EXPECT_FALSE(switched_off->registered());
}

TEST_F(bridge_fixture, TextsOfAnUnregisteredConnectionAndUnknownTypes) {
    sim_ea::terminal stranger(mt5("3001"));
    ASSERT_TRUE(stranger.connect(url()));
    ASSERT_TRUE(stranger.send_account());
    EXPECT_TRUE(eventually([&] { return host.said("Can't find MetaTrader instance for connection."); }));

    sim_ea::terminal ea(mt5("3002"));
    auto source = stored_mt("Sim Broker Ltd", "3002", 5, ea.token());
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1; }, 10s));
    ASSERT_TRUE(ea.send_unknown(77));
    ASSERT_TRUE(ea.send_unknown(77));
    ASSERT_TRUE(ea.send_unknown(78));
    ASSERT_TRUE(eventually([&] { return host.said("message type 78 is unknown"); }));
    int told = 0;
    {
        std::lock_guard<std::mutex> hold(host.m);
        for (const auto& l : host.lines)
            if (l.find("message type 77 is unknown") != std::string::npos) ++told;
    }
    EXPECT_EQ(told, 1);
}

TEST_F(bridge_fixture, ASecondRegistrationOnOneConnectionLetsTheFirstSourceGo) {
    sim_ea::terminal ea(mt5("4001"));
    sim_ea::terminal other(mt5("4002"));
    auto first = stored_mt("Sim Broker Ltd", "4001", 5, ea.token());
    auto second = stored_mt("Sim Broker Ltd", "4002", 5, other.token());
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    ASSERT_TRUE(eventually([&] { return first->registered(); }, 10s));
    const long connection = first->socket_id();
    // The same connection now registers with the other terminal's identity.
    ASSERT_TRUE(
        ea.send_raw("{\"msgt\":0,\"mtv\":5,\"acc_name\":\"4002\",\"company\":\"Sim Broker Ltd\",\"cpym\":-1,"
                    "\"eav\":60,\"dllv\":1}"));
    ASSERT_TRUE(eventually([&] { return second->registered(); }, 10s));
    EXPECT_EQ(second->socket_id(), connection);
    EXPECT_FALSE(first->registered());
    EXPECT_EQ(registry->socket2mti(connection, true), second);
}

// A terminal that switched account registers again on its connection and is refused: the source the connection
// carried lets it go before the refusal, so that the other account's texts already queued behind the registration
// are not taken for that source's - neither its money, nor its orders report, nor a trade to copy.
TEST_F(bridge_fixture, ARefusedSecondRegistrationLeavesTheFirstSourceUntouched) {
    struct row {
        const char* what;
        const char* account;  // the first source's
        const char* role;     // of the second registration
        const char* refusal;
    };
    const row rows[] = {
        {"as a source no one created", "4201", "", "MT registration REJECTED: no source with this ident token"},
        {"as a target no one created", "4202", "target", "MT TARGET registration REJECTED: no MetaTrader target"},
    };
    int unclaimed_before = 0;
    const auto unclaimed = [&] {
        std::lock_guard<std::mutex> hold(host.m);
        int found = 0;
        for (const auto& l : host.lines)
            if (l.find("Can't find MetaTrader instance for connection.") != std::string::npos) ++found;
        return found;
    };
    for (const auto& r : rows) {
        sim_ea::terminal ea(mt5(r.account));
        auto first = stored_mt("Sim Broker Ltd", r.account, 5, ea.token());
        ASSERT_TRUE(ea.connect(url())) << r.what;
        ASSERT_TRUE(ea.send_register()) << r.what;
        ASSERT_TRUE(eventually([&] { return first->registered(); }, 10s)) << r.what;
        ASSERT_TRUE(ea.report_situation()) << r.what;
        ASSERT_TRUE(eventually([&] { return !first->boarding_active(); }, 10s)) << r.what;
        const long connection = first->socket_id();
        std::string orders_before, net_before;
        first->orders_report(orders_before);
        first->net_report(net_before);
        const double balance_before = first->balance();
        const size_t queued_before = first->queued_messages();
        const size_t stacked_before = first->stacked_count();

        // The terminal now speaks for an account nothing was created for and goes on at once as that account's
        // EA: its texts are handed to the message thread's handler in the order they wait behind the registration.
        sim_ea::terminal other(mt5("4999", r.role));
        std::vector<std::string> texts;
        other.on_send([&](const std::string& json) { texts.push_back(json); });
        other.send_register();
        other.set_money(balance_before + 5000, balance_before + 5000);
        other.send_account();
        other.net_deal("EURUSD", sim_ea::buy, 0.10, 1.1000);
        other.send_sync();
        ASSERT_EQ(texts.size(), 4u) << r.what;
        for (const auto& text : texts) server->treatClientMessage(qv_mfc_str(text), connection);
        EXPECT_TRUE(eventually([&] { return host.said(r.refusal); })) << r.what;
        EXPECT_FALSE(first->registered()) << r.what;
        EXPECT_EQ(registry->socket2mti(connection, true), nullptr) << r.what;
        // Every text behind the refusal found no source.
        EXPECT_TRUE(eventually([&] { return unclaimed() == unclaimed_before + 3; })) << r.what;
        unclaimed_before = unclaimed();
        EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.refusal.has_value(); }, 10s))
            << r.what;
        std::string orders_after, net_after;
        first->orders_report(orders_after);
        first->net_report(net_after);
        EXPECT_EQ(orders_after, orders_before) << r.what;
        EXPECT_EQ(net_after, net_before) << r.what;
        EXPECT_EQ(first->balance(), balance_before) << r.what;
        EXPECT_EQ(first->queued_messages(), queued_before) << r.what;
        EXPECT_EQ(first->stacked_count(), stacked_before) << r.what;
    }
}

// The operator's copy-port switch ends every connection with the message thread already stopped: the sources let
// their connections go all the same, and a sync-mode EA is not refused as its own rival when it comes back.
TEST_F(bridge_fixture, ACopyPortRestartLetsItsSourcesGoAndTheirEAsComeBack) {
    sim_ea::identity who = mt5("4101");
    who.copy_mode = 1;
    sim_ea::terminal ea(who);
    auto source = stored_mt("Sim Broker Ltd", "4101", 5, ea.token());
    ASSERT_EQ(source->copy_mode(), 1);
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    ASSERT_TRUE(eventually([&] { return source->registered(); }, 10s));
    const long connection = source->socket_id();

    ASSERT_TRUE(server->restart_socket());
    EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.closed; }, 10s));
    EXPECT_TRUE(eventually([&] { return !source->registered(); }, 10s));
    EXPECT_FALSE(source->running());
    EXPECT_EQ(registry->socket2mti(connection, true), nullptr);

    sim_ea::terminal again(who, ea.book_copy());
    ASSERT_TRUE(again.connect(url()));
    ASSERT_TRUE(again.send_register());
    ASSERT_TRUE(again.wait_until(
        [](const sim_ea::copier_view& v) { return v.link_state.has_value() || v.refusal.has_value() || v.closed; },
        10s));
    EXPECT_FALSE(again.view().refusal.has_value());
    EXPECT_TRUE(eventually([&] { return source->registered(); }, 10s));
    EXPECT_EQ(registry->socket2mti(source->socket_id(), true), source);
}

TEST_F(bridge_fixture, AFloodedConnectionIsCutAndItsSourceLetGo) {
    sim_ea::terminal ea(mt5("5001"));
    auto source = stored_mt("Sim Broker Ltd", "5001", 5, ea.token());
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    ASSERT_TRUE(eventually([&] { return source->registered(); }, 10s));
    // A bound of one text: a burst cannot be worked off as fast as it arrives.
    server->set_queue_limits(1, 1u << 20);
    for (int i = 0; i < 2000 && ea.connected(); ++i) ea.send_account();
    EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.closed; }, 10s));
    EXPECT_TRUE(eventually([&] { return !source->registered(); }, 10s));
}

}  // namespace
