// A receiver link: connect, greet, hand every message of a welcomed connection to the core thread, and after any
// failure wait a delay that grows with the failures and connect again, until stopped. It never gives up.
#include <algorithm>
#include <chrono>

#include "liball/std/one_line.h"
#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/routing/signal_feed/receiver/ws_conn.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_input {
namespace {

using clock = std::chrono::steady_clock;

constexpr int k_connect_ms = 10000;
// The longest single wait for a message, and so about the longest time a stop, a queued message or
// a due presence goes unnoticed on a quiet connection.
constexpr int k_slice_ms = 500;
constexpr auto k_presence_every = std::chrono::seconds(60);

std::atomic<int> g_wait_divisor{1};

// The wake comes after the lock is released, so the core thread does not wake only to wait for the
// queue.
void push(const std::string& link, std::string frame) {
    {
        inbound_queue& q = Q();
        std::lock_guard<std::mutex> hold(q.mutex);
        q.records.push_back({link, std::move(frame)});
    }
    core::wake();
}

// f x (j + 500) ms, j fixed for one installation and key, so that receivers of one sender spread their retries.
int64_t retry_delay_ms(uint64_t key_id, int factor) {
    const uint64_t install = static_cast<uint64_t>(routing::order_registry::current_installation_id());
    // The remainder is 0 to 1000, so the base is 500 to 1500 ms. With a remainder of 250 and
    // factor 5 the delay is 750 x 5 = 3750 ms; at factor 60 it lies between 30 and 90 seconds.
    const uint64_t j = (install * 0x9E3779B1ull + key_id) % 1001ull;
    return static_cast<int64_t>(factor) * static_cast<int64_t>(j + 500);
}

uint32_t target_accounts() {
    const auto l = links();
    return l->target_accounts ? l->target_accounts() : 0;
}

}  // namespace

// Values below 1 become 1, which keeps the division in run from dividing by zero.
void detail::set_wait_divisor(int divisor) { g_wait_divisor.store(std::max(1, divisor)); }

link::link(std::string id, access_key::key key) : id_(std::move(id)), key_(std::move(key)) {}

link::~link() { stop(); }

// A thread still running is joined first, because assigning to a joinable std::thread ends the
// program. The stop flag is cleared before the new thread exists, or run would return at once.
void link::start(std::vector<vlx_signal::resume_point> resume) {
    stop();
    stop_.store(false);
    set_resume(std::move(resume));
    thread_ = std::thread([this] { run(); });
}

// The flag is set under the mutex of the retry wait; otherwise the notification could fall between
// the waiter's test of the flag and its sleep, and the stop would wait out the whole delay.
void link::request_stop() {
    std::lock_guard<std::mutex> hold(wait_mutex_);
    stop_.store(true);
    wake_.notify_all();
}

// Can be called repeatedly, as start and the destructor do, but not from the link's own thread,
// which would then join itself.
void link::stop() {
    request_stop();
    if (thread_.joinable()) thread_.join();
    set_state(false, "");
}

// Takes effect at the next greeting; a connection already greeted is not told.
void link::set_resume(std::vector<vlx_signal::resume_point> resume) {
    std::lock_guard<std::mutex> hold(mutex_);
    resume_ = std::move(resume);
}

void link::queue(std::string bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    outbox_.push_back(std::move(bytes));
}

std::string link::text() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return text_;
}

void link::set_state(bool connected, const std::string& text) {
    const bool changed = connected_.exchange(connected) != connected;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A stop keeps the last failure; a Welcome clears it.
        if (!text.empty() || connected) text_ = text;
    }
    // Set even when only the text changed, so that a new failure reason reaches the views; the
    // notification is sent just when the connected state flips.
    S().views_stale.store(true);
    if (changed) core::notify(1, 0, 0);
}

void link::send_outbox(ws_conn& conn) {
    std::vector<std::string> out;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The messages are taken out under the lock and sent without it, so queue on the core
        // thread does not wait for the network.
        out.swap(outbox_);
    }
    for (const std::string& m : out) conn.send(m);  // an entry that cannot be sent is dropped
}

// Greets, requires a Welcome as the first answer, then passes messages on until the connection or
// the link ends. The returned reason becomes the link's text and the log line in run.
std::string link::serve(ws_conn& conn) {
    std::vector<vlx_signal::resume_point> resume;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Copied, not moved, so that a further attempt still has its resume points when no newer
        // ones have been set.
        resume = resume_;
    }
    if (!conn.send(vlx_signal::encode(hello_of(key_, std::move(resume), target_accounts()))))
        return "the greeting could not be sent";
    auto next_presence = clock::now() + k_presence_every;
    bool greeted = false;
    std::string message;
    while (!stop_.load()) {
        // 0 is a message and 2 the end of the connection; after other results the loop goes on to
        // its sending work.
        const int got = conn.receive(message, k_slice_ms);
        if (got == 2)
            return greeted ? "the sender closed the connection" : "the sender closed the connection before it said why";
        if (got == 0 && !greeted) {
            vlx_signal::frame f;
            if (vlx_signal::decode_frame(message, f) != vlx_signal::refusal::ok)
                return "the sender answered something that could not be read";
            if (f.kind == 3) return "refused by the sender: " + f.refused.reason;
            if (f.kind != 2) return "the sender did not greet";
            set_state(true, "");
            zorbex_log::printa(core::main_log(), 3, "serve", true,
                               "[SIGIN] connected to '%s' at %s:%d (key %llu), %d signal(s) offered",
                               qvstr::one_line(f.welcome.sender_name), key_.host, key_.port,
                               static_cast<unsigned long long>(key_.key_id),
                               static_cast<int>(f.welcome.channels.size()));
            greeted = true;
        }
        // The Welcome is passed on too, since on_welcome handles it on the core thread.
        if (got == 0) push(id_, std::move(message));
        // Nothing queued is sent before the Welcome, so a refused connection leaves the outbox as
        // it was.
        if (!greeted) continue;
        send_outbox(conn);
        if (clock::now() >= next_presence) {
            vlx_signal::presence p;
            p.target_accounts = target_accounts();
            conn.send(vlx_signal::encode(p));
            next_presence = clock::now() + k_presence_every;
        }
    }
    return {};
}

// The factor runs 5, 10, 20, 40, 60 and stays at 60 while attempts fail.
void link::run() {
    int factor = 5;
    while (!stop_.load()) {
        std::string reason;
        ws_conn conn;
        if (conn.open(key_, k_connect_ms, reason, &stop_)) reason = serve(conn);
        // Must come before set_state clears the flag: still being connected here means that this
        // attempt was welcomed, so the next delays start small again.
        if (connected_.load()) factor = 5;
        set_state(false, reason);
        const int64_t delay = retry_delay_ms(key_.key_id, factor);
        if (!reason.empty())
            zorbex_log::printa(core::main_log(), 2, "run", true, "[SIGIN] %s:%d (key %llu): %s - retry in %lld ms",
                               key_.host, key_.port, static_cast<unsigned long long>(key_.key_id),
                               qvstr::one_line(reason), static_cast<long long>(delay));
        {
            std::unique_lock<std::mutex> hold(wait_mutex_);
            const auto until = clock::now() + std::chrono::milliseconds(delay / g_wait_divisor.load());
            // The wait ends early on a stop, and does not begin when the stop was already
            // requested.
            wake_.wait_until(hold, until, [this] { return stop_.load(); });
        }
        factor = std::min(factor * 2, 60);
        conn.close();
    }
}

}  // namespace routing::signal_input
