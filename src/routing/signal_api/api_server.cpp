/*
 * Takes signals over a loopback port, by WebSocket or HTTP POST, and runs them on the core thread
 * in arrival order. The network callbacks do no signal work: they stamp each event, append it to a
 * queue under one mutex and wake the core thread. There api_server_poll swaps the queue out and
 * passes lines and posts to the handlers in api_detail. Lines of a source whose routed target
 * cannot place orders yet wait in a second queue for a limited time after the start. A count of
 * bound sessions per source tells the rest of the program when a source connects or goes.
 */
#include "src/routing/signal_api/api_server.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "liball/std/one_line.h"
#include "service/net/endpoint.h"
#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/port_status.h"
#include "src/routing/signal_api/api_session.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/routing/signal_api/signal_books.h"

namespace routing {

using api_detail::format_line;
using api_detail::say_main;
using api_detail::session;

namespace {

enum inbound_kind : int { opened = 0, line = 1, closed = 2, http_post = 3 };

// One network event, moved from the server thread into the queue.
struct inbound {
    // The kind decides which fields are filled: `conn` for all but http_post, `text` and
    // `arrival_us` for line and http_post, `peer` for opened and http_post, `reply` for http_post
    // alone.
    int kind = opened;
    long long conn = 0;
    std::string text;
    long long arrival_us = 0;
    std::string peer;
    std::function<void(net::http_response&&)> reply;
};

struct server_state {
    // Guards sessions, queue and bound_sessions; never held while calling out.
    std::mutex mutex;
    std::map<long long, std::shared_ptr<session>> sessions;
    std::deque<inbound> queue;
    // Counted open sessions per source; an entry is erased when its count falls to 0, so presence
    // means connected.
    std::map<long long, int> bound_sessions;
    net::endpoint endpoint;
    // Atomic because the poll and api_server_running read it without the mutex. api_server_stop
    // and api_http use it under the mutex, so that the switch and the queue change together.
    std::atomic<bool> running{false};
    int port = 0;
    // Core thread only (and start and stop, which never run beside it).
    std::deque<std::pair<std::shared_ptr<session>, inbound>> held;
    // End of the boarding window on the steady clock, so a change of the wall clock neither
    // shortens nor stretches it.
    long long hold_until_ms = 0;
    long long wait_us = -1;
};

// Never destroyed: a server thread still running at process exit must not meet a destroyed state.
server_state& S() {
    static server_state* const s = new server_state;
    return *s;
}

long long steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A negative setting becomes 0, which makes the window end at once, so nothing is held; 10 seconds
// apply while no globals are reachable.
int boarding_timeout_s() {
    const auto l = signal::links();
    zorb_globals* g = l->globals ? l->globals() : nullptr;
    return g ? std::max(0, static_cast<int>(g->boarding_timeout)) : 10;
}

void push(inbound&& record) {
    {
        std::lock_guard<std::mutex> g(S().mutex);
        S().queue.push_back(std::move(record));
    }
    core::wake();
}

void answer_switched_off(std::function<void(net::http_response&&)>& reply) {
    if (reply) reply(api_detail::error_response(503, "the Signal API is switched off"));
}

// Whether a source's signals must wait: inside the boarding window, while a target it is routed to cannot place
// orders yet. A missing or switched-off target counts as ready.
bool must_board(long long source) {
    // The deadline is tested first, so once the window has passed held lines are released even if
    // a target is still not ready.
    if (steady_ms() >= S().hold_until_ms) return false;
    const auto l = signal::links();
    if (!l->find_source || !l->globals) return false;
    const std::shared_ptr<signal::api_source> src = l->find_source(static_cast<uint64_t>(source));
    zorb_globals* g = l->globals();
    if (!src || !g) return false;
    const int64_t uid = src->mtinstance_hash_signed();
    const auto connectors = g->routes();
    for (const zorbex_route& c : *connectors) {
        if (c.source_uid != uid || !c.enabled) continue;
        const auto target = g->target(c.target_id);
        if (target && target->enabled.load() && !target_can_place_orders(c.target_id)) return true;
    }
    return false;
}

// An exception from one line is logged and answered as bad_message with id -1, so the lines behind
// it in the same poll still run. The closing begin_line(0) keeps this line's arrival time from
// being charged to later work.
void run_line(session& s, const inbound& record) {
    api_detail::begin_line(record.arrival_us);
    try {
        api_detail::handle_line(s, record.text);
    } catch (const std::exception& e) {
        say_main(1, "run_line", format_line("[SIGNAL] session %lld: %s", s.id, e.what()));
        api_detail::ack(s, -1, false, "bad_message");
    }
    api_detail::begin_line(0);
}

// Returns a shared pointer rather than a reference, because handle_closed erases the map entry
// while its caller is still using the session.
std::shared_ptr<session> session_of(long long conn) {
    std::lock_guard<std::mutex> g(S().mutex);
    const auto it = S().sessions.find(conn);
    return it == S().sessions.end() ? nullptr : it->second;
}

// The steps that read the session's target and source come before it leaves the map. unbind takes
// the mutex itself, and the mutex is not recursive, so it has to run before the lock below.
void handle_closed(session& s) {
    const auto l = signal::links();
    if (s.target > 0 && l->target_closed) l->target_closed(s.target, s.id);
    if (s.source != 0 && l->find_source) {
        if (const auto src = l->find_source(static_cast<uint64_t>(s.source)))
            api_detail::say(src->logger(), 3, "api_server_poll",
                            format_line("[SIGNAL] client disconnected: session %lld from %s", s.id, s.peer.c_str()));
    }
    api_detail::unbind(s);
    std::lock_guard<std::mutex> g(S().mutex);
    S().sessions.erase(s.id);
}

}  // namespace

namespace api_detail {

// Takes back what count_binding counted, and does nothing the second time because `counted` is
// cleared first. It finds the entry by `s.source`, so it must run before that field changes. With
// two sessions on a source, the first unbind takes 2 to 1 and returns; the second reaches 0,
// erases the entry and notifies once the lock is released.
void unbind(session& s) {
    if (!s.counted) return;
    s.counted = false;
    {
        std::lock_guard<std::mutex> g(S().mutex);
        const auto it = S().bound_sessions.find(s.source);
        if (it == S().bound_sessions.end()) return;
        if (--it->second > 0) return;
        S().bound_sessions.erase(it);
    }
    core::notify(1, 0, 0);
}

// Counts a session for its source unless it has no source or is a capture session. `counted` is
// set but not tested here, so a session must be unbound before it is counted again.
void count_binding(session& s) {
    if (s.source == 0 || s.capture) return;
    bool first = false;
    {
        // `open` is cleared under this lock with the close record queued: a session found closed may have had its
        // close handled already and is not counted; one that closes later releases the count with its close.
        std::lock_guard<std::mutex> g(S().mutex);
        if (!s.open.load()) return;
        s.counted = true;
        // A new map entry starts at 0, so the old value is 0 just for the first session: 0 to 1
        // notifies, 1 to 2 does not.
        first = S().bound_sessions[s.source]++ == 0;
    }
    if (first) core::notify_with(0, s.source, 0);
}

// Sets the arrival time and the wait of the line about to run. Arrival 1000 with the clock at 1250
// gives a wait of 250 microseconds; an arrival below 1 means none is known and gives -1.
void begin_line(long long arrival_us) {
    loadtest_set_arrival(arrival_us);
    S().wait_us = arrival_us >= 1 ? loadtest_now_us() - arrival_us : -1;
}

std::string format_line(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The measuring pass uses up `ap`, so the writing pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size plus 1 leaves room for the terminating null, which lands on the one the string
    // already keeps. A format that fails or yields nothing returns an empty string.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return out;
}

void say(const std::shared_ptr<qv_log>& log, int level, const char* function, const std::string& line) {
    if (!log) return;
    // The line is passed as an argument, not as the format, so percent signs in client text are
    // printed as they are.
    zorbex_log::printa(log, level, function, false, "%s", qvstr::one_line(line));
}

void say_main(int level, const char* function, const std::string& line) {
    say(core::main_log(), level, function, line);
}

// `text` goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
net::http_response error_response(int status, const char* text) {
    net::http_response r;
    r.status = status;
    r.body = std::string("{\"error\":\"") + text + "\"}";
    return r;
}

}  // namespace api_detail

bool api_server_start(int port) {
    server_state& s = S();
    if (s.running.load()) return true;
    net::endpoint_config c;
    c.name = "Local API port (Signal API)";
    c.bind = "127.0.0.1";
    c.port = port;
    c.ws_routes.push_back(net::ws_route{"/*", false, 8192});
    c.http = true;
    c.max_body = 8192;
    c.max_backpressure = 1048576;
    c.idle_timeout = 120;
    net::endpoint_handlers h;
    h.on_upgrade = [](const net::http_request& request, std::string&) { return api_accept(request); };
    h.on_open = [](const net::conn_info& info) { api_conn_opened(info.id, info.peer); };
    h.on_message = [](int64_t id, std::string&& text) { api_conn_message(id, std::move(text)); };
    h.on_close = [](int64_t id) { api_conn_closed(id); };
    h.on_http = [](net::http_request&& request, net::responder answer) { api_http(std::move(request), answer); };

    // Set before the endpoint starts, because a post may arrive as soon as the port is open and
    // would otherwise be answered 503. A failed start takes it back.
    s.running.store(true);
    std::string error;
    if (!s.endpoint.start(c, std::move(h), error)) {
        s.running.store(false);
        port_status::set(port_status::api_port, port_status::failed, error);
        say_main(1, "api_server_start",
                 format_line("[SIGNAL] API port %d could not be opened on 127.0.0.1: %s", port, error.c_str()));
        return false;
    }
    s.port = s.endpoint.config().port;
    port_status::set(port_status::api_port, port_status::open, "");
    s.hold_until_ms = steady_ms() + 1000LL * boarding_timeout_s();
    say_main(2, "api_server_start",
             format_line("[SIGNAL] API port %d listening on 127.0.0.1 (Signal API, WebSocket + POST /signal)", s.port));
    return true;
}

void api_server_stop() {
    port_status::set(port_status::api_port, port_status::off, "");
    server_state& s = S();
    std::vector<std::function<void(net::http_response &&)>> waiting;
    {
        // Clearing the switch and taking the waiting posts under one lock: a post that comes later sees the port
        // switched off and is answered at once, so none is left hanging.
        std::lock_guard<std::mutex> g(s.mutex);
        // The exchange lets one call do the teardown; a repeated stop returns here.
        if (!s.running.exchange(false)) return;
        for (inbound& r : s.queue)
            if (r.kind == http_post) waiting.push_back(std::move(r.reply));
    }
    for (auto& reply : waiting) answer_switched_off(reply);
    s.endpoint.stop();
    std::vector<long long> ids;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        for (const auto& [id, session] : s.sessions) ids.push_back(id);
        s.sessions.clear();
        s.queue.clear();
        s.bound_sessions.clear();
    }
    s.held.clear();
    // The ids were copied so that closing happens without the mutex, which api_conn_closed also
    // needs.
    for (long long id : ids) net::close(id);
    signal::drop_live_books();
    signal::stop_book_writer();
}

