// WebSocket connections of the endpoint with real clients: upgrades and refusals, ids, frames by route, topics,
// sends from any thread, the limits on message size and backlog, idle connections and many clients at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <thread>

#include "service/net/endpoint.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/service/net/log_capture.h"
#include "tests/service/net/raw_peer.h"
#include "tests/service/net/recorder.h"

namespace {

using namespace nettest;

// A route holds the path, whether sends on it go out as binary frames, and the largest message
// accepted from the peer. {"/txt", false, 65536} thus sends text and takes up to 65536 bytes.
net::endpoint_config ws_config(std::vector<net::ws_route> routes, const std::string& name = "ws test") {
    net::endpoint_config c = local_config(name);
    c.ws_routes = std::move(routes);
    return c;
}

client_options at(const std::string& path) {
    client_options o;
    o.path = path;
    return o;
}

// on_upgrade decides each upgrade on a matching route before an id is given out. The test mixes
// accepted and refused clients, then checks the ids and the recorded requests to see that a
// refusal leaves no trace among the connections.
TEST(EndpointWs, UpgradeFilterTagAndRefusal) {
    recorder rec;
    net::endpoint_handlers h = rec.handlers();
    std::vector<net::http_request> asked;
    h.on_upgrade = [&](const net::http_request& r, std::string& tag) {
        asked.push_back(r);
        // Header names arrive as lower-case keys: the peers below send "Origin", and it is found
        // as "origin".
        if (r.headers.count("origin")) return false;
        // The tag set here comes back in conn_info: the query "t=42" gives "session t=42".
        tag = "session " + r.query;
        return true;
    };
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({{"/api/ws", false, 1024}}), h, error));
    const int port = ep.config().port;

    ws_client ok;
    ASSERT_TRUE(ok.connect(port, at("/api/ws?t=42")));
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 1; }));
    const net::conn_info info = rec.read<net::conn_info>([](const recorder& r) { return r.opened[0]; });
    EXPECT_EQ(info.path, "/api/ws");
    EXPECT_EQ(info.peer, "127.0.0.1");
    EXPECT_EQ(info.tag, "session t=42");
    EXPECT_EQ(net::peer(info.id), "127.0.0.1");
    EXPECT_EQ(ep.connections(), 1);

    // A refusal is a plain 403 with the body "refused", byte for byte, and takes no id.
    raw_peer refused(port);
    refused.send(
        "GET /api/ws HTTP/1.1\r\nHost: a\r\nOrigin: http://evil\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(refused.read_answer(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\nrefused");
    client_options from_browser = at("/api/ws");
    from_browser.headers = {{"Origin", "http://evil"}};
    ws_client browser;
    EXPECT_FALSE(browser.connect(port, from_browser));
    EXPECT_EQ(browser.refused_status, 403);

    ws_client next;
    ASSERT_TRUE(next.connect(port, at("/api/ws")));
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 2; }));
    // Two refusals lie between the two accepted clients, yet the ids are consecutive.
    EXPECT_EQ(rec.read<int64_t>([](const recorder& r) { return r.opened[1].id; }), info.id + 1);
    EXPECT_EQ(rec.read<std::size_t>([](const recorder& r) { return r.opened.size(); }), 2u);

    // The four are the first client, the raw refusal, the refused browser and the last client. The
    // handler is thus asked about refused upgrades too.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].query, "t=42");
    EXPECT_EQ(asked[0].headers.at("upgrade"), "websocket");
    EXPECT_TRUE(asked[0].body.empty());

    // A path that no route takes is no upgrade; with http off it is not found.
    ws_client elsewhere;
    EXPECT_FALSE(elsewhere.connect(port, at("/other")));
    EXPECT_EQ(elsewhere.refused_status, 404);
}

