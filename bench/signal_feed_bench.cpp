// Signal feed fan-out: one publisher on a TLS "/copier" endpoint and many receivers, each with its own access key of
// one group, connected with the receiver's own TLS client and its pin check. Events are published at a steady rate;
// measured are the time from publish to the arrival at each receiver, and the time spent inside publish.
//   bench_signal_feed [receivers, default 500] [events, default 2000] [events per second, default 200]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "service/net/endpoint.h"
#include "src/config/tls_identity.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/run/executor_slot.h"
#include "src/routing/run/position_book.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/publisher/publisher_links.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/routing/signal_feed/receiver/ws_conn.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace so = routing::signal_output;
namespace si = routing::signal_input;
using clock_type = std::chrono::steady_clock;

namespace {

// Publisher and receivers share one process, so one steady clock serves both ends. Main sets up a
// client group, a route from the channel to it, the endpoint and the publisher's links, then
// starts a thread that polls the publisher and one client thread per key. Once the receivers are
// connected, main writes each event's send time into sent_us and publishes it; a client uses the
// event's ticket to find that time again. Clients collect their figures privately and merge them
// at the end. The core mutex keeps polling and key creation apart, and published tells clients
// when silence means the end.
constexpr int32_t k_group = 7;
constexpr int64_t k_channel = 4711;

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now().time_since_epoch()).count();
}

class bench_source : public routing::routed_source {
public:
    int source_kind() const override { return 2; }
    int mt_version() const override { return 0; }
    uint64_t mtinstance_hash() const override { return k_channel; }
    int64_t mtinstance_hash_signed() const override { return k_channel; }
    std::string display_name() const override { return "bench"; }
    bool active() const override { return true; }
    qv_mfc_str fingerprint_short() const override { return qv_mfc_str("bench"); }
    qv_mfc_str log_name() const override { return qv_mfc_str("bench"); }
    std::shared_ptr<qv_log> logger() const override { return nullptr; }
    std::shared_ptr<zorbex_mt_database> dbhandler() const override { return nullptr; }
    double route_size_factor(const zorbex_route&) const override { return 1; }
    std::shared_ptr<config_handler> configuration() const override { return nullptr; }
    qv_mfc_str CreateOCAName(unsigned long long) const override { return qv_mfc_str(); }
    void addPosidClosed(uint64_t) override {}
    routing::position_book& book() override { return book_; }
    routing::executor_slot& exec_slot() override { return slot_; }

private:
    // The two accessors above return references, so the book and the slot have to live as long as
    // the source.
    routing::position_book book_;
    routing::executor_slot slot_;
};

}  // namespace

