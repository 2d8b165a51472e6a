// The endpoint's speed on loopback: the round trip of a 200-byte binary message (client -> on_message ->
// net::send -> client), a stream of sends to one reading client, and the cost of one net::send call.
// Run a Release build: bench_net_endpoint [round trips] [stream messages]
#include <sys/resource.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "service/net/endpoint.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

double us(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int round_trips = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int stream = argc > 2 ? std::atoi(argv[2]) : 200000;

    std::atomic<int64_t> conn{0};
    net::endpoint_handlers h;
    h.on_open = [&](const net::conn_info& c) { conn = c.id; };
    h.on_message = [](int64_t id, std::string&& m) { net::send(id, std::move(m)); };
    net::endpoint_config c;
    c.name = "bench";
    c.ws_routes = {net::ws_route{"/*", true, 65536}};
    c.max_backpressure = 1u << 30;  // the stream below may run ahead of the reader; nothing is cut here
    net::endpoint ep;
    std::string error;
    if (!ep.start(c, h, error)) {
        std::fprintf(stderr, "start failed: %s\n", error.c_str());
        return 1;
    }

    asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(ep.config().port)));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1", "/");
    ws.binary(true);
    while (conn.load() == 0) std::this_thread::yield();

    const std::string payload(200, 'x');
    beast::flat_buffer buf;
    std::vector<double> rtt;
    rtt.reserve(static_cast<std::size_t>(round_trips));
    for (int i = 0; i < round_trips + 1000; ++i) {
        const auto t0 = clock_type::now();
        ws.write(asio::buffer(payload));
        ws.read(buf);
        const auto t1 = clock_type::now();
        buf.consume(buf.size());
        if (i >= 1000) rtt.push_back(us(t1 - t0));  // the first thousand warm up
    }
    std::printf("round trip of 200 bytes (%d): median %.1f us, p99 %.1f us\n", round_trips, percentile(rtt, 0.5),
                percentile(rtt, 0.99));

    // The stream: one thread hands the messages over as fast as it can; the client reads them all.
    std::vector<double> call;
    call.reserve(static_cast<std::size_t>(stream));
    const int64_t id = conn.load();
    rusage r0{};
    getrusage(RUSAGE_SELF, &r0);
    const auto s0 = clock_type::now();
    std::thread sender([&] {
        for (int i = 0; i < stream; ++i) {
            const auto t0 = clock_type::now();
            net::send(id, payload);
            call.push_back(us(clock_type::now() - t0));
        }
    });
    // The reader takes whole socket reads and counts frames by their size (a 200-byte binary frame from the server
    // is 202 bytes on the wire), so that the figure is the endpoint's, not the client library's.
    const std::size_t expected = static_cast<std::size_t>(stream) * (payload.size() + 2);
    std::vector<char> chunk(1 << 20);
    for (std::size_t got = 0; got < expected;) got += ws.next_layer().read_some(asio::buffer(chunk));
    const auto s1 = clock_type::now();
    sender.join();
    const double seconds = std::chrono::duration<double>(s1 - s0).count();
    rusage r1{};
    getrusage(RUSAGE_SELF, &r1);
    auto cpu = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("cpu of the whole process per message: %.2f us\n", (cpu(r1) - cpu(r0)) * 1e6 / stream);
    std::printf("stream of %d messages: %.0f messages/s received\n", stream, stream / seconds);
    std::printf("net::send call: median %.2f us, p99 %.2f us\n", percentile(call, 0.5), percentile(call, 0.99));

    ep.stop();
    return 0;
}
