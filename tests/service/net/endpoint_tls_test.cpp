// The endpoint over TLS with the copier's own identity, the client trusting exactly that certificate.
#include <gtest/gtest.h>

#include "service/net/endpoint.h"
#include "src/config/tls_identity.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/service/net/recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;

// The tests share this setup: a fresh identity in its own directory and a client that trusts it.
// ep is declared last, so it is destroyed first and the recorder outlives the endpoint that was
// given its handlers.
class EndpointTls : public ::testing::Test {
protected:
    void SetUp() override {
        // The identity is process-wide state, as cert_path() takes no argument. Without the reset,
        // one set up by an earlier test could still be current here.
        tls_identity::detail::reset_for_tests();
        ASSERT_TRUE(tls_identity::ensure(dir.str()));
        // Taken while the identity from dir is current. The second test switches identities and
        // relies on trust still naming this certificate.
        trust.ca_file = tls_identity::cert_path();
    }
    void TearDown() override {
        ep.stop();
        tls_identity::detail::reset_for_tests();
    }

    vlx_test::temp_dir dir;
    client_options trust;
    recorder rec;
    net::endpoint ep;
};

TEST_F(EndpointTls, HttpAndWebSocketRoutesOverTls) {
    net::endpoint_config c = local_config("Remote API port (TLS)");
    c.tls = true;
    c.cert_file = tls_identity::cert_path();
    c.key_file = tls_identity::key_path();
    c.http = true;
    c.ws_routes = {{"/mt", true, 16777216}, {"/signal", false, 8192}, {"/copier", true, 65536}};
    net::endpoint_handlers h = rec.handlers();
    h.on_http = [](net::http_request&& r, net::responder answer) {
        net::http_response res;
        // Echoing method, path and body lets one comparison show that all three got through:
        // "POST", "/api/order" and "{}" become "POST /api/order {}".
        res.body = r.method + " " + r.path + " " + r.body;
        answer(std::move(res));
    };
    h.on_message = [](int64_t id, std::string&& m) { net::send(id, "got " + m); };
    std::string error;
    ASSERT_TRUE(ep.start(c, h, error)) << error;

    const http_answer a = http_call(ep.config().port, "POST", "/api/order", "{}", trust);
    EXPECT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(a.body, "POST /api/order {}");

    client_options signal = trust;
    signal.path = "/signal";
    ws_client ws;
    std::string why;
    ASSERT_TRUE(ws.connect(ep.config().port, signal, &why)) << why;
    // The handlers run apart from this thread, so opened[0] may be read only once the wait has
    // seen an entry.
    ASSERT_TRUE(rec.wait([](const recorder& r) { return r.opened.size() == 1; }));
    const net::conn_info info = rec.read<net::conn_info>([](const recorder& r) { return r.opened[0]; });
    EXPECT_EQ(info.path, "/signal");
    EXPECT_EQ(info.peer, "127.0.0.1");
    ws.send("order");
    const ws_message m = ws.read();
    EXPECT_EQ(m.data, "got order");
    // The second field of the "/signal" route is false, so the reply goes out as a text frame.
    EXPECT_FALSE(m.binary);
}

TEST_F(EndpointTls, AClientThatDoesNotTrustTheCertificateIsNotServed) {
    net::endpoint_config c = local_config();
    c.tls = true;
    c.cert_file = tls_identity::cert_path();
    c.key_file = tls_identity::key_path();
    c.http = true;
    std::string error;
    ASSERT_TRUE(ep.start(c, net::endpoint_handlers{}, error)) << error;
    // Trusting another certificate: the handshake fails on the client's own check.
    vlx_test::temp_dir other;
    // Only the process-wide identity changes here. The running endpoint keeps the certificate it
    // started with, which the last check confirms by connecting with trust.
    tls_identity::detail::reset_for_tests();
    ASSERT_TRUE(tls_identity::ensure(other.str()));
    client_options wrong;
    wrong.ca_file = tls_identity::cert_path();
    const http_answer a = http_call(ep.config().port, "GET", "/", "", wrong);
    // Status 0 means that no HTTP answer arrived, and the error must begin with "TLS: ".
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.error.rfind("TLS: ", 0), 0u) << a.error;
    // The trusted one is served, with the answer's own 404.
    EXPECT_EQ(http_call(ep.config().port, "GET", "/", "", trust).status, 404);
}

}  // namespace
