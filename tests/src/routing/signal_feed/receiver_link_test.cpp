// The receiver's links and probe against a real publisher on the remote TLS port, a second TLS server with another
// key, scripted servers and a relay that cuts or freezes the link.
#include <regex>

#include "liball/std/one_line.h"
#include "src/config/qvpaths.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/routing/signal_feed/receiver/ws_conn.h"
#include "tests/src/routing/signal_feed/publisher_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/tcp_relay.h"

namespace receiver_link_test {

using namespace publisher_fixture;
namespace si = routing::signal_input;
using vlx_test::eventually;

// A "/copier" server that answers every message the way the test says.
struct scripted_server {
    // With nothing, the server keeps the connection open and silent, so the caller has to run into
    // its own time limit.
    enum class answer { nothing, garbage, close, refuse };
    net::endpoint ep;
    // Atomic because a test changes it while the server is running. It takes effect with the next
    // message.
    std::atomic<answer> mode{answer::nothing};
    std::string reason;  // of the refusal; set before the server starts
    // Counts connections that got through TLS and the upgrade. Zero here proves that a client gave
    // up during the handshake.
    std::atomic<int> opened{0};
    std::atomic<int> messages{0};

    // The certificate decides what the server plays: with the publisher's own files it satisfies
    // the pin of an issued key, with others it is an impostor. The config names no port, so read
    // port() after a successful start.
    bool start(const std::string& cert, const std::string& key) {
        net::endpoint_config c;
        c.name = "scripted";
        c.tls = true;
        c.cert_file = cert;
        c.key_file = key;
        c.ws_routes = {{"/copier", true, 65536}};
        net::endpoint_handlers h;
        h.on_open = [this](const net::conn_info&) { ++opened; };
        h.on_message = [this](int64_t id, std::string&&) {
            ++messages;
            if (mode == answer::garbage) net::send(id, "\xff\xfe not an envelope");
            if (mode == answer::close) net::close(id);
            if (mode == answer::refuse) {
                vlx_signal::refused r;
                r.reason = reason;
                net::send(id, vlx_signal::encode(r));
            }
        };
        h.on_close = [](int64_t) {};
        std::string error;
        return ep.start(c, h, error);
    }
    int port() const { return ep.config().port; }
};

// Runs the receiver's probe and links over real TLS connections on the local machine. The
// Publisher base supplies the sender, good_key() issues keys for it, and a relay can stand between
// the two to cut or freeze the traffic. Much of the behaviour shows only in the log, so the tests
// wait with eventually() and read the captured lines. The wait divisor and the idle limit are
// global to the process and are put back after each test.
class ReceiverLinks : public Publisher {
protected:
    void SetUp() override {
        Publisher::SetUp();
        ASSERT_TRUE(qvpaths::set_data_root(gtstring<char>(dir.str())));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        host = "127.0.0.1";
        // A divisor of 1 leaves the retry waits at full length. Tests that sit through several
        // retries raise it.
        si::detail::set_wait_divisor(1);
    }
    void TearDown() override {
        // The receiver stops before the relay and the publisher go down, so that no link is left
        // retrying against them. Its callbacks are dropped next, since they belong to the test
        // that set them.
        si::stop();
        si::set_links({});
        si::detail::set_wait_divisor(1);
        si::ws_conn::set_idle_limit(std::chrono::minutes(2));
        relay.stop();
        Publisher::TearDown();
    }

    // A key of the running publisher, naming the port given (the publisher's own by default).
    routing::access_key::key good_key(int port = 0) {
        // The port has to be in the config before issue() runs, because the key takes its port
        // from there. Passing a relay's port makes every link with this key go through the relay.
        config->set_int64("/MTConnection/RemotePort", port ? port : remote.config().port, true);
        return issue();
    }

    // Collects the delays in the order they were logged, over all links of the test. The logged
    // number is the full delay before the wait divisor is applied, so it stays the same however
    // much a test speeds up the waiting.
    std::vector<long long> retry_delays() {
        std::vector<long long> out;
        static const std::regex delay(" - retry in ([0-9]+) ms");
        for (const std::string& l : lines.all()) {
            std::smatch m;
            if (std::regex_search(l, m, delay)) out.push_back(std::stoll(m[1]));
        }
        return out;
    }

