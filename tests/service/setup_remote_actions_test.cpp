// Taking over another copier's signals through the setup area's remote actions: a publishing installation offers two
// Signal API sources to a Client Mode group under an access key; the receiving installation probes the key, adds the
// picked channels as sources and asks the sender for its symbol tables. The key names 127.0.0.2, where a relay
// forwards to the publisher's remote port.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/dbinterface/zorbex_config_database.h"
#include "tests/service/setup_service_fixture.h"
#include "tests/support/source_id.h"
#include "tests/support/tcp_relay.h"

namespace setup_remote_actions_test {

namespace {

using namespace setup_service_fixture;
// Named here: the namespace ::service of the program may be in scope too.
using setup_service_fixture::service;

using vlx_test::source_id_of;

class SetupRemoteActions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(remote, 0);
        ASSERT_TRUE(relay.start("127.0.0.2", remote, remote)) << "127.0.0.2 cannot be bound here";
        pub = std::make_unique<service>(",\"RemotePortEnabled\": 1, \"RemotePort\": " + std::to_string(remote) +
                                            ", \"RemoteBind\": \"127.0.0.1\"",
                                        ",\"SignalOutput\": {\"public_host\": \"127.0.0.2\", \"sender_name\": \"Alpha\"}");
        // Two Signal API clients published to Client Mode group 9.
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>(pub->config_db().string())));
        auto group = std::make_shared<zorbex_target>();
        group->target_id = 9;
        group->kind = zorbex_target::client_group;
        group->label = gtstring<char>("Group");
        group->enabled = true;
        ASSERT_TRUE(db.save_target(group));
        for (const char* token : {"SIG-FEED0001", "SIG-FEED0002"}) {
            mt_instance_save row;
            row.row.uid = source_id_of(std::string("SIGNAL-") + token);
            row.row.source_kind = 2;
            row.row.source_token = token;
            row.row.account = std::string("client ") + token;
            ASSERT_TRUE(db.save(row));
            zorbex_route r;
            r.source_uid = row.row.uid;
            r.target_id = 9;
            r.enabled = true;
            ASSERT_TRUE(db.save_route(r));
            channels.push_back(std::to_string(row.row.uid));
        }
        db.close();
        std::string why;
        ASSERT_TRUE(pub->start(why, {"VLX_TEST_HOOKS=1"})) << why;
        ASSERT_TRUE(vlx_test::eventually(
            [&] { return pub->logs().find("remote port " + std::to_string(remote) + " OPEN") != std::string::npos; },
            20s, 100ms))
            << pub->logs();
        key = pub->hook("client_token", "9\nCarol\n");
        key = key.substr(0, key.find_last_not_of("\n") + 1);
        ASSERT_EQ(key.rfind("VLX1-", 0), 0u) << key << pub->logs();
        ASSERT_TRUE(rec.start(why)) << why;
    }
    void TearDown() override {
        rec.stop();
        if (pub) pub->stop();
        relay.stop();
    }

    int remote = vlx_test::free_loopback_port();
    vlx_test::tcp_relay relay;
    std::unique_ptr<service> pub;
    service rec;
    std::string key;
    std::vector<std::string> channels;
};