// Six clients alternate between two endpoints, even ones to a and odd ones to b. If each endpoint
// counted for itself, the same ids would turn up in both recorders.
TEST(EndpointWs, IdsAreUniqueAcrossEndpoints) {
    recorder ra, rb;
    net::endpoint a, b;
    std::string error;
    ASSERT_TRUE(a.start(ws_config({net::ws_route{}}, "a"), ra.handlers(), error));
    ASSERT_TRUE(b.start(ws_config({net::ws_route{}}, "b"), rb.handlers(), error));
    std::vector<std::unique_ptr<ws_client>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<ws_client>());
        ASSERT_TRUE(clients.back()->connect(i % 2 ? b.config().port : a.config().port));
        recorder& r = i % 2 ? rb : ra;
        // Client i is number i / 2 + 1 on its endpoint: for i = 4, a must have seen 3 connections.
        // Waiting here also finishes one opening before the next begins.
        ASSERT_TRUE(r.wait([n = i / 2 + 1](const recorder& x) { return x.opened.size() == std::size_t(n); }));
    }
    std::vector<int64_t> ids;
    for (recorder* r : {&ra, &rb})
        for (const auto& o : r->read<std::vector<net::conn_info>>([](const recorder& x) { return x.opened; }))
            ids.push_back(o.id);
    std::sort(ids.begin(), ids.end());
    ASSERT_GE(ids.front(), 1);
    // A step of exactly one between sorted neighbours rules out duplicates as well as gaps.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
}

TEST(EndpointWs, FramesFollowTheRouteAndPublishIsBinary) {
    recorder rec;
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({{"/bin", true, 65536}, {"/txt", false, 65536}}), rec.handlers(), error));
    ws_client bin, txt;
    ASSERT_TRUE(bin.connect(ep.config().port, at("/bin")));
    // Waiting for each opening before the next connect fixes the order, so that opened[0] is bin
    // and opened[1] is txt.
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 1; }));
    ASSERT_TRUE(txt.connect(ep.config().port, at("/txt")));
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 2; }));
    const int64_t bin_id = rec.read<int64_t>([](const recorder& r) { return r.opened[0].id; });
    const int64_t txt_id = rec.read<int64_t>([](const recorder& r) { return r.opened[1].id; });

    // Messages from the peer arrive whole, text or binary alike.
    bin.send(std::string("\x00\x01\xff", 3), true);
    // The order between two connections is not fixed by itself. The second client sends only after
    // the first message was recorded, so the indexes below hold.
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.messages.size() == 1; }));
    txt.send("hello", false);
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.messages.size() == 2; }));
    rec.read<int>([&](const recorder& r) {
        // The explicit length 3 is needed because the data starts with a zero byte, at which a
        // plain C string would end.
        EXPECT_EQ(r.messages[0], std::make_pair(bin_id, std::string("\x00\x01\xff", 3)));
        EXPECT_EQ(r.messages[1], std::make_pair(txt_id, std::string("hello")));
        return 0;
    });

    EXPECT_TRUE(net::send(bin_id, "to bin"));
    EXPECT_TRUE(net::send(txt_id, "to txt"));
    ws_message m = bin.read();
    EXPECT_EQ(m.data, "to bin");
    EXPECT_TRUE(m.binary);
    m = txt.read();
    EXPECT_EQ(m.data, "to txt");
    EXPECT_FALSE(m.binary);

    EXPECT_TRUE(net::subscribe(bin_id, "prices"));
    EXPECT_TRUE(net::subscribe(txt_id, "prices"));
    EXPECT_TRUE(net::subscribe(txt_id, "other"));
    EXPECT_TRUE(ep.publish("prices", "p1"));
    for (ws_client* c : {&bin, &txt}) {
        m = c->read();
        EXPECT_EQ(m.data, "p1");
        // This holds for txt as well: publish uses binary frames even where the route makes send()
        // use text.
        EXPECT_TRUE(m.binary);
    }
    // Unsubscribed, the publish passes it by: the marker sent after it is what arrives next.
    EXPECT_TRUE(net::unsubscribe(txt_id, "prices"));
    // With false, set_subscription has the effect of unsubscribe. Had it failed, bin would read
    // "p2" before "marker".
    EXPECT_TRUE(net::set_subscription(bin_id, "prices", false));
    EXPECT_TRUE(ep.publish("prices", "p2"));
    EXPECT_TRUE(ep.publish("other", "o1"));
    // A topic without subscribers is no error; publish still returns true.
    EXPECT_TRUE(ep.publish("nobody", "n1"));
    EXPECT_TRUE(net::send(bin_id, "marker"));
    EXPECT_EQ(bin.read().data, "marker");
    // txt left "prices" but still holds "other", so "o1" is the next thing it gets.
    EXPECT_EQ(txt.read().data, "o1");
    // An id that belongs to no connection is answered with false.
    EXPECT_FALSE(net::subscribe(987654321, "prices"));
}

