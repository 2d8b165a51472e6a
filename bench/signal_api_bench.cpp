// Signal API port latency: a WebSocket client bound to a source sends limit places and cancels at 500 per second
// on loopback; measured are the time from a line's arrival at the port to its event reaching the routing run (the
// port's wait figure) and the time from sending a line to reading its acknowledgement.
//   bench_signal_api [messages, default 5000]
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/config/qvpaths.h"
#include "src/core/core_thread.h"
#include "src/routing/signal_api/api_server.h"
#include "src/routing/signal_api/signal_api_links.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

namespace {

// Server, core thread and client all run in this one process. The core thread's tick polls the
// server, the links lead it from the token to the single stub source, and that source notes the
// port's wait figure for each event it is given. Main plays the client: it sends a line, blocks
// until a reply comes and only then sends the next, so at most one line is under way. g_lock
// guards g_wait_us between the routing run and the final report. Links and tick steps are set
// before the server starts.
std::mutex g_lock;
std::vector<long long> g_wait_us;

class bench_source : public routing::signal::api_source {
public:
    bool is_signal_api() const override { return true; }
    bool active() const override { return true; }
    bool being_deleted() const override { return false; }
    uint64_t mtinstance_hash() const override { return 77; }
    int64_t mtinstance_hash_signed() const override { return 77; }
    std::shared_ptr<qv_log> logger() const override { return nullptr; }
    std::string log_name() const override { return "bench"; }
    std::string fingerprint_short() const override { return ""; }
    void routing_run_event(const routing::mt_event&) override {
        std::lock_guard<std::mutex> g(g_lock);
        // The figure is fetched during the call, so an entry belongs to the event being handed
        // over; the event's own contents play no part.
        g_wait_us.push_back(routing::api_wait_us());
    }
    void routing_drain() override {}
    void position_report(const std::string&) override {}
};

// Takes a copy, so sorting leaves the caller's order alone. An empty list prints nothing, and the
// early return keeps v.size() - 1 from wrapping round.
void report(const char* what, std::vector<long long> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    // The index q * n is cut to a whole number and held to the last element: with n = 5000, p50
    // reads v[2500] and p99 reads v[4950].
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    std::printf("%-34s n=%zu  p50=%lld us  p99=%lld us  max=%lld us\n", what, v.size(), at(0.5), at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "vlx_signal_bench";
    std::filesystem::create_directories(root);
    qvpaths::set_data_root(gtstring<char>(root.string()));
    qvpaths::ensure_data_root();

    auto source = std::make_shared<bench_source>();
    routing::signal::api_links links;
    links.find_by_token = [source](const std::string& t) -> std::shared_ptr<routing::signal::api_source> {
        return t == "SIG-BENCH" ? source : nullptr;
    };
    // The id is ignored because there is only one source to find.
    links.find_source = [source](uint64_t) -> std::shared_ptr<routing::signal::api_source> { return source; };
    routing::signal::set_api_links(links);
    core::tick_steps steps;
    steps.api_server_poll = routing::api_server_poll;
    core::set_tick_steps(steps);
    core::detail::start_thread();
    // Port 0 leaves the choice of port to the system, so the client below has to ask
    // api_server_port() for it.
    if (!routing::api_server_start(0)) return 1;

    boost::asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(routing::api_server_port())));
    ws.handshake("127.0.0.1", "/");
    beast::flat_buffer buffer;
    ws.write(boost::asio::buffer(std::string(R"({"msg":"hello","id":0,"token":"SIG-BENCH"})")));
    // The reply to hello is read and dropped here; left unread, it would be taken for the
    // acknowledgement of the first timed line.
    ws.read(buffer);
    buffer.consume(buffer.size());

    std::vector<long long> ack_us;
    const auto step = std::chrono::microseconds(2000);  // 500 per second
    auto next = clock_type::now();
    for (int i = 0; i < messages; ++i) {
        std::this_thread::sleep_until(next);
        // The schedule moves on by a fixed 2 ms whatever the round trip took, so after a slow
        // reply the next lines go out at once until the lost time is made up.
        next += step;
        // Two messages share an order id: 6 places o3 and 7 cancels it. With an odd message count
        // the last place has no cancel.
        const std::string oid = "o" + std::to_string(i / 2);
        const std::string line =
            i % 2 == 0
                ? R"({"msg":"place","id":)" + std::to_string(i) + R"(,"oid":")" + oid +
                      R"(","symbol":"US500","side":"BUY","type":"LMT","qty_unit":"contracts","qty":1,"price":5000})"
                : R"({"msg":"cancel","id":)" + std::to_string(i) + R"(,"oid":")" + oid + R"("})";
        // The line is already built, so the figure covers only the write and the blocking read.
        const auto sent = clock_type::now();
        ws.write(boost::asio::buffer(line));
        ws.read(buffer);
        ack_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - sent).count());
        // A Beast read appends to the buffer, so it is emptied after each reply.
        buffer.consume(buffer.size());
    }
    ws.close(websocket::close_code::normal);

    // The thread whose tick polls the server ends before the server itself is stopped.
    core::detail::stop_thread();
    routing::api_server_stop();
    routing::signal::set_api_links({});
    std::filesystem::remove_all(root);
    std::lock_guard<std::mutex> g(g_lock);
    report("arrival to routing run (wait)", g_wait_us);
    report("send to acknowledgement", ack_us);
    return 0;
}
