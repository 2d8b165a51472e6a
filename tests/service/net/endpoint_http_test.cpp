// Plain HTTP on the endpoint: the request record, the body limit, the answer's exact bytes and the responder's
// rules (once, from any thread, never after the peer or the endpoint has gone).
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cctype>
#include <future>
#include <thread>

#include "service/net/endpoint.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/service/net/raw_peer.h"
#include "tests/service/net/recorder.h"
#include "tests/support/eventually.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap; GCC ships its runtime without the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace nettest;

// Drives the endpoint with hand-written HTTP bytes and compares what the caller receives and what
// goes back on the wire. Requests arrive in the recorder together with their responders;
// answer_next takes them in order of arrival, and the taken counter remembers how far it has come.
// Tests that need a late, repeated or foreign-thread answer fetch the responder themselves and
// leave that counter alone. Requests the endpoint refuses by itself never enter the recorder, so
// they must be read from the socket without calling answer_next. One connection often carries
// several requests, so each answer is read before the next is judged.
class EndpointHttp : public ::testing::Test {
protected:
    void start(net::endpoint_handlers h, uint32_t max_body = 65536, bool http = true) {
        net::endpoint_config c = local_config();
        c.http = http;
        c.max_body = max_body;
        c.ws_routes = {net::ws_route{"/ws", false, 65536}};
        std::string error;
        ASSERT_TRUE(ep.start(c, std::move(h), error)) << error;
        port = ep.config().port;
    }
    // Waits for the next request and answers it with r.
    net::http_request answer_next(const net::http_response& r) {
        // This method returns a value, so a fatal assertion cannot be used here. If the wait
        // fails, at() below throws instead of reading past the end.
        EXPECT_TRUE(rec.wait([&](const recorder& x) { return x.responders.size() > taken; }));
        return rec.read<net::http_request>([&](recorder& x) {
            x.responders.at(taken)(net::http_response(r));
            // The same index picks the responder and the request, as both lists grow together and
            // are not cleared here. The counter moves on only after both have been used.
            return x.requests.at(taken++);
        });
    }

    recorder rec;
    net::endpoint ep;
    int port = 0;
    std::size_t taken = 0;
};

std::string post(const std::string& target, std::size_t size) {
    return "POST " + target + " HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
           std::string(size, 'b');
}

// Splits the body in two so that neither chunk passes the limit alone: 1001 bytes become chunks of
// 500 and 501, written in hex as 1f4 and 1f5. Only an endpoint that adds the chunks up can refuse
// them. The size must be at least 2, because a first half of 0 would read as the closing chunk.
std::string chunked_post(std::size_t size) {
    std::string s = "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::size_t half = size / 2;
    for (std::size_t part : {half, size - half}) {
        char len[32];
        std::snprintf(len, sizeof len, "%zx\r\n", part);
        s += len + std::string(part, 'c') + "\r\n";
    }
    return s + "0\r\n\r\n";
}

TEST_F(EndpointHttp, TheRequestRecordAsTheCallerSeesIt) {
    start(rec.handlers());
    struct row {
        std::string request;
        std::string method, path, query;
    };
    // The method arrives in upper case even when sent as "get". The path keeps its percent
    // escapes, and the query starts after the first question mark, so "/p%20q?a?b" gives the query
    // "a?b".
    const std::vector<row> rows{
        {"get /a/b?x=1&y=2 HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/a/b", "x=1&y=2"},
        {"GET /end? HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/end", ""},
        {"DELETE /p%20q?a?b HTTP/1.1\r\nHost: a\r\n\r\n", "DELETE", "/p%20q", "a?b"},
        {"HEAD / HTTP/1.0\r\nHost: a\r\nConnection: keep-alive\r\n\r\n", "HEAD", "/", ""},
        // A GET on a WebSocket route without a key is a plain request.
        {"GET /ws?k=v HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "GET", "/ws", "k=v"},
    };
    // All rows share this connection. The HTTP/1.0 row therefore asks for keep-alive, without
    // which the connection would normally end with its answer.
    raw_peer p(port);
    for (const row& r : rows) {
        p.send(r.request);
        const net::http_request got = answer_next(net::http_response{});
        EXPECT_EQ(got.method, r.method) << r.request;
        EXPECT_EQ(got.path, r.path) << r.request;
        EXPECT_EQ(got.query, r.query) << r.request;
        EXPECT_EQ(got.peer, "127.0.0.1");
        EXPECT_TRUE(got.body.empty());
        // An answer to HEAD has no body, so the reader is told to stop after the head.
        EXPECT_FALSE(p.read_answer(5s, r.method == "HEAD").empty()) << r.request;
    }

    p.send(
        "POST /h HTTP/1.1\r\nHOST: a\r\nX-Twice: first\r\nx-twice: second\r\nContent-Type: text/plain\r\n"
        "Content-Length: 5\r\n\r\nhello");
    const net::http_request got = answer_next(net::http_response{});
    EXPECT_EQ(got.body, "hello");
    EXPECT_EQ(got.headers.at("host"), "a");
    // Names are stored in lower case, so X-Twice and x-twice are one key, and the later value
    // replaces the earlier.
    EXPECT_EQ(got.headers.at("x-twice"), "second");
    EXPECT_EQ(got.headers.at("content-type"), "text/plain");
    for (const auto& [name, value] : got.headers)
        for (char ch : name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch))) << name;
}

