// The Signal API port over real sockets: the server on a free loopback port, its turns on the real core thread,
// Beast clients on the other side, and sources that record what reaches them.
#include "src/routing/signal_api/api_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "liball/std/log_qv.h"
#include "src/config/qvpaths.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/routing/mt_targets/mt_target_protocol.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/links/run_links.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/routing/signal_api/signal_books.h"
#include "src/routing/mt_targets/token_guard.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/routing/routing_fixture.h"
#include "tests/support/eventually.h"

using routing::mt_event;
using vlx_test::eventually;

namespace {

// Every event routed by every source, in the order the routing run got them.
struct routed_log {
    std::mutex m;
    std::vector<std::pair<uint64_t, mt_event>> events;
    // Takes m itself, so a caller that already holds m must not call it: the mutex is not
    // recursive. Tests wait on the size first and lock afterwards.
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return events.size();
    }
};

// Stands in for a configured source. The server reaches it through the links of the fixture, tests
// flip signal_api and on to provoke refusals, and routed events land in the log that both sources
// share, tagged with the hash.
class recording_source : public routing::signal::api_source {
public:
    recording_source(uint64_t hash, std::shared_ptr<qv_log> log, routed_log& routed)
        : hash_(hash), log_(std::move(log)), routed_(routed) {}
    bool signal_api = true;
    bool on = true;
    std::vector<std::string> reports;

    bool is_signal_api() const override { return signal_api; }
    bool active() const override { return on; }
    bool being_deleted() const override { return false; }
    uint64_t mtinstance_hash() const override { return hash_; }
    // Clears the top bit instead of reinterpreting it: 0x8000000000000011 becomes 17, whereas a
    // plain cast to a signed type is negative. The ledger and the stored routes use this form;
    // signal_source_connected is asked with the plain cast.
    int64_t mtinstance_hash_signed() const override { return static_cast<int64_t>(hash_ & ~(1ull << 63)); }
    std::shared_ptr<qv_log> logger() const override { return log_; }
    std::string log_name() const override { return "src" + std::to_string(hash_); }
    std::string fingerprint_short() const override { return "fp"; }
    void routing_run_event(const mt_event& e) override {
        std::lock_guard<std::mutex> g(routed_.m);
        routed_.events.emplace_back(hash_, e);
    }
    void routing_drain() override {}
    void position_report(const std::string& report) override { reports.push_back(report); }

private:
    uint64_t hash_;
    std::shared_ptr<qv_log> log_;
    routed_log& routed_;
};

// The log source is registered and later cleared as a free function, which has no fixture to reach
// into, so the log sits in a global that SetUp fills and TearDown resets.
std::shared_ptr<qv_log> g_main;
std::shared_ptr<qv_log> main_log_of_test() { return g_main; }

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Carries id 2 and oid o1, which is why the answers to it are checked as ack(2, ...) and later
// lines refer to o1.
const char* const place_lmt =
    R"({"v":1,"msg":"place","id":2,"oid":"o1","symbol":"US500","side":"BUY","type":"LMT","qty_unit":"contracts",)"
    R"("qty":1,"price":5000})";

// Builds the exact answer text, member order included, because tests compare strings. ack(3,
// false, "bad_token") yields {"v":1,"msg":"ack","id":3,"ok":false,"code":"bad_token"}; an empty
// code leaves that member out.
std::string ack(long long id, bool ok, const std::string& code = "") {
    std::string s = "{\"v\":1,\"msg\":\"ack\",\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false");
    if (!code.empty()) s += ",\"code\":\"" + code + "\"";
    return s + "}";
}

// Runs the server and the core thread inside the test process with two sources, A with a log and B
// without. SetUp installs links, settings and tick steps before it starts the thread, and TearDown
// stops the thread before it takes them away again. Tests open the port themselves, so they can
// change links or sources first.
class SignalApiPort : public vlx_test::globals_fixture {
protected:
    static constexpr uint64_t hash_a = 0x8000000000000011ull;  // negative as int64
    static constexpr uint64_t hash_b = 22;

