// Starting, stopping and restarting an endpoint on real sockets: busy ports, the log lines, the clean-up of every
// connection at stop, the sink, and a callback that throws.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "service/net/endpoint.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/service/net/log_capture.h"
#include "tests/service/net/raw_peer.h"
#include "tests/service/net/recorder.h"

namespace {

using namespace nettest;

// Another program's listener on 127.0.0.1, with the socket options it chose.
class port_holder {
public:
    // An option of 0 sets none. The address keeps port 0, so the system picks a free port, and
    // getsockname then tells which. If bind or listen fails, port() stays 0, which the caller must
    // check for.
    explicit port_holder(int option) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        if (option) ::setsockopt(fd_, SOL_SOCKET, option, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0) return;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~port_holder() { release(); }
    // May be called more than once. Setting fd_ to -1 keeps the destructor from closing a number
    // that the system may have given to another socket since.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Binds to ::1 instead of only creating a socket, as a machine may know the IPv6 family and still
// have no loopback address for it.
bool ipv6_available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(EndpointLifecycle, BusyPortFailsWithTheTextAndALaterStartWorks) {
    // However the other program opened the port, the endpoint never shares it.
    for (int option : {0, SO_REUSEADDR, SO_REUSEPORT}) {
        // A fresh capture for each option, so that the counts of 1 below belong to this pass
        // alone.
        log_capture logs;
        port_holder other(option);
        ASSERT_GT(other.port(), 0);
        net::endpoint ep;
        net::endpoint_config c = local_config("busy test");
        c.port = other.port();
        // Filled beforehand to show that start overwrites the text on failure and, further down,
        // empties it on success.
        std::string error = "stale";
        EXPECT_FALSE(ep.start(c, {}, error)) << option;
        const std::string text =
            "port " + std::to_string(other.port()) + " could not be opened on 127.0.0.1 (in use by another program?)";
        EXPECT_EQ(error, text);
        EXPECT_FALSE(ep.running());
        EXPECT_EQ(logs.count("busy test: " + text), 1);
        // The number beside each line is its level: 2 for this failure, where the lines for
        // listening and closing carry 0.
        EXPECT_EQ(logs.lines().back().first, 2);

        other.release();
        // The same endpoint and the same settings are used again, so a failed start must leave
        // nothing behind that blocks the next one.
        EXPECT_TRUE(ep.start(c, {}, error)) << error;
        EXPECT_TRUE(error.empty());
        EXPECT_TRUE(ep.running());
        EXPECT_EQ(logs.count("busy test listening on ws://127.0.0.1:" + std::to_string(c.port)), 1);
    }
}

TEST(EndpointLifecycle, ATakenExtraPortFailsTheWholeStartNamingTheMainPort) {
    port_holder other(0);
    net::endpoint ep;
    net::endpoint_config c = local_config();
    // Borrows a port from the system and gives it back, so that the main port is known by number
    // and can be opened. The failure then comes from the extra port, though the text names the
    // main one.
    port_holder free_one(0);
    const int main_port = free_one.port();
    free_one.release();
    c.port = main_port;
    c.extra_ports = {other.port()};
    std::string error;
    EXPECT_FALSE(ep.start(c, {}, error));
    EXPECT_EQ(error,
              "port " + std::to_string(main_port) + " could not be opened on 127.0.0.1 (in use by another program?)");
    // Connecting is the proof that the main port was given up along with the extra one.
    raw_peer probe(main_port);
    EXPECT_FALSE(probe.ok()) << "the main port must not serve after a failed start";
}

TEST(EndpointLifecycle, ExtraPortsServeAndPortZeroReportsThePortThatListens) {
    net::endpoint ep;
    recorder rec;
    net::endpoint_config c = local_config();
    c.http = true;
    // Zero asks the system for a port. After start, config() holds the real number in its place,
    // for extra ports as for the main one.
    c.extra_ports = {0};
    std::string error;
    ASSERT_TRUE(ep.start(c, rec.handlers(), error)) << error;
    ASSERT_GT(ep.config().port, 0);
    ASSERT_GT(ep.config().extra_ports[0], 0);
    EXPECT_NE(ep.config().port, ep.config().extra_ports[0]);
    for (int port : {ep.config().port, ep.config().extra_ports[0]}) {
        raw_peer p(port);
        ASSERT_TRUE(p.ok());
        p.send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
        ASSERT_TRUE(rec.wait([](const recorder& r) { return !r.responders.empty(); }));
        rec.read<int>([](recorder& r) {
            r.responders.back()(net::http_response{});
            // Without this the second pass would find the first port's used responder, and its
            // wait would end before the new request had arrived.
            r.responders.clear();
            return 0;
        });
        EXPECT_NE(p.read_answer().find("200 OK"), std::string::npos);
    }
}

TEST(EndpointLifecycle, RestartLogsClosedThenListeningWithTheNewSettings) {
    log_capture logs;
    net::endpoint ep;
    std::string error;
    net::endpoint_config c = local_config("restart test");
    ASSERT_TRUE(ep.start(c, {}, error));
    const int first = ep.config().port;
    c.http = true;
    // Starting while running first closes the old listener, which is why "closed" stands between
    // the two "listening" lines. The new settings replace the old ones as a whole.
    ASSERT_TRUE(ep.start(c, {}, error));
    const int second = ep.config().port;
    EXPECT_TRUE(ep.config().http);
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(0, "restart test listening on ws://127.0.0.1:" + std::to_string(first)));
    EXPECT_EQ(lines[1], std::make_pair(0, std::string("restart test closed")));
    EXPECT_EQ(lines[2], std::make_pair(0, "restart test listening on ws://127.0.0.1:" + std::to_string(second)));