    vlx_test::tcp_relay relay;
};

TEST_F(ReceiverLinks, AProbeIsWelcomedOnlyByTheSenderTheKeyPins) {
    start_port();
    routing::access_key::key k = good_key();
    std::string sender, error;
    std::vector<si::offered> offered;
    ASSERT_TRUE(si::probe(routing::access_key::format(k), sender, offered, error, 5000)) << error;
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].name, "Alpha");
    EXPECT_EQ(offered[0].kind, "MT5");

    routing::access_key::key wrong = k;
    // Changes one character to another valid one, whatever it was before. The key still parses and
    // its pin still fits, so the refusal comes from the publisher's check of the secret.
    wrong.secret[0] = wrong.secret[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(si::probe(routing::access_key::format(wrong), sender, offered, error, 5000));
    EXPECT_EQ(error, "refused by the sender: unknown access key");
    // The prefix alone does not make a key: this text has it and is still turned down.
    EXPECT_FALSE(si::probe("VLX1-nothing", sender, offered, error, 5000));
    EXPECT_EQ(error, "this is not an access key of Vantolux (it starts with VLX1-)");

    // Another server with another key: the handshake fails before any upgrade, so it never sees the Hello.
    const std::string first_cert = tls_identity::cert_path(), first_key = tls_identity::key_path();
    vlx_test::temp_dir other_dir;
    tls_identity::detail::reset_for_tests();
    ASSERT_TRUE(tls_identity::ensure(other_dir.str()));
    const std::string other_cert = tls_identity::cert_path(), other_key = tls_identity::key_path();
    // Goes back to the first identity. The check on the path below confirms that the pin in k
    // still belongs to the identity in use.
    tls_identity::detail::reset_for_tests();
    ASSERT_TRUE(tls_identity::ensure(dir.str()));
    ASSERT_EQ(tls_identity::cert_path(), first_cert);
    scripted_server impostor;
    ASSERT_TRUE(impostor.start(other_cert, other_key));
    // Keeps the pin of k and changes nothing but the port, so the certificate is the one thing
    // that can fail.
    routing::access_key::key to_impostor = k;
    to_impostor.port = impostor.port();
    EXPECT_FALSE(si::probe(routing::access_key::format(to_impostor), sender, offered, error, 5000));
    EXPECT_EQ(error, si::k_identity_mismatch);
    EXPECT_EQ(impostor.opened.load(), 0);
    EXPECT_EQ(impostor.messages.load(), 0);

    // Scripted answers of a server that holds the pinned key.
    scripted_server script;
    // This server holds the publisher's own certificate and key. The pin is satisfied, and the
    // outcome depends only on how the Hello is answered.
    ASSERT_TRUE(script.start(first_cert, first_key));
    routing::access_key::key to_script = k;
    to_script.port = script.port();
    struct row {
        scripted_server::answer mode;
        std::string error;
    } rows[] = {
        {scripted_server::answer::nothing, "the sender did not answer in time"},
        {scripted_server::answer::garbage, "the sender answered something that could not be read"},
        {scripted_server::answer::close, "the sender closed the connection"},
    };
    for (const row& r : rows) {
        script.mode = r.mode;
        // The limit is shorter here because the silent row has to use it up in full.
        EXPECT_FALSE(si::probe(routing::access_key::format(to_script), sender, offered, error, 1500));
        EXPECT_EQ(error, r.error);
    }
}

