// The remote TLS port with a throw-away identity in the test's folder: EAs from elsewhere register only from an
// address config.json lists for their token, web pages are refused, and "/signal" and plain requests belong to
// the Signal API.
#include <gtest/gtest.h>

#include <cstring>

#include "src/config/tls_identity.h"
#include "src/core/core_thread.h"
#include "src/routing/mt_targets/remote_ea.h"
#include "src/routing/signal_api/api_server.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::eventually;

class RemotePort : public vlx_test::bridge_fixture {
protected:
    void SetUp() override {
        bridge_fixture::SetUp();
        // Each test makes its own identity in its own folder.
        tls_identity::detail::reset_for_tests();
        remote = vlx_test::free_loopback_port();
        ASSERT_GT(remote, 0);
        auto* local = handler->local();
        local->set_int("/MTConnection/RemotePortEnabled", 1, true);
        local->set_int("/MTConnection/RemotePort", remote, true);
        local->set_str("/MTConnection/RemoteBind", "127.0.0.1", true);
        ASSERT_EQ(server->restart_remote(), 1);
        ASSERT_EQ(server->remote_port(), remote);
    }
    void TearDown() override {
        core::detail::stop_thread();
        core::set_tick_steps({});
        routing::api_server_stop();
        bridge_fixture::TearDown();
        tls_identity::detail::reset_for_tests();
    }
    std::string wss(const char* path) const { return "wss://127.0.0.1:" + std::to_string(remote) + path; }
    nettest::client_options tls(const char* path) const {
        nettest::client_options o;
        o.path = path;
        o.ca_file = tls_identity::cert_path();
        return o;
    }
    // Registers the terminal on "/mt"; the refusal code, or 0 when the information block came.
    int register_remote(sim_ea::terminal& ea) {
        std::string error;
        EXPECT_TRUE(ea.connect(wss("/mt"), tls_identity::fingerprint(), &error)) << error;
        EXPECT_TRUE(ea.send_register());
        EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 10s));
        const auto view = ea.view();
        return view.refusal ? *view.refusal : view.blocks >= 1 ? 0 : 1;
    }

    int remote = 0;
};

TEST_F(RemotePort, AnEaRegistersOnlyFromAnAddressListedForItsToken) {
    // The token holds the account; "/" and "~" in it are escaped, so the token stays one member name.
    struct row {
        const char* account;
        const char* escaped;
    };
    for (const row c : {row{"6001", "6001"}, row{"60/01~b", "60~101~0b"}}) {
        sim_ea::identity who;
        who.account = c.account;
        const std::string token = sim_ea::terminal(who).token();
        auto source = stored_mt(who.company, who.account, who.mtv, token);
        const std::string key =
            "/MTConnection/RemoteEA/MT5-" + std::string(c.escaped) + token.substr(4 + std::strlen(c.account));

        // Listed for another token only: the connection opens, the registration is refused.
        ASSERT_TRUE(handler->local()->set_str("/MTConnection/RemoteEA/MT5-OTHER", "127.0.0.1", true));
        sim_ea::terminal stranger(who);
        EXPECT_EQ(register_remote(stranger), -2) << c.account;
        EXPECT_TRUE(eventually([&] {
            return host.said("peer 127.0.0.1 is not listed for this ident token. List it in config.json under " + key +
                             " ");
        })) << key;
        EXPECT_FALSE(source->registered());

        // Listed among others (an IPv4-mapped form matches the IPv4 peer; a piece that is no address is skipped).
        ASSERT_TRUE(handler->local()->set_str(key, "not-an-address, 10.0.0.1, ::ffff:127.0.0.1", true));
        sim_ea::terminal listed(who);
        EXPECT_EQ(register_remote(listed), 0) << c.account;
        EXPECT_TRUE(source->registered()) << c.account;
        EXPECT_TRUE(host.said("remote EA entry \"not-an-address\" under " + key + " is not an IP address"));
        listed.close();
        EXPECT_TRUE(eventually([&] { return !source->registered(); }, 10s));
    }
}