    void SetUp() override {
        globals_fixture::SetUp();
        ASSERT_TRUE(qvpaths::set_data_root(dir.str()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        g_main = std::make_shared<qv_log>(gtstring<char>((dir / "main.log").string()), false, 0, 0x20, 6);
        core::set_main_log_source(main_log_of_test);
        source_log = std::make_shared<qv_log>(gtstring<char>((dir / "source.log").string()), false, 0, 0x20, 6);
        sources[hash_a] = std::make_shared<recording_source>(hash_a, source_log, routed);
        sources[hash_b] = std::make_shared<recording_source>(hash_b, nullptr, routed);
        tokens = {{"SIG-AAAA", hash_a}, {"SIG-BBBB", hash_b}};
        routing::signal::api_links l;
        l.find_by_token = [this](const std::string& token) -> std::shared_ptr<routing::signal::api_source> {
            const auto it = tokens.find(token);
            return it == tokens.end() ? nullptr : sources[it->second];
        };
        l.find_source = [this](uint64_t hash) -> std::shared_ptr<routing::signal::api_source> {
            // count comes first because operator[] on the map would insert a null source for an
            // unknown hash.
            return sources.count(hash) ? sources[hash] : nullptr;
        };
        l.globals = [this] { return g.get(); };
        routing::signal::set_api_links(std::move(l));
        // With zero, the plain tests see no held signals; SignalApiBoarding sets 60 to get them.
        g->boarding_timeout = 0;
        core::tick_steps steps;
        // Lines and posts wait in a queue until this poll runs on the core thread; without it a
        // queued line would get no answer.
        steps.api_server_poll = routing::api_server_poll;
        core::set_tick_steps(steps);
        core::detail::start_thread();
    }
    void TearDown() override {
        // The thread goes first: its ticks call into the server, whose links and gate use the
        // fixture's members. Clearing those while it still ran could pull them away in the middle
        // of a turn.
        core::detail::stop_thread();
        routing::api_server_stop();
        routing::perf_close();  // a test that opened the ledger and failed early
        core::set_tick_steps({});
        routing::signal::set_api_links({});
        routing::set_order_gate({});
        core::clear_main_log_source(main_log_of_test);
        qvpaths::set_data_root(gtstring<char>());
        g_main.reset();
        globals_fixture::TearDown();
    }
    int open_port() {
        // Port 0 lets the system choose a free port, so the real number has to be asked for
        // afterwards.
        EXPECT_TRUE(routing::api_server_start(0));
        return routing::api_server_port();
    }
    bool connect(nettest::ws_client& c, int port) { return c.connect(port, {"127.0.0.1", "/any"}); }
    std::string read(nettest::ws_client& c) { return c.read().data; }
    std::string log_text(const std::shared_ptr<qv_log>& log, const char* file) {
        // Closes the log before reading so that the file is complete. Tests do this last, after
        // the lines they look for have been written.
        log->close_log();
        return slurp(dir / file);
    }

    // Declared before sources because each source keeps a reference to it; members are destroyed
    // in reverse order, so the map goes first.
    routed_log routed;
    std::shared_ptr<qv_log> source_log;
    std::map<uint64_t, std::shared_ptr<recording_source>> sources;
    std::map<std::string, uint64_t> tokens;
};

// Each row sends one request and fixes status and body together. The status tells the kind of
// failure: 403 for a web page's origin, 405 for the method, 404 for the path, 401 for the token,
// 400 for a malformed message. A well-formed signal that cannot be carried out, such as a modify
// of an unknown oid, still gets 200 with ok false in the body.
TEST_F(SignalApiPort, HttpPostsGetTheirStatuses) {
    const int port = open_port();
    nettest::client_options from_page;
    from_page.headers = {{"Origin", "http://example.com"}};
    const struct {
        const char* method;
        const char* path;
        std::string body;
        nettest::client_options options;
        int status;
        std::string answer;
    } cases[] = {
        {"POST", "/signal", R"({"msg":"heartbeat"})", from_page, 403,
         R"({"error":"requests from a web page are refused"})"},
        {"GET", "/signal", "", {}, 405, R"({"error":"POST a signal to /signal"})"},
        {"POST", "/other", "{}", {}, 404, R"({"error":"POST a signal to /signal"})"},
        {"POST", "/signal", R"({"msg":"hello","id":3,"token":"nope"})", {}, 401, ack(3, false, "bad_token")},
        {"POST", "/signal", R"({"msg":"hello",)", {}, 400, ack(-1, false, "bad_message")},
        {"POST", "/v1/signal", R"({"msg":"hello","id":4,"token":"SIG-AAAA"})", {}, 200, ack(4, true)},
        {"POST", "/signal", R"({"msg":"heartbeat","token":"SIG-AAAA"})", {}, 200, R"({"v":1,"msg":"heartbeat"})"},
        {"POST",
         "/signal",
         R"({"msg":"modify","id":5,"oid":"x","token":"SIG-AAAA"})",
         {},
         200,
         ack(5, false, "oid_unknown")},
        {"POST",
         "/signal",
         R"({"msg":"place","id":6,"oid":"x","symbol":"X","token":"SIG-AAAA"})",
         {},
         400,
         ack(6, false, "bad_message")},
        {"POST",
         "/signal",
         R"({"v":2,"msg":"heartbeat","id":7,"token":"SIG-AAAA"})",
         {},
         400,
         ack(7, false, "bad_message")},
    };
    for (const auto& c : cases) {
        nettest::http_answer a = nettest::http_call(port, c.method, c.path, c.body, c.options);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body;
        EXPECT_EQ(a.body, c.answer) << c.body;
        EXPECT_EQ(a.fields["content-type"], "application/json; charset=utf-8");
    }
    // An HTTP client never makes its source connected.
    EXPECT_FALSE(routing::signal_source_connected(static_cast<long long>(hash_a)));
}

// Walks one connection through its life: unbound, bound by its hello, then placing, modifying and
// cancelling the order o1. Each answer is read before the next line is sent, which keeps the steps
// apart.
TEST_F(SignalApiPort, WebSocketClientPlacesModifiesAndCancelsAfterItsHello) {
    const int port = open_port();
    nettest::ws_client c;
    ASSERT_TRUE(connect(c, port));
    // Before a hello: heartbeats are answered, orders refused, and the connection stays.
    c.send(R"({"msg":"heartbeat"})");
    EXPECT_EQ(read(c), R"({"v":1,"msg":"heartbeat"})");
    c.send(place_lmt);
    EXPECT_EQ(read(c), ack(2, false, "bad_token"));
    // An id of 12.9 is cut to 12 and still echoed, although the message itself is refused because
    // its version is a string.
    c.send(R"({"v":"1","msg":"heartbeat","id":12.9})");
    EXPECT_EQ(read(c), ack(12, false, "bad_message"));
    c.send("not json");
    EXPECT_EQ(read(c), ack(-1, false, "bad_message"));

    c.send(R"({"v":1,"msg":"hello","id":1,"token":"SIG-AAAA","client":"bot"})");
    EXPECT_EQ(read(c), ack(1, true));
    c.send(place_lmt);
    EXPECT_EQ(read(c), ack(2, true));
    // The cut goes toward zero: -3.5 gives -3, where rounding down would give -4. The message also
    // omits v, which is accepted.
    c.send(R"({"msg":"modify","id":-3.5,"oid":"o1","price":5010})");
    EXPECT_EQ(read(c), ack(-3, true));
    // vpos 0 comes back as the position report US500=0, the only report expected from this run.
    c.send(R"({"msg":"cancel","id":4,"oid":"o1","vpos":0})");
    EXPECT_EQ(read(c), ack(4, true));
    c.send(R"({"msg":"cancel","id":5,"oid":"o1"})");
    EXPECT_EQ(read(c), ack(5, false, "oid_unknown"));

    // Polls first and locks afterwards, since size() takes the same mutex. The three events are
    // one each for place, modify and cancel; the refused lines add none.
    ASSERT_TRUE(eventually([&] { return routed.size() == 3; }));
    std::lock_guard<std::mutex> g(routed.m);
    // A resting order is routed as modify_pending already when it is placed.
    EXPECT_EQ(routed.events[0].second.kind, routing::event_kind::modify_pending);
    EXPECT_EQ(routed.events[0].second.price, 5000);
    EXPECT_EQ(routed.events[1].second.price, 5010);
    EXPECT_EQ(routed.events[2].second.kind, routing::event_kind::cancel_pending);
    EXPECT_EQ(routed.events[0].second.source, hash_a);
    EXPECT_EQ(sources[hash_a]->reports, std::vector<std::string>{"US500=0"});
    const std::string log = log_text(source_log, "source.log");
    EXPECT_NE(log.find("[SIGNAL] client connected: session"), std::string::npos);
    EXPECT_NE(log.find("[SIGNAL] cancel REFUSED (oid_unknown): oid 'o1' is not live"), std::string::npos);
}

// A fill of a resting order is recorded in the performance ledger as copied and routed nowhere.
TEST_F(SignalApiPort, FillsGoToTheLedgerOnly) {
    ASSERT_TRUE(routing::perf_open((dir / "performance.db").string()));
    const int port = open_port();
    nettest::ws_client c;
    ASSERT_TRUE(connect(c, port));
    c.send(R"({"msg":"hello","id":1,"token":"SIG-AAAA"})");
    EXPECT_EQ(read(c), ack(1, true));
    c.send(place_lmt);
    EXPECT_EQ(read(c), ack(2, true));
    c.send(R"({"msg":"fill","id":3,"oid":"o1","qty":0.5,"price":4999})");
    EXPECT_EQ(read(c), ack(3, true));
    // The heartbeat's answer follows the fill through the same session, so by then a routed fill
    // would have shown up in the log. The single event is the place.
    c.send(R"({"msg":"heartbeat"})");
    EXPECT_EQ(read(c), R"({"v":1,"msg":"heartbeat"})");
    EXPECT_EQ(routed.size(), 1u);
    routing::perf_close();
    // The row as stored: unit, verdict and targets are columns the reader of performance.db does not get back.
    vlx_test::raw_db raw((dir / "performance.db").string());
    // The empty field between the last two bars is targets: the fill went to none. A second row
    // would add a comma and break the match. The id is the hash without its top bit, 17.
    EXPECT_EQ(raw.text("SELECT group_concat(qty||'|'||qty_unit||'|'||verdict||'|'||targets||'|'||source_id) FROM "
                       "source_events"),
              "0.5|contracts|copied||" + std::to_string(sources[hash_a]->mtinstance_hash_signed()));
}

TEST_F(SignalApiPort, RefusedHellosCloseTheConnection) {
    const int port = open_port();
    // SIG-BBBB now names a known source of the wrong kind. Both tokens get the same answer on the
    // wire, and only the log tells the cases apart.
    sources[hash_b]->signal_api = false;
    for (const char* token : {"SIG-NONE", "SIG-BBBB"}) {
        nettest::ws_client c;
        ASSERT_TRUE(connect(c, port));
        c.send(std::string(R"({"msg":"hello","id":9,"token":")") + token + "\"}");
        EXPECT_EQ(read(c), ack(9, false, "bad_token"));
        EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
    }
    // A terminal's hello without a target backend in the build is refused too.
    nettest::ws_client t;
    ASSERT_TRUE(connect(t, port));
    t.send(R"({"v":1,"msg":"hello","id":1,"role":"target","token":"T"})");
    EXPECT_EQ(read(t), ack(1, false, "bad_message"));
    const std::string log = log_text(g_main, "main.log");
    EXPECT_NE(log.find("hello REFUSED - no source with this token"), std::string::npos);
    EXPECT_NE(log.find("hello REFUSED - the token belongs to a source that is not a Signal API source"),
              std::string::npos);
}

TEST_F(SignalApiPort, TerminalsThatSayTargetBelongToTheTargetBackend) {
    std::mutex m;
    std::vector<std::string> lines;
    std::vector<int> closed;
    // Starts from a copy of the installed links so that the source lookups stay, and adds the
    // target hooks.
    routing::signal::api_links l = *routing::signal::links();
    l.target_hello = [](const routing::mtt::inbound& hello, long long, const std::string&, std::string& reply) {
        reply = R"({"v":1,"msg":"welcome"})";
        // The number returned here comes back as the first argument of target_line and
        // target_closed, which is how 3 gets into the expected line and the closed list.
        return hello.token == "T" ? 3 : 0;
    };
    l.target_line = [&](int target, long long, const std::string& line) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(std::to_string(target) + ":" + line);
    };
    l.target_closed = [&](int target, long long) {
        std::lock_guard<std::mutex> g(m);
        closed.push_back(target);
    };
    routing::signal::set_api_links(std::move(l));
    const int port = open_port();
    nettest::ws_client t;
    ASSERT_TRUE(connect(t, port));
    t.send(R"({"v":1,"msg":"hello","role":"target","token":"T","account":"1"})");
    EXPECT_EQ(read(t), R"({"v":1,"msg":"welcome"})");
    // A valid source token, sent after the target hello, must be passed on as a plain line and
    // must not bind the session to source A.
    t.send(R"({"msg":"hello","token":"SIG-AAAA"})");
    t.close();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return closed.size() == 1;
    }));
    EXPECT_EQ(lines, std::vector<std::string>{R"(3:{"msg":"hello","token":"SIG-AAAA"})"});
    EXPECT_EQ(closed, std::vector<int>{3});
    EXPECT_FALSE(routing::signal_source_connected(static_cast<long long>(hash_a)));
}