TEST_F(EndpointHttp, TheAnswerIsExactlyWhatTheCallerGave) {
    start(rec.handlers());
    raw_peer p(port);
    p.send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
    // Each field tests a rule of the writer: 201 has no phrase of its own and goes out as 200 OK,
    // an empty content type still gets its line, and the extra headers keep the given order, X-B
    // before X-A. Content-Length is added last from the body's size.
    net::http_response r;
    r.status = 201;
    r.content_type = "";
    r.headers = {{"X-B", "2"}, {"X-A", "1"}, {"Cache-Control", "no-store"}};
    r.body = "hi";
    answer_next(r);
    EXPECT_EQ(p.read_answer(),
              "HTTP/1.1 200 OK\r\nContent-Type: \r\nX-B: 2\r\nX-A: 1\r\nCache-Control: no-store\r\n"
              "Content-Length: 2\r\n\r\nhi");

    // HEAD: the length of the body, not the body; the next answer on the connection follows the head at once.
    p.send("HEAD /x HTTP/1.1\r\nHost: a\r\n\r\nGET /y HTTP/1.1\r\nHost: a\r\n\r\n");
    // Both requests are already sent. If the ten body bytes were written after the HEAD answer,
    // they would stand in front of the 404 and break the exact comparison below.
    net::http_response ten;
    ten.body = "0123456789";
    answer_next(ten);
    EXPECT_EQ(p.read_answer(5s, true),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 10\r\n\r\n");
    net::http_response after;
    after.status = 404;
    after.body = "{}";
    answer_next(after);
    EXPECT_EQ(p.read_answer(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}");
}

TEST_F(EndpointHttp, BodiesUpToMaxBodyReachTheCallerLongerOnesGet413) {
    const uint32_t limit = 1000;
    start(rec.handlers(), limit);
    const std::string too_large =
        "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 29\r\n"
        "\r\n{\"error\":\"request too large\"}";
    raw_peer p(port);
    // A plain POST names its length in the head, while a chunked one names no total, so its size
    // is known only by counting what arrives. Each way is tried at 1000 bytes, which pass, and at
    // 1001, which do not.
    for (bool chunked : {false, true}) {
        p.send(chunked ? chunked_post(limit) : post("/c", limit));
        const net::http_request got = answer_next(net::http_response{});
        EXPECT_EQ(got.body, std::string(limit, chunked ? 'c' : 'b'));
        EXPECT_NE(p.read_answer().find("200 OK"), std::string::npos);

        p.send(chunked ? chunked_post(limit + 1) : post("/c", limit + 1));
        // The endpoint wrote this answer itself. Calling answer_next here would wait for a request
        // that the recorder never gets.
        EXPECT_EQ(p.read_answer(), too_large) << chunked;
    }
    // The connection goes on after the refusal, and the caller never saw the oversized bodies.
    p.send(post("/after", 3));
    EXPECT_EQ(answer_next(net::http_response{}).path, "/after");
    EXPECT_FALSE(p.read_answer().empty());
    // The three are the two bodies of 1000 bytes and "/after".
    EXPECT_EQ(rec.read<std::size_t>([](const recorder& r) { return r.requests.size(); }), 3u);

    // A body far over the limit is read and dropped, not kept.
    raw_peer big(port);
    // 8 << 20 is 8 MiB, more than eight thousand times the limit.
    big.send(post("/big", 8 << 20));
    EXPECT_EQ(big.read_answer(10s), too_large);
}

// Heap bytes the process holds now (the sanitizer's count in the sanitized build).
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    // Large blocks are mapped outside the ordinary heap and counted apart in hblkhd. Without that
    // term a big body buffer would not show.
    return m.uordblks + m.hblkhd;
#endif
}

TEST_F(EndpointHttp, TheBodyLimitIsChosenFromTheWholeHeadAndNothingIsSetAsideAhead) {
    net::endpoint_config c = local_config();
    c.http = true;
    c.max_body = 1000;
    // Atomic because the endpoint raises it inside its callback while the test polls it.
    std::atomic<int> asked{0};
    c.body_limit = [&asked](const net::http_request& head) -> uint32_t {
        ++asked;
        const auto it = head.headers.find("cookie");
        const bool known = it != head.headers.end() && it->second == "s=good";
        // The large limit of 64 MiB needs the cookie, method and path to be there and the body to
        // be still empty. A body of 5000 bytes getting through thus shows that the callback saw
        // the complete head before any body. The path is compared without the query "?q=1".
        return known && head.method == "POST" && head.path == "/big" && head.body.empty() ? 64u << 20 : 1000;
    };
    std::string error;
    ASSERT_TRUE(ep.start(c, rec.handlers(), error)) << error;
    port = ep.config().port;

    struct row {
        std::string cookie;
        std::size_t size;
        bool taken;
    };
    // 5000 bytes pass only with the good cookie; 1000 bytes are within the small limit and pass
    // with any of these cookies. An empty cookie here means that no Cookie line is sent.
    const std::vector<row> rows{
        {"s=good", 5000, true}, {"", 5000, false}, {"s=bad", 5000, false}, {"", 1000, true}, {"s=bad", 1000, true}};
    raw_peer p(port);
    for (const row& r : rows) {
        p.send("POST /big?q=1 HTTP/1.1\r\nHost: a\r\n" + (r.cookie.empty() ? "" : "Cookie: " + r.cookie + "\r\n") +
               "Content-Length: " + std::to_string(r.size) + "\r\n\r\n" + std::string(r.size, 'b'));
        if (r.taken) {
            EXPECT_EQ(answer_next(net::http_response{}).body.size(), r.size) << r.cookie;
            EXPECT_NE(p.read_answer().find("200 OK"), std::string::npos) << r.cookie;
        } else {
            EXPECT_NE(p.read_answer().find("413 Payload Too Large"), std::string::npos) << r.cookie;
        }
    }

    // A declared length within the limit is only a promise: the endpoint holds what has come, not what was named.
    const std::size_t before = heap_in_use();
    // Read before the new request is sent, so a higher count later means that the endpoint has
    // judged this very head.
    const int asked_before = asked.load();
    raw_peer promise(port);
    promise.send("POST /big HTTP/1.1\r\nHost: a\r\nCookie: s=good\r\nContent-Length: " +
                 std::to_string(48u << 20) + "\r\n\r\n" + std::string(100, 'b'));
    ASSERT_TRUE(vlx_test::eventually([&] { return asked.load() > asked_before; }, 5s));
    // The limit is chosen before a buffer would be set aside, so the endpoint gets a moment to do
    // so before the heap is measured.
    std::this_thread::sleep_for(300ms);
    const std::size_t after = heap_in_use();
    // The request names 48 MiB and sends 100 bytes. The margin of 8 MiB absorbs unrelated
    // allocations, yet a buffer of the named size would go well past it.
    EXPECT_LT(after, before + (8u << 20)) << "held " << (after - before) << " bytes for a body of 100";
}

TEST_F(EndpointHttp, WithoutOnHttpEveryRequestGets404) {
    // No handler is installed, so the endpoint writes the 404 with its JSON body by itself.
    start(net::endpoint_handlers{});
    const http_answer a = http_call(port, "POST", "/anything", "x");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "{\"error\":\"not found\"}");
    EXPECT_EQ(a.fields.at("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(a.fields.count("date"), 0u);
    EXPECT_EQ(a.fields.count("server"), 0u);
}

TEST_F(EndpointHttp, WithHttpOffPlainRequestsNeverReachTheCaller) {
    start(rec.handlers(), 65536, false);
    const http_answer a = http_call(port, "GET", "/ws");
    EXPECT_EQ(a.status, 404);
    // With HTTP off the 404 has no body, unlike the JSON one sent when HTTP is on but has no
    // handler.
    EXPECT_TRUE(a.body.empty());
    EXPECT_TRUE(rec.read<bool>([](const recorder& r) { return r.requests.empty(); }));
}

TEST_F(EndpointHttp, AResponderWritesOnceFromAnyThreadAndNeverAfterThePeerLeft) {
    start(rec.handlers());
    // Returns a copy of the i-th responder without calling it, so the test can answer later, twice
    // or from another thread. The index counts requests over all connections of this test.
    auto responder_at = [&](std::size_t i) {
        EXPECT_TRUE(rec.wait([i](const recorder& r) { return r.responders.size() > i; }));
        return rec.read<net::responder>([i](recorder& r) { return r.responders.at(i); });
    };
    auto with_body = [](const char* body) {
        net::http_response r;
        r.body = body;
        return r;
    };
    raw_peer p(port);
    p.send("GET /twice HTTP/1.1\r\nHost: a\r\n\r\n");
    const net::responder answer = responder_at(0);
    std::thread([&] {
        answer(with_body("first"));
        answer(with_body("second"));
    }).join();
    // The thread has been joined, so both calls were made before anything is read.
    EXPECT_NE(p.read_answer().find("\r\n\r\nfirst"), std::string::npos);
    // Had the second answer been written, it would be the next thing on the wire.
    p.send("GET /next HTTP/1.1\r\nHost: a\r\n\r\n");
    responder_at(1)(with_body("next"));
    EXPECT_NE(p.read_answer().find("\r\n\r\nnext"), std::string::npos);

    // The peer leaves while its request waits; the late answer is dropped and the endpoint goes on serving.
    net::responder late;
    {
        raw_peer gone(port);
        gone.send("GET /late HTTP/1.1\r\nHost: a\r\n\r\n");
        // The peer goes out of scope with its request unanswered, while the responder lives on
        // outside the block.
        late = responder_at(2);
    }
    // Gives the endpoint time to notice that the peer has left before the answer comes.
    std::this_thread::sleep_for(50ms);
    std::thread([&] { late(with_body("late")); }).join();
    raw_peer again(port);
    again.send("GET /again HTTP/1.1\r\nHost: a\r\n\r\n");
    responder_at(3)(with_body("again"));
    EXPECT_NE(again.read_answer().find("\r\n\r\nagain"), std::string::npos);

    // After stop, answering is dropped silently.
    raw_peer last(port);
    last.send("GET /last HTTP/1.1\r\nHost: a\r\n\r\n");
    const net::responder after_stop = responder_at(4);
    ep.stop();
    after_stop(with_body("after stop"));
    EXPECT_TRUE(last.closed_within(5s));
}

TEST_F(EndpointHttp, AnAnswerGivenInsideOnHttpIsWrittenOnlyAfterItReturns) {
    std::promise<void> checked;
    // A shared_future can be copied into the handler, which a plain future cannot.
    std::shared_future<void> release = checked.get_future().share();
    net::endpoint_handlers h;
    h.on_http = [release](net::http_request&& r, net::responder answer) {
        net::http_response res;
        res.body = r.path;
        answer(std::move(res));
        // Holds the callback open after it has answered. The 5 s bound lets it end even if the
        // test never sets the promise.
        release.wait_for(5s);
    };
    start(h);
    raw_peer p(port);
    p.send("GET /now HTTP/1.1\r\nHost: a\r\n\r\n");
    // Nothing may arrive in these 300 ms, since the handler is still waiting for the promise. Once
    // that is set, the same answer must come through.
    EXPECT_TRUE(p.read_answer(300ms).empty()) << "written while on_http still ran";
    checked.set_value();
    EXPECT_NE(p.read_answer().find("\r\n\r\n/now"), std::string::npos);
}

TEST_F(EndpointHttp, AMalformedRequestIsRefusedAndTheConnectionClosed) {
    start(rec.handlers());
    // One has no valid request line, one names a version that is not served here, and one carries
    // a header value of 10000 bytes.
    const std::vector<std::string> bad_requests{"NOT A REQUEST\r\n\r\n", "GET / HTTP/2.0\r\nHost: a\r\n\r\n",
                                                "GET / HTTP/1.1\r\nX: " + std::string(10000, 'x') + "\r\n\r\n"};
    for (const std::string& bad : bad_requests) {
        // Each bad request needs a new connection because the endpoint closes the one it refused.
        raw_peer p(port);
        p.send(bad);
        EXPECT_NE(p.read_answer().find("400 Bad Request"), std::string::npos) << bad.substr(0, 20);
        EXPECT_TRUE(p.closed_within(5s));
    }
    EXPECT_TRUE(rec.read<bool>([](const recorder& r) { return r.requests.empty(); }));
}

}  // namespace