// A peer that no token's list names is refused as its connection opens, before it says anything: its texts are
// not held for the message thread. Listed for its token, the same terminal registers.
TEST_F(RemotePort, APeerListedForNoTokenIsRefusedAtOpen) {
    sim_ea::identity who;
    who.account = "6101";
    const std::string token = sim_ea::terminal(who).token();
    auto source = stored_mt(who.company, who.account, who.mtv, token);

    sim_ea::terminal stranger(who);
    std::string error;
    ASSERT_TRUE(stranger.connect(wss("/mt"), tls_identity::fingerprint(), &error)) << error;
    EXPECT_TRUE(stranger.wait_until([](const sim_ea::copier_view& v) { return v.closed; }, 10s));
    ASSERT_TRUE(stranger.view().refusal.has_value());
    EXPECT_EQ(*stranger.view().refusal, -2);
    EXPECT_TRUE(eventually([&] {
        return host.said("MT connection REFUSED on the remote port: peer 127.0.0.1 is listed for no ident token");
    }));
    EXPECT_FALSE(host.said("MT registration REFUSED on the remote port")) << "refused before any registration";
    EXPECT_TRUE(eventually([&] { return server->clientsConnected() == 0; }, 10s));
    EXPECT_FALSE(source->registered());

    ASSERT_TRUE(handler->local()->set_str(routing::remote_ea_key(token), "127.0.0.1", true));
    sim_ea::terminal listed(who);
    EXPECT_EQ(register_remote(listed), 0);
    EXPECT_TRUE(source->registered());
}

TEST_F(RemotePort, WebPagesAreRefusedAndSignalPathsBelongToTheSignalApi) {
    // A page in a browser sends an Origin header: refused on every path.
    for (const char* path : {"/mt", "/signal"}) {
        nettest::ws_client page;
        auto o = tls(path);
        o.headers.push_back({"Origin", "https://example.com"});
        EXPECT_FALSE(page.connect(remote, o)) << path;
        EXPECT_EQ(page.refused_status, 403) << path;
    }
    // The Signal API is off: no "/signal" session, a post is told so.
    nettest::ws_client early;
    EXPECT_FALSE(early.connect(remote, tls("/signal")));
    EXPECT_EQ(early.refused_status, 403);
    EXPECT_EQ(nettest::http_call(remote, "POST", "/signal", "{}", tls("/")).status, 503);

    // With the Signal API running, "/signal" on this port is one of its sessions, answered by its core-thread turn.
    ASSERT_TRUE(routing::api_server_start(0));
    core::tick_steps steps;
    steps.api_server_poll = routing::api_server_poll;
    core::set_tick_steps(steps);
    core::detail::start_thread();
    nettest::ws_client api;
    ASSERT_TRUE(api.connect(remote, tls("/signal")));
    ASSERT_TRUE(api.send(R"({"msg":"hello","id":9,"token":"SIG-NONE"})"));
    EXPECT_EQ(api.read().data, R"({"v":1,"msg":"ack","id":9,"ok":false,"code":"bad_token"})");
    EXPECT_TRUE(api.closed_within(5s));
    EXPECT_EQ(nettest::http_call(remote, "GET", "/other", "", tls("/")).status, 404);
    EXPECT_EQ(server->clientsConnected(), 0) << "no Signal API session counts as an EA";
}

TEST_F(RemotePort, RestartingTheRemotePortWhileTheCopyPortIsOffOpensNothing) {
    ASSERT_TRUE(server->stopSocket());
    EXPECT_EQ(server->restart_remote(), 0);
    EXPECT_EQ(server->remote_port(), 0);
    sim_ea::terminal ea;
    EXPECT_FALSE(ea.connect(wss("/mt"), tls_identity::fingerprint()));
}

}  // namespace