int main(int argc, char** argv) {
    const int receivers = argc > 1 ? std::atoi(argv[1]) : 500;
    const int events = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 200;
    // mkdtemp writes the folder's final name over the X characters, so this must be a writable
    // array and not a pointer to a literal.
    char folder[] = "/tmp/vlx-feed-bench-XXXXXX";
    if (!mkdtemp(folder) || !tls_identity::ensure(folder)) return 1;

    zorb_globals g(nullptr, nullptr);
    g.change_targets([](std::vector<zorb_globals::target_ptr>& v) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = k_group;
        t->kind = zorbex_target::client_group;
        t->enabled.store(true);
        v.push_back(t);
    });
    // The route joins the channel to the same group that the keys below are created for.
    g.change_routes([](std::vector<zorbex_route>& v) {
        zorbex_route r;
        r.source_uid = k_channel;
        r.target_id = k_group;
        r.enabled = true;
        v.push_back(r);
    });
    routing::set_run_globals(&g);

    net::endpoint remote;
    net::endpoint_config c;
    c.name = "bench remote";
    c.tls = true;
    c.cert_file = tls_identity::cert_path();
    c.key_file = tls_identity::key_path();
    c.ws_routes = {{"/copier", true, 65536}};
    net::endpoint_handlers h;
    // The three handlers pass the endpoint's connection events on to the publisher, with the
    // connection id tying them together.
    h.on_open = [](const net::conn_info& i) { so::conn_opened(i.id, i.peer); };
    h.on_message = [](int64_t id, std::string&& m) { so::conn_message(id, std::move(m)); };
    h.on_close = [](int64_t id) { so::conn_closed(id); };
    std::string error;
    if (!remote.start(c, h, error)) {
        std::fprintf(stderr, "endpoint: %s\n", error.c_str());
        return 1;
    }
    so::publisher_links l;
    l.has_registry = [] { return true; };
    // The view is filled for any channel, but only the benchmark's own channel is reported as
    // found.
    l.find_source = [](int64_t ch, so::source_view& v) {
        v.label = "bench";
        v.kind = 2;
        return ch == k_channel;
    };
    // A receiver opens its connection from the key alone, with no separate address, so the
    // publisher is told the loopback host here and the real port below. Other settings keep their
    // fallback.
    l.text_setting = [](const char* key, const std::string& fallback) {
        return std::string(key) == "/SignalOutput/public_host" ? std::string("127.0.0.1") : fallback;
    };
    // Read after start, since the configuration above names no port.
    const int port = remote.config().port;
    l.int_setting = [port](const char* key, int64_t fallback) {
        return std::string(key) == "/MTConnection/RemotePort" ? port : fallback;
    };
    so::set_links(l);
    if (!so::open(std::string(folder) + "/signal_output.db")) return 1;
    so::set_endpoint(&remote);

    // The core thread's fast tick, standing in.
    std::mutex core;
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop.load()) {
            {
                // Held for the poll only and released before the sleep, which leaves create_key
                // room to take the lock between polls.
                std::lock_guard<std::mutex> hold(core);
                so::poll();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // One slot more than there are events, because tickets start at 1 and index it directly: 2000
    // events need slots 1 to 2000. It is sized before the clients start and never grows, so their
    // references stay valid.
    std::vector<int64_t> sent_us(static_cast<size_t>(events) + 1, 0);
    std::mutex figures_lock;
    std::vector<int64_t> delivery;
    std::atomic<int> welcomed{0};
    std::atomic<bool> published{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < receivers; ++i) {
        std::string text;
        {
            std::lock_guard<std::mutex> hold(core);
            text = so::create_key("customer " + std::to_string(i), k_group, error);
        }
        routing::access_key::key key;
        if (routing::access_key::parse(text, key) != routing::access_key::result::ok) return 1;
        // The key is copied because it belongs to this loop pass; the rest is captured by
        // reference and outlives the threads, which main joins before it reports.
        clients.emplace_back([&, key] {
            si::ws_conn conn;
            std::string why;
            if (!conn.open(key, 20000, why, nullptr)) {
                std::fprintf(stderr, "connect: %s\n", why.c_str());
                return;
            }
            vlx_signal::hello hello = si::hello_of(key, {{static_cast<uint64_t>(k_channel), 0, 0}}, 0);
            if (!conn.send(vlx_signal::encode(hello))) return;
            std::string m;
            // The first message after hello counts as the welcome and is not decoded.
            if (conn.receive(m, 20000) != 0) return;
            ++welcomed;
            std::vector<int64_t> mine;
            for (int got = 0; got < events;) {
                // 0 means a message arrived and 2 ends the loop at once. Any other result is a
                // quiet spell, which ends the loop only after published is set.
                const int r = conn.receive(m, 500);
                if (r == 2) break;
                if (r != 0) {
                    if (published.load()) break;  // nothing more within half a second of the last event
                    continue;
                }
                vlx_signal::envelope e;
                // A message that does not decode is skipped and does not count towards the
                // expected events.
                if (vlx_signal::decode(m, e) != vlx_signal::refusal::ok) continue;
                // The clock is read after decoding, so the delivery figure includes the decoding
                // time.
                mine.push_back(now_us() - sent_us[e.event.ticket]);
                ++got;
            }
            // Each client takes this lock once, after its last event, so receivers do not wait for
            // one another while being measured.
            std::lock_guard<std::mutex> hold(figures_lock);
            delivery.insert(delivery.end(), mine.begin(), mine.end());
        });
    }
    while (so::receivers_connected() < receivers) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("%d receivers welcomed\n", welcomed.load());

    bench_source source;
    std::vector<int64_t> inside;
    // At the default 200 events per second this is 5000 us, so 2000 events take about 10 seconds.
    const auto period = std::chrono::microseconds(1000000 / rate);
    auto next = clock_type::now();
    for (int i = 1; i <= events; ++i) {
        routing::mt_event e;
        e.kind = routing::event_kind::close;
        e.ticket = static_cast<uint64_t>(i);
        e.symbol = "AAPL";
        // Stored before publish, because a receiver may look the time up before publish returns.
        sent_us[static_cast<size_t>(i)] = now_us();
        const int64_t t0 = now_us();
        so::publish(source, e);
        inside.push_back(now_us() - t0);
        // Counted from the previous due time, so the time spent inside publish does not stretch
        // the period.
        next += period;
        std::this_thread::sleep_until(next);
    }
    // Late deliveries get two seconds before published is set; from then on half a second of
    // silence makes a client stop.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    published.store(true);
    // The clients finish while the pump is still polling. After the join no other thread touches
    // delivery, so it is read without the lock.
    for (std::thread& t : clients) t.join();
    stop.store(true);
    pump.join();
    bench::print_percentiles("delivery", delivery);
    bench::print_percentiles("inside publish", inside);
    remote.stop();
    so::close();
    return 0;
}