bool api_server_running() { return S().running.load(); }

int api_server_port() { return S().port; }

void api_server_poll() {
    server_state& s = S();
    std::deque<inbound> taken;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        // Swapping keeps the lock short: the network callbacks can queue new events while this
        // batch is being worked through.
        taken.swap(s.queue);
    }
    if (!s.running.load()) {
        for (inbound& r : taken) {
            // With the port off, connections that had just opened are closed and posts are
            // answered; the other records are dropped.
            if (r.kind == opened) net::close(r.conn);
            if (r.kind == http_post) answer_switched_off(r.reply);
        }
        return;
    }
    // The front entry blocks the rest, so that the signals of all sources keep their arrival order.
    while (!s.held.empty() && !must_board(s.held.front().first->source)) {
        auto front = std::move(s.held.front());
        s.held.pop_front();
        run_line(*front.first, front.second);
        if (s.held.empty()) say_main(3, "api_server_poll", "[SIGNAL] boarding over - held signals went out");
    }
    for (inbound& r : taken) {
        if (r.kind == http_post) {
            api_detail::http_post post{std::move(r.text), std::move(r.peer), r.arrival_us, std::move(r.reply)};
            api_detail::handle_http(post);
            continue;
        }
        const std::shared_ptr<session> sess = session_of(r.conn);
        // An opened record needs no work here, since api_conn_opened has already stored the
        // session. A missing session means its close was handled before.
        if (!sess || r.kind == opened) continue;
        if (r.kind == closed) {
            handle_closed(*sess);
            continue;
        }
        // Lines of a session without a source, or with a target, run at once. A source's line runs
        // only if nothing is held and its own targets are ready: while a line of source A waits,
        // one of source B queues behind it even if B could go.
        if (sess->source == 0 || sess->target != 0 || (s.held.empty() && !must_board(sess->source))) {
            run_line(*sess, r);
            continue;
        }
        if (s.held.empty())
            say_main(2, "api_server_poll",
                     format_line("[SIGNAL] a routed target is not ready yet - signals are HELD until it is (at most "
                                 "%d s after the start)",
                                 boarding_timeout_s()));
        // The shared pointer keeps the session valid for its held lines even if its close is
        // handled, and its map entry erased, before they run. The record keeps its first arrival
        // time, so the measured wait includes the hold.
        s.held.emplace_back(sess, std::move(r));
    }
}