TEST(EndpointWs, ASendInsideOnOpenArrivesFirst) {
    recorder rec;
    net::endpoint_handlers h = rec.handlers();
    std::atomic<bool> handed{false};
    // This replaces the recorder's own on_open, so rec.opened is not used in this test. The id
    // must already be good for send() while the handler runs.
    h.on_open = [&](const net::conn_info& c) { handed = net::send(c.id, "welcome " + std::to_string(c.id)); };
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({net::ws_route{}}), h, error));
    ws_client c;
    ASSERT_TRUE(c.connect(ep.config().port));
    const ws_message m = c.read();
    EXPECT_TRUE(handed);
    EXPECT_EQ(m.data.rfind("welcome ", 0), 0u) << m.data << m.error;
}

TEST(EndpointWs, CloseAfterSendsDeliversThemFirst) {
    recorder rec;
    net::endpoint_handlers h = rec.handlers();
    // What the bridge does with an expert advisor it refuses: a last word, then the close.
    h.on_message = [](int64_t id, std::string&& m) {
        // Fifty lines of a little over 4000 bytes put some 200 KB in front of the close, so a
        // close that dropped queued data would show as missing lines.
        for (int i = 0; i < 50; ++i) net::send(id, "line " + std::to_string(i) + std::string(4000, '.'));
        net::send(id, "refused: " + m);
        net::close(id);
    };
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({net::ws_route{}}), h, error));
    ws_client c;
    ASSERT_TRUE(c.connect(ep.config().port));
    c.send("hello");
    for (int i = 0; i < 50; ++i) ASSERT_EQ(c.read().data.rfind("line " + std::to_string(i) + ".", 0), 0u) << i;
    EXPECT_EQ(c.read().data, "refused: hello");
    EXPECT_TRUE(c.closed_within(5s));
    EXPECT_TRUE(rec.wait([](const recorder& r) { return r.closed.size() == 1; }));
    const int64_t id = rec.read<int64_t>([](const recorder& r) { return r.closed[0]; });
    // Checked only after the close was recorded; from then on the id is dead and send() returns
    // false.
    EXPECT_FALSE(net::send(id, "gone"));
    EXPECT_EQ(ep.connections(), 0);
}

TEST(EndpointWs, AnOversizedMessageClosesWithoutDelivery) {
    recorder rec;
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({{"/*", false, 1024}}), rec.handlers(), error));
    ws_client c;
    ASSERT_TRUE(c.connect(ep.config().port));
    // The limit is inclusive: 1024 bytes are delivered, while 1025 close the connection.
    c.send(std::string(1024, 'a'));
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.messages.size() == 1; }));
    c.send(std::string(1025, 'b'));
    EXPECT_TRUE(c.closed_within(5s));
    EXPECT_TRUE(rec.wait([](const recorder& r) { return r.closed.size() == 1; }));
    // Read after the close was recorded, so the oversized message had its chance to arrive and the
    // count is still 1.
    EXPECT_EQ(rec.read<std::size_t>([](const recorder& r) { return r.messages.size(); }), 1u);
}

