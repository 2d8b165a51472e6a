// The signal feed between two real installations on loopback: a publisher whose Signal API source is published to
// a Client Mode group, and a receiver whose remote source copies it into an IB account at a simulated TWS. The
// receiver reaches the publisher through a relay on 127.0.0.2 (the address the access key names), which cuts the
// link on command.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/routing/signal_feed/access_key.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/source_id.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_hook.h"

namespace signal_feed_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* k_token = "SIG-FEED0001";
constexpr const char* k_account = "DU1234567";

using vlx_test::source_id_of;

bool slowly(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    return vlx_test::eventually(ok, limit, 100ms);
}

struct installation {
    vlx_test::temp_dir dir;

    explicit installation(const std::string& json) {
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "data");
        std::ofstream(dir / "config/config.json") << "{\"general\": {\"loglevel\": 3}" << json << "}\n";
    }
    std::vector<std::string> args() const {
        return {VLX_SERVICE_BIN, "--datadir", dir.str(), "--no-browser", "--web-port",
                std::to_string(web_port), "--accept-disclaimer"};
    }
    std::string logs() const { return vlx_test::slurp_tree(dir / "log"); }
    // The web frontend listens too: each installation on a port of its own, never the default one.
    int web_port = vlx_test::free_loopback_port();
    // A test hook's answer, once the service has taken the request.
    std::string hook(const std::string& name, const std::string& request) const {
        return vlx_test::hook_answer(dir.path(), name, request);
    }
};