bool signal_source_connected(long long source) {
    std::lock_guard<std::mutex> g(S().mutex);
    const auto it = S().bound_sessions.find(source);
    return it != S().bound_sessions.end() && it->second > 0;
}

int api_server_sessions() {
    std::lock_guard<std::mutex> g(S().mutex);
    return static_cast<int>(S().sessions.size());
}

long long api_wait_us() { return S().wait_us; }

// Browsers send an Origin header with WebSocket handshakes and cross-origin posts, so its mere
// presence refuses the request, whatever its value.
bool api_accept(const net::http_request& request) { return request.headers.count("origin") == 0; }

void api_conn_opened(long long conn, const std::string& peer) {
    auto sess = std::make_shared<session>();
    sess->id = conn;
    sess->peer = peer;
    {
        std::lock_guard<std::mutex> g(S().mutex);
        S().sessions[conn] = sess;
        inbound r;
        r.kind = opened;
        r.conn = conn;
        r.peer = peer;
        S().queue.push_back(std::move(r));
    }
    core::wake();
}

// Stamped here rather than when the line runs, so that the time spent in the queue counts as wait.
void api_conn_message(long long conn, std::string&& text) {
    inbound r;
    r.kind = line;
    r.conn = conn;
    r.text = std::move(text);
    r.arrival_us = loadtest_now_us();
    push(std::move(r));
}