TEST(EndpointWs, ASlowReaderIsCutWithOneLine) {
    // Declared before the endpoint and so destroyed after it, which keeps the log sink in place
    // until the endpoint is gone.
    log_capture logs;
    recorder rec;
    net::endpoint ep;
    net::endpoint_config c = ws_config({{"/*", true, 65536}}, "slow test");
    // The limit equals two of the 32768-byte chunks sent below.
    c.max_backpressure = 65536;
    std::string error;
    ASSERT_TRUE(ep.start(c, rec.handlers(), error));
    raw_peer reader(ep.config().port);
    ASSERT_NE(reader.upgrade("/feed").find("101 Switching Protocols"), std::string::npos);
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 1; }));
    const int64_t id = rec.read<int64_t>([](const recorder& r) { return r.opened[0].id; });

    // The peer reads nothing; the kernel's buffers fill, then the endpoint's queue passes the limit.
    const std::string chunk(32768, 'x');
    int handed = 0;
    // send() returns false once the connection is cut, which ends the loop. The cap of 20000
    // chunks, about 625 MiB, keeps the test from running forever if that never happens.
    while (net::send(id, chunk) && handed < 20000) {
        ++handed;
        // A short pause after every 64 chunks, 2 MiB, gives the server thread time to write.
        if (handed % 64 == 0) std::this_thread::sleep_for(1ms);
    }
    ASSERT_LT(handed, 20000) << "never cut";
    EXPECT_TRUE(rec.wait([id](const recorder& r) { return r.was_closed(id); }));
    EXPECT_EQ(logs.count("slow test: connection " + std::to_string(id) +
                         " (127.0.0.1) does not read - more than 65536 bytes waiting; it is CLOSED, the message "
                         "was not delivered"),
              1);
    // The shorter text would also match a second report worded differently, so this shows there
    // was a single one.
    EXPECT_EQ(logs.count("does not read"), 1);
    // Data already in the kernel's buffers comes before the end of the stream; closed_within reads
    // and drops it on the way.
    EXPECT_TRUE(reader.closed_within(10s));
    EXPECT_TRUE(ep.running());
}

TEST(EndpointWs, AnIdleConnectionIsClosedAndOneThatAnswersPingsStays) {
    recorder rec;
    net::endpoint ep;
    net::endpoint_config c = ws_config({net::ws_route{}});
    c.idle_timeout = 1;
    std::string error;
    ASSERT_TRUE(ep.start(c, rec.handlers(), error));
    ws_client alive;
    ASSERT_TRUE(alive.connect(ep.config().port));
    raw_peer mute(ep.config().port);
    ASSERT_NE(mute.upgrade("/").find("101"), std::string::npos);
    // Both must be open before the ids are read. alive connected first and is expected at
    // opened[0].
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 2; }));
    const int64_t alive_id = rec.read<int64_t>([](const recorder& r) { return r.opened[0].id; });

    // The mute peer never answers the pings and is closed; the Beast client, reading, answers them.
    std::thread later([alive_id] {
        std::this_thread::sleep_for(2500ms);
        net::send(alive_id, "still open");
    });
    // The late send has its own thread because this one must sit in read() the whole time: Beast
    // answers pings only while a read is in progress. The 2500 ms are well past the idle timeout,
    // so a connection closed as idle would give an error instead of the text.
    const ws_message m = alive.read(6s);
    later.join();
    EXPECT_EQ(m.data, "still open") << m.error;
    EXPECT_TRUE(mute.closed_within(3s));
    EXPECT_TRUE(rec.wait([](const recorder& r) { return r.closed.size() == 1; }));
}