    // The second start serves plain requests, which the first did not.
    EXPECT_EQ(http_call(second, "GET", "/").status, 404);
    ep.stop();
    ep.stop();
    // Two lines for three closings asked for: one from the restart and one from the first stop.
    // The second stop finds nothing running and logs nothing.
    EXPECT_EQ(logs.count("restart test closed"), 2);
    EXPECT_FALSE(ep.running());
}

TEST(EndpointLifecycle, StopOnANeverStartedEndpointDoesNothing) {
    log_capture logs;
    {
        net::endpoint ep;
        ep.stop();
        ep.stop();
        EXPECT_FALSE(ep.running());
        EXPECT_EQ(ep.connections(), 0);
        // Publishing without a running endpoint returns false and does not throw.
        EXPECT_FALSE(ep.publish("t", "m"));
    }
    EXPECT_TRUE(logs.lines().empty());
}

TEST(EndpointLifecycle, StopClosesEveryConnectionAndForgetsTheirIds) {
    recorder rec;
    net::endpoint ep;
    net::endpoint_config c = local_config();
    c.ws_routes = {net::ws_route{}};
    std::string error;
    ASSERT_TRUE(ep.start(c, rec.handlers(), error));
    std::vector<std::unique_ptr<ws_client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<ws_client>());
        ASSERT_TRUE(clients.back()->connect(ep.config().port));
    }
    // A client may finish connecting before the endpoint has reported the opening, so the test
    // waits for all three reports before it counts.
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 3; }));
    EXPECT_EQ(ep.connections(), 3);
    // Copied out before the stop, because the ids are still needed when their connections are
    // gone.
    const auto opened = rec.read<std::vector<net::conn_info>>([](const recorder& r) { return r.opened; });
    for (const auto& o : opened) EXPECT_EQ(net::peer(o.id), "127.0.0.1");
    // A plain socket that never sends a byte is closed too.
    raw_peer idle(ep.config().port);

    ep.stop();
    EXPECT_FALSE(ep.running());
    EXPECT_EQ(ep.connections(), 0);
    // There is no wait here on purpose of the check: when stop returns, the close of each of the
    // three connections must already have been reported.
    rec.read<int>([&](const recorder& r) {
        EXPECT_EQ(r.closed.size(), 3u);
        for (const auto& o : opened) EXPECT_TRUE(r.was_closed(o.id)) << o.id;
        return 0;
    });
    // net::send and net::peer take an id and no endpoint, so they must cope with ids that outlived
    // their connection: one returns false, the other an empty string.
    for (const auto& o : opened) {
        EXPECT_FALSE(net::send(o.id, "late"));
        EXPECT_EQ(net::peer(o.id), "");
    }
    for (auto& cl : clients) EXPECT_TRUE(cl->closed_within(5s));
    EXPECT_TRUE(idle.closed_within(5s));
    EXPECT_FALSE(ep.publish("t", "m"));
}