// The session is only marked closed here and stays in the map until the core thread reaches this
// record, so lines queued before the close still find it.
void api_conn_closed(long long conn) {
    {
        std::lock_guard<std::mutex> g(S().mutex);
        if (const auto it = S().sessions.find(conn); it != S().sessions.end()) it->second->open.exchange(false);
        inbound r;
        r.kind = closed;
        r.conn = conn;
        S().queue.push_back(std::move(r));
    }
    core::wake();
}

void api_http(net::http_request&& request, std::function<void(net::http_response&&)> reply) {
    if (!api_accept(request)) return reply(api_detail::error_response(403, "requests from a web page are refused"));
    const bool signal_path = request.path == "/signal" || request.path == "/v1/signal";
    // A wrong method on a known path gives 405, any other path 404: GET /signal is 405, POST
    // /other is 404.
    if (request.method != "POST" || !signal_path)
        return reply(api_detail::error_response(signal_path ? 405 : 404, "POST a signal to /signal"));
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(S().mutex);
        if (S().running.load()) {
            queued = true;
            inbound r;
            r.kind = http_post;
            r.text = std::move(request.body);
            r.peer = std::move(request.peer);
            // `reply` is moved only in this branch, so it is still usable for the 503 below when
            // the port is off.
            r.reply = std::move(reply);
            r.arrival_us = loadtest_now_us();
            S().queue.push_back(std::move(r));
        }
    }
    if (!queued) return answer_switched_off(reply);
    core::wake();
}

}  // namespace routing