// Bindings are counted per source. Only the first client to arrive and the last to leave change
// the source's state, so two clients produce a single event of each kind.
TEST_F(SignalApiPort, ClientsOfOneSourceRaiseOneConnectAndOneDisconnect) {
    const int port = open_port();
    nettest::ws_client a, b;
    ASSERT_TRUE(connect(a, port));
    ASSERT_TRUE(connect(b, port));
    for (auto* c : {&a, &b}) {
        c->send(R"({"msg":"hello","id":1,"token":"SIG-AAAA"})");
        EXPECT_EQ(read(*c), ack(1, true));
    }
    const long long src = static_cast<long long>(hash_a);
    EXPECT_TRUE(routing::signal_source_connected(src));
    a.close();
    ASSERT_TRUE(eventually([] { return routing::api_server_sessions() == 1; }));
    EXPECT_TRUE(routing::signal_source_connected(src));
    b.close();
    ASSERT_TRUE(eventually([] { return routing::api_server_sessions() == 0; }));
    EXPECT_FALSE(routing::signal_source_connected(src));
    std::lock_guard<std::mutex> g(host.m);
    EXPECT_EQ(std::count(host.kinds.begin(), host.kinds.end(), 0), 1);
    EXPECT_EQ(std::count(host.kinds.begin(), host.kinds.end(), 1), 1);
}