TEST_F(ReceiverLinks, ARefusedLinkRetriesWithGrowingDelaysAndFromFiveAfterAWelcome) {
    start_port();
    routing::access_key::key k = good_key();
    routing::access_key::key wrong = k;
    wrong.secret[0] = wrong.secret[0] == 'a' ? 'b' : 'a';
    si::detail::set_wait_divisor(50);
    si::link refused("refused", wrong);
    refused.start({});
    // Seven logged delays mean six finished waits: 5 + 10 + 20 + 40 + 60 + 60 = 195 times the
    // base. With a base of at most 1500 ms and a divisor of 50 that is under 6 seconds, well
    // inside the limit of 20.
    ASSERT_TRUE(eventually([&] { return retry_delays().size() >= 7; }, std::chrono::seconds(20)));
    refused.stop();
    EXPECT_EQ(refused.text(), "refused by the sender: unknown access key");
    const std::vector<long long> d = retry_delays();
    // The base is not a fixed number, so it is worked out from the first delay, which is 5 times
    // the base. With a base of 1000 ms the series reads 5000, 10000, 20000, 40000 and then stays
    // at 60000.
    const long long base = d[0] / 5;
    EXPECT_GE(base, 500);
    EXPECT_LE(base, 1500);
    const long long factors[] = {5, 10, 20, 40, 60, 60, 60};
    for (size_t i = 0; i < std::size(factors); ++i) EXPECT_EQ(d[i], factors[i] * base) << i;

    // After a welcomed connection the series starts again at 5.
    si::link good("good", k);
    good.start({});
    ASSERT_TRUE(eventually([&] { return good.connected(); }));
    {
        // Calls into the publisher's key functions are made under the core lock. Disabling the key
        // makes the publisher close the welcomed connection.
        std::lock_guard<std::mutex> hold(core);
        ASSERT_TRUE(so::set_key_enabled(k.key_id, false));
    }
    ASSERT_TRUE(eventually([&] { return lines.count("the sender closed the connection - retry in") == 1; }));
    // The delay is 5 times the same base that the first link used, so the base is shared by links
    // and not drawn anew for each.
    EXPECT_EQ(retry_delays().back(), 5 * base);
    EXPECT_FALSE(good.connected());
}

TEST_F(ReceiverLinks, AStopEndsALinkAtOnceWhileItConnectsAndWhileItWaits) {
    // A listener that takes the TCP connection and never speaks TLS.
    start_port();
    ASSERT_TRUE(relay.start("127.0.0.1", 0, remote.config().port));
    // While frozen, the relay passes nothing on. The TCP connection stands but the TLS handshake
    // never gets an answer.
    relay.freeze();
    routing::access_key::key k = good_key();
    routing::access_key::key silent = k;
    silent.port = relay.port();
    auto timed_stop = [](si::link& l) {
        const auto t0 = std::chrono::steady_clock::now();
        l.stop();
        return std::chrono::steady_clock::now() - t0;
    };
    {
        si::link connecting("connecting", silent);
        connecting.start({});
        // Gives the link time to get into the handshake, so that the stop interrupts a connection
        // attempt in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LT(timed_stop(connecting), std::chrono::milliseconds(500));
    }
    routing::access_key::key wrong = k;
    wrong.secret[0] = wrong.secret[0] == 'a' ? 'b' : 'a';
    si::link waiting("waiting", wrong);
    waiting.start({});
    ASSERT_TRUE(eventually([&] { return !retry_delays().empty(); }));
    // The divisor is 1 here, so the first wait lasts seconds. A stop within 200 ms shows that the
    // wait was interrupted and did not simply run out.
    EXPECT_LT(timed_stop(waiting), std::chrono::milliseconds(200));
}

TEST_F(ReceiverLinks, TwoSourcesOfOneKeyShareALinkWhoseOutboxSurvivesAReconnect) {
    start_port();
    ASSERT_TRUE(relay.start("127.0.0.1", 0, remote.config().port));
    routing::access_key::key k = good_key(relay.port());
    const std::string text = routing::access_key::format(k);
    si::receiver_links l;
    l.remote_sources = [text] {
        // Both sources carry the same key text and differ only in their channel. That is what lets
        // them share one link.
        std::vector<si::remote_source> v(2);
        v[0] = {101, 101, "A", "Alpha", text, std::to_string(static_cast<uint64_t>(k_channel)), true, nullptr};
        v[1] = {102, 102, "B", "Alpha", text, "55", true, nullptr};
        return v;
    };
    si::set_links(l);
    si::detail::set_wait_divisor(100);
    // Links are started and their state is followed through si::poll(), so it has to run on every
    // try. Waiting without it would leave the sources unconnected.
    auto poll_until = [](auto condition) {
        return eventually([&] {
            si::poll();
            return condition();
        });
    };
    ASSERT_TRUE(poll_until([] { return si::link_of(101).connected && si::link_of(102).connected; }));
    EXPECT_EQ(si::S().links.size(), 1u);
    EXPECT_EQ(relay.connections(), 1);
    // No source has the key 999, so there is no link to ask on and the call returns false.
    EXPECT_FALSE(si::request_mappings(999));
    ASSERT_TRUE(si::request_mappings(101));
    ASSERT_TRUE(eventually([&] { return lines.count("asked for the symbol tables") == 1; }));

    // Queued while the link is down, sent after the next Welcome.
    relay.cut();
    ASSERT_TRUE(poll_until([] { return !si::link_of(101).connected; }));
    EXPECT_EQ(si::link_of(101).text, "the sender closed the connection");
    // Put straight into the link's outbox while there is no connection. It must be kept through
    // the retries and go out once the sender has welcomed the link again.
    si::S().links.begin()->second->queue(vlx_signal::encode_mapping_request());
    relay.restore();
    ASSERT_TRUE(poll_until([] { return si::link_of(101).connected; }));
    // The publisher's count goes from 1 to 2: one request from before the cut and the queued one.
    ASSERT_TRUE(eventually([&] { return lines.count("asked for the symbol tables") == 2; }));
}