TEST_F(SetupRemoteActions, AKeyIsProbedItsSignalsAddedAndTheSymbolTablesFetched) {
    // Keys that never reach the network.
    auto a = rec.act("setup_remote_probe", "{\"key\":\" \\r\\n\\t \"}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(member(parsed(a.body), "title"), "Access key missing");
    EXPECT_NE(rec.audit().find("|setup_remote_probe|400 probe\n"), std::string::npos) << rec.audit();
    a = rec.act("setup_remote_probe", "{\"key\":\"no key at all\"}");
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(member(parsed(a.body), "error"), "<missing>");
    EXPECT_NE(member(parsed(a.body), "title"), "<missing>");

    // The offer: the sender's name and both channels as decimal texts, with the key's line breaks ignored.
    a = rec.act("setup_remote_probe", "{\"key\":\"" + key.substr(0, 10) + "\\r\\n" + key.substr(10) + "\"}");
    ASSERT_EQ(a.status, 200) << a.body << rec.logs();
    auto d = parsed(a.body);
    EXPECT_EQ(member(d, "sender"), "Alpha");
    EXPECT_EQ(member(d, "text"), "'Alpha' offers these signals. Each ticked one becomes a source here.");
    ASSERT_TRUE(d["offered"].IsArray());
    std::vector<std::string> offered;
    for (const auto& o : d["offered"].GetArray()) offered.push_back(o["channel"].GetString());
    std::sort(offered.begin(), offered.end());
    std::vector<std::string> want = channels;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(offered, want);
    EXPECT_EQ(rec.audit().find(key), std::string::npos) << "the key is a credential";

    // Channels as numbers are no picks: answered, nothing added.
    a = rec.act("setup_remote_add", "{\"key\":\"" + key + "\",\"channels\":[" + channels[0] + "," + channels[1] + "]}");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(member(parsed(a.body), "ok"), "false");
    EXPECT_EQ(rec.db("SELECT COUNT(*) FROM mtinstance WHERE source_kind=3"), "0");
    EXPECT_NE(rec.audit().find("|setup_remote_add|200 sender=Alpha picked=0\n"), std::string::npos);

    // As texts: two sources named after the signal and the sender, and the question about the symbol tables.
    a = rec.act("setup_remote_add",
                "{\"key\":\"" + key + "\",\"channels\":[\"" + channels[0] + "\",\"" + channels[1] + "\"]}");
    ASSERT_EQ(a.status, 200) << a.body;
    d = parsed(a.body);
    EXPECT_EQ(member(d, "ok"), "true");
    EXPECT_EQ(member(d, "info"), "true");
    EXPECT_EQ(member(d, "sender"), "Alpha");
    EXPECT_FALSE(d.HasMember("key"));
    EXPECT_NE(member(d, "fetch_question").find("'Alpha'"), std::string::npos) << a.body;
    EXPECT_EQ(rec.db("SELECT COUNT(*) FROM mtinstance WHERE source_kind=3 AND label LIKE '% (Alpha)'"), "2");
    EXPECT_NE(rec.audit().find("|setup_remote_add|200 sender=Alpha picked=2\n"), std::string::npos);

    // A received signal is never sent on: the connector dialog cannot switch it on into a Client Mode group either.
    const std::string received = rec.db("SELECT uid FROM mtinstance WHERE source_kind=3 LIMIT 1");
    a = rec.act("setup_target_save", "{\"id\":0,\"kind\":2,\"group_name\":\"Premium\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string group = member(parsed(a.body), "id");
    a = rec.act("setup_route_save", "{\"source\":\"" + received + "\",\"target\":" + group + ",\"enabled\":true}");
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_NE(member(parsed(a.body), "error").find("A received signal is never sent on"), std::string::npos) << a.body;
    EXPECT_EQ(rec.db("SELECT COUNT(*) FROM routes WHERE target_id=" + group), "0");

    // The symbol tables of the sender; a source key that names no source leaves the body's sender.
    a = rec.act("setup_fetch_mappings", "{\"sender\":\"Alpha\"}");
    EXPECT_EQ(a.status, 200) << a.body << rec.logs();
    EXPECT_NE(rec.audit().find("|setup_fetch_mappings|200 sender=Alpha\n"), std::string::npos);
    a = rec.act("setup_fetch_mappings", "{\"sender\":\"Nobody\",\"source\":\"77\"}");
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(member(parsed(a.body), "title"), "Symbol tables");
    EXPECT_NE(rec.audit().find("|setup_fetch_mappings|409 sender=Nobody\n"), std::string::npos);
    // With the sender stopped the request cannot go out.
    pub->stop();
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return rec.logs().find("the sender closed the connection") != std::string::npos; }, 30s, 100ms))
        << rec.logs();
    a = rec.act("setup_fetch_mappings", "{\"sender\":\"Alpha\"}");
    EXPECT_EQ(a.status, 409) << a.body;
}

}  // namespace

}  // namespace setup_remote_actions_test