class SignalFeedService : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        simtws::SimConfig cfg;
        cfg.accounts = {k_account};
        tws = std::make_unique<simtws::SimTws>(cfg);
        ASSERT_TRUE(tws->start(error)) << error;
        api = vlx_test::free_loopback_port();
        remote = vlx_test::free_loopback_port();
        ASSERT_GT(api, 0);
        ASSERT_GT(remote, 0);
        // The key names 127.0.0.2 at the remote port's number: the relay listens there.
        ASSERT_TRUE(relay.start("127.0.0.2", remote, remote)) << "127.0.0.2 cannot be bound here";
    }
    void TearDown() override { relay.stop(); }

    // The publisher: its Signal API source published to Client Mode group 9.
    void start_publisher() {
        pub = std::make_unique<installation>(
            ",\"MTConnection\": {\"ApiPortEnabled\": 1, \"ApiPort\": " + std::to_string(api) +
            ", \"RemotePortEnabled\": 1, \"RemotePort\": " + std::to_string(remote) +
            ", \"RemoteBind\": \"127.0.0.1\"}, \"SignalOutput\": {\"public_host\": \"127.0.0.2\", \"sender_name\": "
            "\"Alpha\"}");
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>((pub->dir / "data/config.zorbdb").string())));
        mt_instance_save row;
        row.row.uid = 4242;
        row.row.source_kind = 2;
        row.row.source_token = k_token;
        row.row.account = "feed client";
        ASSERT_TRUE(db.save(row));
        auto group = std::make_shared<zorbex_target>();
        group->target_id = 9;
        group->kind = zorbex_target::client_group;
        group->label = gtstring<char>("Group");
        group->enabled = true;
        ASSERT_TRUE(db.save_target(group));
        zorbex_route r;
        r.source_uid = channel;
        r.target_id = 9;
        r.enabled = true;
        ASSERT_TRUE(db.save_route(r));
        db.close();
        pub_run = std::make_unique<vlx_test::running_child>(pub->args(), std::vector<std::string>{"VLX_TEST_HOOKS=1"});
        ASSERT_TRUE(pub_run->wait_for_output("copier running.", 60s)) << pub_run->output();
        ASSERT_TRUE(slowly([&] { return pub->logs().find("remote port " + std::to_string(remote) + " OPEN") !=
                                        std::string::npos; },
                           20s))
            << pub->logs();
    }

    // The receiver: a remote source of the key and channel, with a connector to the IB target at simtws that maps
    // AAPL to simtws's AAPL.
    void write_receiver(const std::string& key_text) {
        rec = std::make_unique<installation>("");
        routing::access_key::key k;
        ASSERT_EQ(routing::access_key::parse(key_text, k), routing::access_key::result::ok) << key_text;
        std::string error;
        const int64_t set = vlx_test::write_mapping(rec->dir / "data/mappings.db", 1, error);
        ASSERT_NE(set, 0) << error;
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>((rec->dir / "data/config.zorbdb").string())));
        const std::string account = std::to_string(channel);
        mt_instance_save src;
        src.row.source_kind = 3;
        src.row.label = "Feed";
        src.row.remote_key = key_text;
        src.row.account = account;
        src.row.ib_host = k.host;
        src.row.ib_port = k.port;
        src.row.ib_account = std::to_string(k.key_id);
        const int64_t remote_source =
            source_id_of("REMOTE-" + k.host + "-" + std::to_string(k.port) + "-" + std::to_string(k.key_id) + "-" + account);
        src.row.uid = remote_source;
        ASSERT_TRUE(db.save(src));
        auto t = std::make_shared<zorbex_target>();
        t->target_id = 1;
        t->label = gtstring<char>("IB 1");
        t->master_account = gtstring<char>(k_account);
        t->host = gtstring<char>("127.0.0.1");
        t->port = tws->port();
        t->client_id = 7;
        t->enabled = true;
        ASSERT_TRUE(db.save_target(t));
        zorbex_route r;
        r.source_uid = remote_source;
        r.target_id = 1;
        r.enabled = true;
        r.mapping_set_id = set;
        ASSERT_TRUE(db.save_route(r));
        db.close();
    }
    void start_receiver() {
        rec_run = std::make_unique<vlx_test::running_child>(rec->args());
        ASSERT_TRUE(rec_run->wait_for_output("copier running.", 60s)) << rec_run->output();
        ASSERT_TRUE(slowly([&] { return tws->connected_clients() >= 1; }, 30s)) << rec->logs();
        ASSERT_TRUE(slowly([&] { return rec->logs().find("[SIGIN] connected to 'Alpha'") != std::string::npos; }, 30s))
            << rec->logs() << pub->logs();
    }

    // Publisher and receiver running, the receiver holding a key of the publisher, and the publisher's Signal API
    // client signed in on ws.
    void start_pair(nettest::ws_client& ws) {
        ASSERT_NO_FATAL_FAILURE(start_publisher());
        const std::string key = pub->hook("client_token", "9\nCarol\n");
        ASSERT_EQ(key.rfind("VLX1-", 0), 0u) << key << pub->logs();
        ASSERT_NO_FATAL_FAILURE(write_receiver(key.substr(0, key.find_last_not_of("\n") + 1)));
        ASSERT_NO_FATAL_FAILURE(start_receiver());
        ASSERT_TRUE(ws.connect(api));
        ws.send(std::string(R"({"v":1,"msg":"hello","id":1,"token":")") + k_token + R"("})");
        ASSERT_EQ(ws.read().data, R"({"v":1,"msg":"ack","id":1,"ok":true})") << pub->logs();
    }

    // A limit order of the publisher's Signal API client, acknowledged.
    void place(nettest::ws_client& ws, int n) {
        const std::string id = std::to_string(100 + n);
        ws.send(R"({"v":1,"msg":"place","id":)" + id + R"(,"oid":"o)" + id +
                R"(","symbol":"AAPL","side":"BUY","type":"LMT","qty_unit":"contracts","qty":1,"price":)" +
                std::to_string(100 + n) + "}");
        // The Signal API holds signals for up to 10 s after a start, until its routed targets are ready.
        EXPECT_EQ(ws.read(15s).data, R"({"v":1,"msg":"ack","id":)" + id + R"(,"ok":true})") << pub->logs();
    }
    std::vector<double> copied_prices() const {
        std::vector<simtws::SimOrder> orders;
        for (const auto& o : tws->orders())
            if (o.client_id == 7) orders.push_back(o);
        std::sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return a.perm_id < b.perm_id; });
        std::vector<double> out;
        for (const auto& o : orders) out.push_back(o.order.lmtPrice);
        return out;
    }
    static std::vector<double> prices(int from, int to) {
        std::vector<double> out;
        for (int n = from; n <= to; ++n) out.push_back(100 + n);
        return out;
    }

    const int64_t channel = source_id_of(std::string("SIGNAL-") + k_token);
    std::unique_ptr<simtws::SimTws> tws;
    int api = 0, remote = 0;
    vlx_test::tcp_relay relay;
    std::unique_ptr<installation> pub, rec;
    std::unique_ptr<vlx_test::running_child> pub_run, rec_run;
};

TEST_F(SignalFeedService, SignalsAtThePublisherBecomeOrdersAtTheReceiverInOrderAlsoAcrossACutLink) {
    nettest::ws_client ws;
    ASSERT_NO_FATAL_FAILURE(start_pair(ws));
    // Two installations: the self refusal and the loop rule depend on their ids differing.
    EXPECT_EQ(rec->logs().find("a copier cannot receive its own signals"), std::string::npos);
    for (int n = 1; n <= 5; ++n) place(ws, n);
    EXPECT_TRUE(slowly([&] { return copied_prices().size() >= 5; }, 30s)) << rec->logs() << pub->logs();
    EXPECT_EQ(copied_prices(), prices(1, 5));

    // Cut: what is posted meanwhile is replayed from the journal after the reconnect, none twice.
    relay.cut();
    ASSERT_TRUE(slowly([&] { return rec->logs().find("the sender closed the connection") != std::string::npos; }, 30s));
    for (int n = 6; n <= 8; ++n) place(ws, n);
    relay.restore();
    EXPECT_TRUE(slowly([&] { return copied_prices().size() >= 8; }, 60s)) << rec->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copied_prices(), prices(1, 8));

    // kill -9 of the receiver and a restart: it resumes from its stand, nothing lost, nothing doubled.
    rec_run->send_signal(SIGKILL);
    vlx_test::child_result gone;
    ASSERT_TRUE(rec_run->wait_exit(10s, gone));
    for (int n = 9; n <= 10; ++n) place(ws, n);
    ASSERT_NO_FATAL_FAILURE(start_receiver());
    EXPECT_TRUE(slowly([&] { return copied_prices().size() >= 10; }, 60s)) << rec->logs();
    EXPECT_TRUE(slowly([&] { return rec->logs().find("resumes after signal 8") != std::string::npos; }, 20s))
        << rec->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copied_prices(), prices(1, 10));

    ws.close();
    vlx_test::stop(*rec_run);
    vlx_test::stop(*pub_run);
}