TEST_F(ReceiverLinks, ASenderThatGoesSilentAfterTheWelcomeEndsTheConnectionAtTheIdleLimit) {
    start_port();
    ASSERT_TRUE(relay.start("127.0.0.1", 0, remote.config().port));
    // Set before the link starts so that its connection runs under the short limit. TearDown puts
    // the two minutes back.
    si::ws_conn::set_idle_limit(std::chrono::milliseconds(800));
    si::link l("silent", good_key(relay.port()));
    l.start({});
    ASSERT_TRUE(eventually([&] { return l.connected(); }));
    // Freezing keeps the TCP connection open, so no close ever arrives. Only the idle limit can
    // end the connection.
    relay.freeze();
    ASSERT_TRUE(eventually([&] { return !l.connected(); }, std::chrono::seconds(10)));
    // The text is the same as for a real close, so the log and the status do not tell the two
    // apart.
    EXPECT_EQ(l.text(), "the sender closed the connection");
}

// The sender's name, its signal names and its refusal reach the main log escaped: none of them begins a line of
// its own that the log reader would take as real.
TEST_F(ReceiverLinks, TextsOfTheSenderStayInsideTheirLogLine) {
    open_main_log();
    ASSERT_TRUE(config->set_str("/SignalOutput/sender_name", "Hub" + k_forged, true));
    {
        // The label is changed under the lock of the publisher's sources, and before the port
        // starts, so that the first Welcome already carries it.
        std::lock_guard<std::mutex> hold(sources_mutex);
        sources[k_channel].label = "Alpha" + k_forged;
    }
    start_port();
    const std::string text = routing::access_key::format(good_key());
    si::receiver_links l;
    l.remote_sources = [text] {
        // This source sits on channel 55, which the publisher does not offer. The Welcome
        // therefore reports it as gone.
        return std::vector<si::remote_source>{{102, 102, "B", "Hub", text, "55", true, nullptr}};
    };
    l.add_remote_sources = [](const std::string&, const std::string&, const std::vector<si::remote_pick>&,
                              std::string& error) {
        // Returning 0 with an error text leads the receiver to log that the signal could not be
        // added, a line that also contains the sender's name.
        error = "not in this test";
        return 0u;
    };
    si::set_links(l);
    // Records 55 as what this key offered before. Compared with that, the publisher's own channel
    // is new and 55 is missing, so one Welcome brings out both kinds of log line.
    si::note_offered(text, {55});
    ASSERT_TRUE(eventually([&] {
        si::poll();
        return lines.count("could not be added") == 1 && lines.count("no longer sends the signal") == 1;
    }));

    scripted_server script;
    // The reason is a plain string that the message handler reads, so it has to be set before the
    // server starts.
    script.reason = "no" + k_forged;
    script.mode = scripted_server::answer::refuse;
    ASSERT_TRUE(script.start(tls_identity::cert_path(), tls_identity::key_path()));
    routing::access_key::key to_script = good_key();
    to_script.port = script.port();
    si::link refused("refused", to_script);
    refused.start({});
    ASSERT_TRUE(eventually([&] { return !retry_delays().empty(); }));
    refused.stop();
    // The status text stays unescaped. Escaping happens where the line is logged, so a caller that
    // shows this text elsewhere has to escape it for that place.
    EXPECT_EQ(refused.text(), "refused by the sender: no" + k_forged) << "kept as sent";

    const std::string escaped = qvstr::one_line(k_forged);
    struct row {
        std::string func, part;
    } rows[] = {
        {"serve", "[SIGIN] connected to 'Hub" + escaped + "' at 127.0.0.1:"},
        {"on_welcome", "sends a new signal: Alpha" + escaped + " (Hub" + escaped + ") - added as a source"},
        {"on_welcome", "[SIGIN] a signal of 'Hub" + escaped + "' could not be added: not in this test"},
        {"on_welcome", "[SIGIN] 'Hub" + escaped + "' no longer sends the signal B"},
        {"run", "refused by the sender: no" + escaped + " - retry in "},
    };
    const auto all = main_log_lines();
    for (const row& r : rows) {
        int n = 0;
        for (const auto& line : all) n += line.ok && line.func == r.func && line.text.find(r.part) != std::string::npos;
        // Exactly one hit means that the escaped text stands in one well-formed line of the
        // expected function. Had the name broken the line, the part after it would be missing and
        // the count would be 0.
        EXPECT_EQ(n, 1) << r.part;
    }
    EXPECT_EQ(main_log_count("forged"), 0) << vlx_test::slurp(dir / "main.log");
}

}  // namespace receiver_link_test