TEST(EndpointWs, AHundredClientsLoseAndReorderNothing) {
    net::endpoint_handlers h;
    h.on_message = [](int64_t id, std::string&& m) { net::send(id, std::move(m)); };
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({net::ws_route{}}), h, error));
    const int port = ep.config().port;
    constexpr int clients = 100;
    constexpr int messages = 100;
    // Each thread writes only its own slot, so no lock is needed. The slots are read after all
    // threads have been joined.
    std::vector<std::string> faults(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            ws_client c;
            std::string error;
            if (!c.connect(port, {}, &error)) {
                faults[i] = "connect: " + error;
                return;
            }
            // Each client sends its whole batch before reading, so up to 100 echoes per connection
            // can be under way at once.
            for (int n = 0; n < messages; ++n) c.send(std::to_string(i) + ":" + std::to_string(n));
            for (int n = 0; n < messages; ++n) {
                const ws_message m = c.read(20s);
                // The text names client and position, "7:42" for message 42 of client 7. A lost,
                // reordered or misrouted echo therefore differs at the first wrong place, and the
                // client stops there.
                if (m.data == std::to_string(i) + ":" + std::to_string(n)) continue;
                faults[i] = "message " + std::to_string(n) + ": " + (m.ok ? m.data : m.error);
                return;
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < clients; ++i) EXPECT_EQ(faults[i], "") << "client " << i;
}

}  // namespace

namespace {

// A peer that sends small messages with Nagle's algorithm on (as the test client does, and an EA may) holds its
// second message until the first is acknowledged. Once the endpoint has written to it, the kernel would hold that
// acknowledgment back for up to 40 ms: each answer the peer gives right after a message of ours would reach the
// caller 40 ms late.
TEST(EndpointWs, APeersSmallMessagesAreNotHeldUpByAcknowledgmentsHeldBack) {
    // m guards id and arrived, which the endpoint's handlers write and this thread reads. All of
    // these are declared before ep, so they outlive it.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::chrono::steady_clock::time_point> arrived;
    int64_t id = 0;
    net::endpoint_handlers h;
    h.on_open = [&](const net::conn_info& info) {
        std::lock_guard<std::mutex> g(m);
        id = info.id;
        cv.notify_all();
    };
    h.on_message = [&](int64_t, std::string&&) {
        std::lock_guard<std::mutex> g(m);
        arrived.push_back(std::chrono::steady_clock::now());
        cv.notify_all();
    };
    net::endpoint ep;
    std::string error;
    ASSERT_TRUE(ep.start(ws_config({net::ws_route{}}), h, error));
    ws_client c;
    ASSERT_TRUE(c.connect(ep.config().port));
    {
        std::unique_lock<std::mutex> lk(m);
        // Ids start at 1, so 0 can stand for "not opened yet".
        ASSERT_TRUE(cv.wait_for(lk, 5s, [&] { return id != 0; }));
    }
    std::vector<int64_t> gaps_ms;
    for (int round = 0; round < 8; ++round) {
        // The endpoint must write first in each round, since that is what brings on the delayed
        // acknowledgment. Then the peer sends its two small messages back to back.
        ASSERT_TRUE(net::send(id, "tick"));
        ASSERT_TRUE(c.read().ok);
        ASSERT_TRUE(c.send("a"));
        ASSERT_TRUE(c.send("b"));
        std::unique_lock<std::mutex> lk(m);
        // Each round adds two arrivals: round 0 waits for 2 and compares entries 1 and 0, round 7
        // waits for 16 and compares entries 15 and 14.
        const size_t want = 2 * static_cast<size_t>(round + 1);
        ASSERT_TRUE(cv.wait_for(lk, 5s, [&] { return arrived.size() >= want; }));
        gaps_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(arrived[want - 1] - arrived[want - 2])
                              .count());
    }
    std::sort(gaps_ms.begin(), gaps_ms.end());
    // Index 4 of the eight sorted gaps must be under 20 ms, half of the 40 ms delay. Up to three
    // rounds slowed by a busy machine are tolerated, a delay in each round is not.
    EXPECT_LT(gaps_ms[gaps_ms.size() / 2], 20) << "median gap between two messages sent together";
}

}  // namespace