// Boarding holds every line of a session bound to source A until ready is set.
class SignalApiBoarding : public SignalApiPort {
protected:
    // Adds a route from source A to target 1 on top of the base setup and keeps the gate closed by
    // leaving ready false. Source B gets no route, so B's signals wait only because A's are held
    // in front of them. The port opens last, when timeout and gate are in place.
    void SetUp() override {
        SignalApiPort::SetUp();
        stored_target(1, zorbex_target::ib_login, "U1");
        ASSERT_EQ(g->load_targets(), 1);
        auto t = std::make_shared<zorbex_target>(*g->target(1));
        t->enabled = true;
        ASSERT_TRUE(g->save_target(t));
        add_source(sources[hash_a]->mtinstance_hash_signed());
        stored_route(sources[hash_a]->mtinstance_hash_signed(), 1);
        ASSERT_EQ(g->load_routes(), 1);
        g->boarding_timeout = 60;
        routing::set_order_gate([this](int) { return ready.load(); });
        port = open_port();
    }
    // Connects c and binds it to A, which is not held: an unbound session's lines never are.
    void bind_to_a(nettest::ws_client& c) {
        ASSERT_TRUE(connect(c, port));
        c.send(R"({"msg":"hello","id":1,"token":"SIG-AAAA"})");
        EXPECT_EQ(read(c), ack(1, true));
    }
    // Atomic because the test thread sets it while the gate reads it from the core thread.
    std::atomic<bool> ready{false};
    int port = 0;
};