namespace receiver_link_test {

TEST_F(ReceiverLinks, AnAnswerTooLargeForOneMessageSendsWholeTablesAndNamesTheOthers) {
    ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string()));
    const int64_t us = mapping::db().set_create("US", "", 0);
    const int64_t eu = mapping::db().set_create("EU", "", 0);
    // EU gets three rows and US stays empty, so the two tables differ in encoded size and a limit
    // can be put between them.
    for (const char* symbol : {"A", "B", "C"}) {
        mapping::mapping_row r;
        r.set_id = eu;
        r.symbol = symbol;
        r.target_kind = 2;
        r.target_symbol = std::string(symbol) + "X";
        ASSERT_GT(mapping::db().mapping_save(r), 0);
    }
    g->change_routes([&](std::vector<zorbex_route>& v) {
        v.at(0).mapping_set_id = us;
        // A copy, not a reference: push_back may move the vector's elements. The second route
        // differs in its target and uses the other table, so both tables belong to the answer.
        zorbex_route r = v.at(0);
        r.target_id = 8;
        r.mapping_set_id = eu;
        v.push_back(r);
    });
    start_port();
    const std::string text = routing::access_key::format(good_key());
    si::receiver_links l;
    l.remote_sources = [text] {
        return std::vector<si::remote_source>{
            {101, 101, "A", "Alpha", text, std::to_string(static_cast<uint64_t>(k_channel)), true, nullptr}};
    };
    si::set_links(l);
    // Room for the table without rows, not for both.
    so::detail::set_mapping_answer_limit(vlx_signal::encode(vlx_signal::mapping_sets{{{"US", 0, {}}}, 0, {}}).size() + 8);
    auto poll_until = [](auto condition) {
        return eventually([&] {
            si::poll();
            return condition();
        });
    };
    ASSERT_TRUE(poll_until([] { return si::link_of(101).connected; }));
    ASSERT_TRUE(si::request_mappings(101));
    // The limit is the size of an answer holding the empty US table alone, plus 8 bytes. US fits
    // whole, and EU with its three rows would go over, so it is left out as a whole table and not
    // cut in the middle.
    EXPECT_TRUE(poll_until([&] { return lines.count("[SIGIN] symbol tables cut: 1 of 2 sent") == 1; }));
    EXPECT_EQ(lines.count("Carol: symbol tables cut: 1 of 2 sent"), 1);
    EXPECT_EQ(lines.count("Carol: 1 symbol table(s) sent"), 1);
    // The limit is global to the process, so it is raised again to 15 MiB, or 15728640 bytes,
    // before another test asks for tables.
    so::detail::set_mapping_answer_limit(15u * 1024u * 1024u);
    // The database file lies in the test's own folder, and the store object outlives the test, so
    // it is closed here before that folder goes away.
    mapping::db().close();
}

}  // namespace receiver_link_test