// The channel has never carried a signal when the receiver goes away: the greeting's answer, kept in its stand, is
// where it resumes, after a cut link as after a restart.
TEST_F(SignalFeedService, TheFirstSignalOfAChannelPostedWhileTheReceiverIsAwayIsCopiedOnce) {
    const struct {
        const char* name;
        std::function<void()> away, back;
    } cases[] = {
        {"link cut",
         [&] {
             relay.cut();
             ASSERT_TRUE(slowly(
                 [&] { return rec->logs().find("the sender closed the connection") != std::string::npos; }, 30s));
         },
         [&] { relay.restore(); }},
        {"receiver killed",
         [&] {
             rec_run->send_signal(SIGKILL);
             vlx_test::child_result gone;
             ASSERT_TRUE(rec_run->wait_exit(10s, gone));
         },
         [&] { start_receiver(); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::ws_client ws;
        ASSERT_NO_FATAL_FAILURE(start_pair(ws));
        EXPECT_TRUE(slowly(
            [&] { return vlx_test::db_text(rec->dir / "data/signal_input.db", "SELECT count(*) FROM stand") == "1"; },
            20s));

        ASSERT_NO_FATAL_FAILURE(c.away());
        place(ws, ++n);
        ASSERT_NO_FATAL_FAILURE(c.back());
        place(ws, ++n);
        EXPECT_TRUE(slowly([&] { return copied_prices().size() >= static_cast<size_t>(n); }, 60s)) << rec->logs();
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(copied_prices(), prices(1, n));
        EXPECT_EQ(rec->logs().find("the sender cannot replay what was missed"), std::string::npos);
        ws.close();
        vlx_test::stop(*rec_run);
        vlx_test::stop(*pub_run);
    }
}

TEST_F(SignalFeedService, SignalsPostedRightAfterAPublisherRestartAreCopiedWithOneMissedLine) {
    nettest::ws_client ws;
    ASSERT_NO_FATAL_FAILURE(start_pair(ws));
    for (int n = 1; n <= 2; ++n) place(ws, n);
    EXPECT_TRUE(slowly([&] { return copied_prices().size() >= 2; }, 30s)) << rec->logs() << pub->logs();

    // A publisher restart while the receiver cannot reach it: what is posted before the receiver is back is
    // replayed from the new journal; the new epoch shows as one missed-signals line.
    relay.cut();
    ASSERT_TRUE(slowly([&] { return rec->logs().find("the sender closed the connection") != std::string::npos; }, 30s));
    ws.close();
    vlx_test::stop(*pub_run);
    pub_run = std::make_unique<vlx_test::running_child>(pub->args(), std::vector<std::string>{"VLX_TEST_HOOKS=1"});
    ASSERT_TRUE(pub_run->wait_for_output("copier running.", 60s)) << pub_run->output();
    nettest::ws_client again;
    ASSERT_TRUE(slowly([&] { return again.connect(api); }, 20s));
    again.send(std::string(R"({"v":1,"msg":"hello","id":1,"token":")") + k_token + R"("})");
    ASSERT_EQ(again.read().data, R"({"v":1,"msg":"ack","id":1,"ok":true})");
    for (int n = 3; n <= 4; ++n) place(again, n);
    relay.restore();
    EXPECT_TRUE(slowly([&] { return copied_prices().size() >= 4; }, 90s)) << rec->logs();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copied_prices(), prices(1, 4));
    size_t missed = 0;
    const std::string logs = vlx_test::slurp_tree(rec->dir / "log/source");
    for (size_t at = logs.find("signals were missed"); at != std::string::npos; at = logs.find("signals were missed", at + 1))
        ++missed;
    EXPECT_EQ(missed, 1u) << logs;
    again.close();
    vlx_test::stop(*rec_run);
    vlx_test::stop(*pub_run);
}

}  // namespace

}  // namespace signal_feed_service_test