// Inside the boarding window a source routed to a target that cannot trade yet is held, and every later signal
// waits behind it, so that both go out in arrival order once the target can trade.
TEST_F(SignalApiBoarding, BoardingHoldsSignalsUntilTheRoutedTargetCanTrade) {
    nettest::ws_client a, b;
    ASSERT_TRUE(connect(a, port));
    ASSERT_TRUE(connect(b, port));
    a.send(R"({"msg":"hello","id":1,"token":"SIG-AAAA"})");
    EXPECT_EQ(read(a), ack(1, true));
    b.send(R"({"msg":"hello","id":1,"token":"SIG-BBBB"})");
    EXPECT_EQ(read(b), ack(1, true));
    a.send(place_lmt);
    // B sends only after A's hold is reported, otherwise B's place could be handled before there
    // was anything to wait behind.
    ASSERT_TRUE(eventually([&] { return host.said("signals are HELD until it is (at most 60 s"); }));
    b.send(place_lmt);
    b.send(R"({"msg":"heartbeat"})");  // every line of a bound session waits, a heartbeat too
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(routed.size(), 0u);

    ready = true;
    EXPECT_EQ(read(a), ack(2, true));
    EXPECT_EQ(read(b), ack(2, true));
    EXPECT_EQ(read(b), R"({"v":1,"msg":"heartbeat"})");
    ASSERT_TRUE(eventually([&] { return routed.size() == 2; }));
    {
        std::lock_guard<std::mutex> g(routed.m);
        EXPECT_EQ(routed.events[0].first, hash_a);
        EXPECT_EQ(routed.events[1].first, hash_b);
    }
    // A later line is handled in a later turn, after the turn that released the held ones wrote its line.
    a.send(R"({"msg":"heartbeat"})");
    EXPECT_EQ(read(a), R"({"v":1,"msg":"heartbeat"})");
    const std::string log = log_text(g_main, "main.log");
    size_t n = 0;
    // Counts the release line: one for the whole queue, not one per source or signal.
    for (size_t at = 0; (at = log.find("boarding over - held signals went out", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 1u) << log;
}


// A refused hello ends the session's binding at once: the lines behind it, released in the same turn, must not go
// to the source the session was bound to before.
TEST_F(SignalApiBoarding, ARefusedSecondHelloBindsNothing) {
    nettest::ws_client c;
    bind_to_a(c);
    sources[hash_b]->on = false;
    c.send(R"({"msg":"hello","id":9,"token":"SIG-BBBB"})");
    ASSERT_TRUE(eventually([&] { return host.said("signals are HELD until it is"); }));
    c.send(place_lmt);
    // Lets the place join the queue behind the held hello, so that one turn releases both.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ready = true;
    // The place's answer is posted behind the close, so the client never reads it.
    EXPECT_EQ(read(c), ack(9, false, "bad_token"));
    EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
    ASSERT_TRUE(eventually([] { return routing::api_server_sessions() == 0; }));
    EXPECT_EQ(routed.size(), 0u);
    EXPECT_FALSE(routing::signal_source_connected(static_cast<long long>(hash_a)));
    EXPECT_FALSE(routing::signal_source_connected(static_cast<long long>(hash_b)));
    // Nor did the place reach A's book.
    nettest::ws_client later;
    bind_to_a(later);
    // A place that had reached A's book would make this cancel succeed; oid_unknown shows that it
    // did not.
    later.send(R"({"msg":"cancel","id":4,"oid":"o1"})");
    EXPECT_EQ(read(later), ack(4, false, "oid_unknown"));
}

// A held hello that runs after its connection closed neither releases the closed session's binding a second time
// nor counts a binding nothing would ever release; the signals held with it are still routed.
TEST_F(SignalApiBoarding, AHeldHelloOfAClosedSessionLeavesTheCountsAlone) {
    nettest::ws_client other, s;
    bind_to_a(other);
    bind_to_a(s);
    s.send(R"({"msg":"hello","id":3,"token":"SIG-BBBB"})");
    ASSERT_TRUE(eventually([&] { return host.said("signals are HELD until it is"); }));
    // Sent while the hello to B is still held, so its source is settled only when that hello runs:
    // the place is routed for B, not A.
    s.send(place_lmt);
    s.close();
    // The close must be handled before ready opens the queue, or the hello would run on a live
    // session.
    ASSERT_TRUE(eventually([] { return routing::api_server_sessions() == 1; }));
    other.send(R"({"msg":"heartbeat"})");  // held behind the hello, so its answer means the hello ran
    ready = true;
    EXPECT_EQ(read(other), R"({"v":1,"msg":"heartbeat"})");
    // What the client sent before it left still goes out.
    ASSERT_EQ(routed.size(), 1u);
    {
        std::lock_guard<std::mutex> g(routed.m);
        EXPECT_EQ(routed.events[0].first, hash_b);
    }
    // A was bound twice and the close of s released one binding. A second release would bring the
    // count to zero and show A as disconnected, though other is still there.
    EXPECT_TRUE(routing::signal_source_connected(static_cast<long long>(hash_a)));
    EXPECT_FALSE(routing::signal_source_connected(static_cast<long long>(hash_b)));
    other.close();
    ASSERT_TRUE(eventually([] { return routing::api_server_sessions() == 0; }));
    EXPECT_FALSE(routing::signal_source_connected(static_cast<long long>(hash_a)));
}

// A stop writes the books; the next start reads them back, so a live oid can still be modified.
TEST_F(SignalApiPort, LiveOidsOutlastARestartOfThePort) {
    int port = open_port();
    {
        nettest::ws_client c;
        ASSERT_TRUE(connect(c, port));
        c.send(R"({"msg":"hello","id":1,"token":"SIG-AAAA"})");
        EXPECT_EQ(read(c), ack(1, true));
        c.send(place_lmt);
        EXPECT_EQ(read(c), ack(2, true));
    }
    routing::api_server_stop();
    port = open_port();
    nettest::ws_client c;
    ASSERT_TRUE(connect(c, port));
    c.send(R"({"msg":"hello","id":1,"token":"SIG-AAAA"})");
    EXPECT_EQ(read(c), ack(1, true));
    // Changes qty alone; no place was sent since the restart, so an ok depends on the stored book.
    c.send(R"({"msg":"modify","id":3,"oid":"o1","qty":2})");
    EXPECT_EQ(read(c), ack(3, true));
    ASSERT_TRUE(eventually([&] { return routed.size() == 2; }));
    std::lock_guard<std::mutex> g(routed.m);
    // The same ticket shows that the modify addresses the original order and not a new one.
    EXPECT_EQ(routed.events[1].second.ticket, routed.events[0].second.ticket);
    EXPECT_EQ(routed.events[1].second.lots, 2);
}

TEST_F(SignalApiPort, AStopAnswersThePostsItFindsWaiting) {
    const int port = open_port();
    // TearDown stops the thread and the server once more, so both stops have to tolerate a repeat.
    core::detail::stop_thread();  // nothing takes the queue now
    nettest::http_answer answer;
    // http_call blocks until its answer arrives, so it needs a thread of its own while the test
    // stops the server. answer may be read only after the join.
    std::thread poster(
        [&] { answer = nettest::http_call(port, "POST", "/signal", R"({"msg":"heartbeat","token":"SIG-AAAA"})"); });
    // The post is queued once the endpoint handed it over; the stop must still answer it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    routing::api_server_stop();
    poster.join();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, R"({"error":"the Signal API is switched off"})");
    EXPECT_FALSE(routing::api_server_running());
}

TEST_F(SignalApiPort, ClientTextsWriteOneLogLineEach) {
    const int port = open_port();
    nettest::ws_client c;
    ASSERT_TRUE(connect(c, port));
    // The raw string passes backslash and n to JSON, which decodes them to a real line feed.
    // Written unchanged it would start a new log line that looks genuine, so the log has to show
    // the two characters again.
    c.send(R"({"msg":"hello","id":1,"token":"SIG-AAAA","client":"bot\n2026-01-01 [SIGNAL] forged"})");
    EXPECT_EQ(read(c), ack(1, true));
    c.send(R"({"msg":"close\nforged","id":2})");
    EXPECT_EQ(read(c), ack(2, false, "bad_message"));
    const std::string log = log_text(source_log, "source.log");
    EXPECT_NE(log.find("(bot\\n2026-01-01 [SIGNAL] forged)"), std::string::npos) << log;
    EXPECT_NE(log.find("[SIGNAL] close\\nforged REFUSED (bad_message): unknown msg 'close\\nforged'"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\nforged"), std::string::npos);
    EXPECT_EQ(log.find("\n2026-01-01 [SIGNAL] forged"), std::string::npos);
}

// Times are milliseconds given by the test, so no waiting is needed. refused records a wrong token
// and returns true when it shuts the peer out. Refusals 20 s apart put at most four within a
// minute, one short of the limit.
TEST(TokenGuard, FiveWrongTokensWithinAMinuteShutAPeerOutForFiveMinutes) {
    routing::token_guard guard;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.refused("10.0.0.1", i * 1000));
    EXPECT_FALSE(guard.blocked("10.0.0.1", 4000));
    // The fifth refusal, at 4000, starts the block: it still holds at 303,999 and has ended at
    // 304,000.
    EXPECT_TRUE(guard.refused("10.0.0.1", 4000));
    EXPECT_TRUE(guard.blocked("10.0.0.1", 4000 + 299'999));
    EXPECT_FALSE(guard.blocked("10.0.0.1", 4000 + 300'000));
    EXPECT_FALSE(guard.blocked("10.0.0.2", 4000));
    // Spread over more than a minute, the refusals never add up.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(guard.refused("10.0.0.3", i * 20'000));
    // This machine is never shut out.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(guard.refused("127.0.0.1", i));
    EXPECT_FALSE(guard.blocked("127.0.0.1", 10));
}

}  // namespace
