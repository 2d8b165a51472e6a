// Peers that connect and stall: the endpoint cuts them after its request deadline (made short here), while a
// request that waits for the caller's answer waits as long as the caller takes.
#include <gtest/gtest.h>

#include "service/net/endpoint.h"
#include "src/config/tls_identity.h"
#include "tests/service/net/raw_peer.h"
#include "tests/service/net/recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;

// Checks when the endpoint gives up on a quiet connection, with real sockets and a deadline of 300
// ms. A raw_peer sends part of a request, or a whole one, and the recorder keeps the responder so
// that the test decides when the answer goes out. Time spent waiting for the peer counts against
// the deadline; time spent waiting for the caller does not. The deadline is one setting for the
// process, so it is set before an endpoint starts and put back after the endpoint has stopped.
class EndpointDeadline : public ::testing::Test {
protected:
    void SetUp() override { net::detail::set_request_deadline_ms(300); }
    void TearDown() override {
        ep.stop();
        net::detail::set_request_deadline_ms(30000);
    }
    // A failed assertion in here leaves only this helper; the test that called it runs on.
    void start(net::endpoint_config c) {
        c.http = true;
        c.ws_routes = {net::ws_route{"/ws", false, 65536}};
        std::string error;
        ASSERT_TRUE(ep.start(c, rec.handlers(), error)) << error;
    }
    int port() const { return ep.config().port; }

    // Declared before ep so that it is destroyed after it: the endpoint's handlers record into
    // this object.
    recorder rec;
    net::endpoint ep;
};

TEST_F(EndpointDeadline, StalledRequestsAreCut) {
    start(local_config());
    const std::vector<std::string> stalls{
        "",                                                             // connects and says nothing
        "GET / HTTP/1.1\r\nHost: a\r\n",                                // stops inside the headers
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc",  // stops inside the body
        "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n",        // an upgrade request, unfinished
    };
    for (const std::string& s : stalls) {
        raw_peer p(port());
        p.send(s);
        // 5 s leaves a slow machine plenty of room over the 300 ms deadline, yet stays below the
        // usual 30000 ms, so the cut must come from the short setting.
        EXPECT_TRUE(p.closed_within(5s)) << s;
    }
    // A stalled request must leave no trace with the caller, neither as a request nor as an opened
    // WebSocket.
    EXPECT_TRUE(rec.read<bool>([](const recorder& r) { return r.requests.empty() && r.opened.empty(); }));
}

TEST_F(EndpointDeadline, AnIdleKeptAliveConnectionIsCutAfterItsAnswer) {
    start(local_config());
    raw_peer p(port());
    p.send("GET /one HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.responders.size() == 1; }));
    // The lambda has to return a value for read, so it returns a 0 that nobody uses.
    rec.read<int>([](recorder& r) {
        r.responders[0](net::http_response{});
        return 0;
    });
    EXPECT_FALSE(p.read_answer().empty());
    EXPECT_TRUE(p.closed_within(5s));
}

TEST_F(EndpointDeadline, AnUpgradePipelinedBehindARequestIsAnsweredOrCut) {
    start(local_config());
    raw_peer p(port());
    // The upgrade arrives while the first request waits for its answer; its client sends nothing more before a 101.
    p.send("GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
           "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.responders.size() == 1; }));
    rec.read<int>([](recorder& r) {
        r.responders[0](net::http_response{});
        return 0;
    });
    EXPECT_NE(p.read_answer().find("200 OK"), std::string::npos);
    const std::string next = p.read_answer(2s, true);
    // Both outcomes are accepted: a 101 answer, or a connection that closes. Only silence on an
    // open connection fails.
    if (next.find("101 Switching Protocols") == std::string::npos) {
        EXPECT_TRUE(p.closed_within(3s)) << "the connection is held past the deadline: " << next;
    }
}

TEST_F(EndpointDeadline, WaitingForTheCallersAnswerHasNoLimit) {
    start(local_config());
    raw_peer p(port());
    p.send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.responders.size() == 1; }));
    // 1200 ms is four times the deadline, so a limit that also covered the caller's time would
    // have cut the peer by now.
    EXPECT_FALSE(p.closed_within(1200ms));
    rec.read<int>([](recorder& r) {
        net::http_response res;
        res.body = "late but fine";
        r.responders[0](std::move(res));
        return 0;
    });
    EXPECT_NE(p.read_answer().find("late but fine"), std::string::npos);
}

TEST_F(EndpointDeadline, AnUnfinishedTlsHandshakeIsCut) {
    vlx_test::temp_dir dir;
    // The TLS identity is shared by the whole process, so it is reset before use and again at the
    // end.
    tls_identity::detail::reset_for_tests();
    ASSERT_TRUE(tls_identity::ensure(dir.str()));
    net::endpoint_config c = local_config();
    c.tls = true;
    c.cert_file = tls_identity::cert_path();
    c.key_file = tls_identity::key_path();
    start(c);
    raw_peer silent(port());
    EXPECT_TRUE(silent.closed_within(5s));
    raw_peer half(port());
    // The length of 5 is needed because the fourth byte is zero, where the string would otherwise
    // end.
    half.send(std::string("\x16\x03\x01\x00\x50", 5));  // a record header promising a hello that never comes
    EXPECT_TRUE(half.closed_within(5s));
    tls_identity::detail::reset_for_tests();
}

}  // namespace