TEST(EndpointLifecycle, AnEmptyBindListensOnEveryInterface) {
    log_capture logs;
    recorder rec;
    net::endpoint ep;
    net::endpoint_config c = local_config("all interfaces");
    c.bind = "";
    c.ws_routes = {net::ws_route{}};
    std::string error;
    ASSERT_TRUE(ep.start(c, rec.handlers(), error)) << error;
    // The bind address is printed as given, so an empty one leaves nothing between the slashes and
    // the colon.
    EXPECT_EQ(logs.count("all interfaces listening on ws://:" + std::to_string(ep.config().port)), 1);
    ws_client v4;
    ASSERT_TRUE(v4.connect(ep.config().port));
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 1; }));
    const std::string peer = rec.read<std::string>([](const recorder& r) { return r.opened[0].peer; });
    // Without IPv6 the peer's address comes in its plain IPv4 form, and the rest of the test
    // cannot run. The skip also leaves the test at this point.
    if (!ipv6_available()) {
        EXPECT_EQ(peer, "127.0.0.1");
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    // An IPv4 peer of a dual-stack listener arrives IPv4-mapped, written out in full, and is not loopback.
    EXPECT_EQ(peer, "0000:0000:0000:0000:0000:ffff:7f00:0001");
    EXPECT_FALSE(net::is_loopback(peer));
    client_options o;
    o.host = "::1";
    ws_client v6;
    ASSERT_TRUE(v6.connect(ep.config().port, o));
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 2; }));
    // The second entry is the IPv6 client, since the IPv4 one was seen to open before this client
    // connected.
    const int64_t id = rec.read<int64_t>([](const recorder& r) { return r.opened[1].id; });
    EXPECT_EQ(net::peer(id), "0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_TRUE(net::is_loopback(net::peer(id)));
    // An id that names no connection gives an empty address, not that of another peer.
    EXPECT_EQ(net::peer(id + 1000), "");
}

TEST(EndpointLifecycle, TlsWithAMissingKeyFailsNamingTheCertificate) {
    log_capture logs;
    net::endpoint ep;
    net::endpoint_config c = local_config("tls test");
    c.tls = true;
    // Neither path exists, and the error names the certificate's path for both. The failure must
    // also leave the endpoint stopped.
    c.cert_file = "/nonexistent/api_cert.pem";
    c.key_file = "/nonexistent/api_key.pem";
    std::string error;
    EXPECT_FALSE(ep.start(c, {}, error));
    EXPECT_EQ(error, "the TLS certificate or key could not be loaded (/nonexistent/api_cert.pem)");
    EXPECT_EQ(logs.count("tls test: the TLS certificate or key could not be loaded"), 1);
    EXPECT_FALSE(ep.running());
}

TEST(EndpointLifecycle, TheSinkGetsLinesOnlyWhileInstalled) {
    net::endpoint ep;
    std::string error;
    // Removes the sink first, so the line about listening goes nowhere. The capture begins only
    // after the start, which leaves the closing line as the one line it can hold.
    net::set_log({});
    ASSERT_TRUE(ep.start(local_config("sink test"), {}, error));
    log_capture logs;
    ep.stop();
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "sink test closed");
}

TEST(EndpointLifecycle, AThrowingCallbackClosesOnlyItsConnection) {
    log_capture logs;
    recorder rec;
    net::endpoint_handlers h = rec.handlers();
    // Replaces only this callback. The recorder's others stay in place, and the wait for the
    // closed connection below depends on them.
    h.on_message = [&rec](int64_t id, std::string&& m) {
        // The endpoint has to catch this itself: an exception that leaves a thread's function ends
        // the whole process. It logs the callback's name with the exception's text and drops the
        // connection that sent the message.
        if (m == "boom") throw std::runtime_error("bad message");
        net::send(id, "echo " + m);
    };
    net::endpoint ep;
    net::endpoint_config c = local_config("throw test");
    c.ws_routes = {net::ws_route{}};
    std::string error;
    ASSERT_TRUE(ep.start(c, h, error));
    ws_client a, b;
    ASSERT_TRUE(a.connect(ep.config().port));
    ASSERT_TRUE(b.connect(ep.config().port));
    a.send("boom");
    EXPECT_TRUE(a.closed_within(5s));
    EXPECT_TRUE(logs.wait_for("throw test: on_message threw: bad message"));
    // The close is still reported for the connection whose callback threw, so a caller can clean
    // up as after any other close.
    EXPECT_TRUE(rec.wait([](const recorder& r) { return r.closed.size() == 1; }));
    EXPECT_TRUE(ep.running());
    // The second client was connected all along, and its echo shows that both its connection and
    // the message callback still work.
    b.send("still here");
    EXPECT_EQ(b.read().data, "echo still here");
}

}  // namespace
