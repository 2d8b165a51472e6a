// Starting and stopping an endpoint on the caller's thread, and what other threads ask of it.
#include <mutex>
#include <system_error>
#include <utility>

#include "service/net/endpoint_impl.h"
#include "service/net/loop_side.h"
#include "service/net/registry.h"

namespace net {

// Moves an endpoint between idle and running, and passes work from other threads to its server
// loop. start stores the settings before launching the thread, then blocks until the thread
// reports through a promise that it listens or why not. stop posts the loop's shutdown, refuses
// further tasks and waits for the thread to end. state_lock ties these together: a task is posted
// only while the loop is published.
endpoint::endpoint() : p_(std::make_shared<impl>()) {}

endpoint::~endpoint() { stop(); }

bool endpoint::start(const endpoint_config& config, endpoint_handlers handlers, std::string& error) {
    stop();
    p_->config = config;
    p_->handlers = std::move(handlers);

    std::promise<std::string> handshake;
    std::future<std::string> answer = handshake.get_future();
    std::string failure;
    try {
        p_->server_thread = std::thread(run_server, p_.get(), std::move(handshake));
        failure = answer.get();
    } catch (const std::exception& e) {
        failure = std::string("the server thread failed: ") + e.what();
    }
    if (!failure.empty()) {
        // A std::thread that is still joinable must not be assigned to or destroyed, so a failed
        // start joins it here.
        if (p_->server_thread.joinable()) p_->server_thread.join();
        log_line(2, p_->config.name + ": " + failure);
        error = failure;
        return false;
    }
    // Read from the stored copy: with port 0 the server thread has written the real port there
    // before answering.
    const endpoint_config& c = p_->config;
    log_line(0, c.name + " listening on " + (c.tls ? "wss://" : "ws://") + c.bind + ":" + std::to_string(c.port) +
                    (c.tls ? " (TLS)" : ""));
    error.clear();
    return true;
}

void endpoint::stop() {
    {
        std::unique_lock<std::shared_mutex> w(p_->state_lock);
        if (p_->running && p_->event_loop) {
            impl* ep = p_.get();
            // defer would lock state_lock a second time on this thread.
            p_->post_locked([ep] { ep->loop->stop_op(); });
        }
        // From here on every hand-over is refused, even before the loop has seen the stop.
        p_->running = false;
    }
    if (!p_->server_thread.joinable()) return;
    // Joined with state_lock released, because the server thread needs it exclusively to withdraw
    // its loop before ending.
    p_->server_thread.join();
    log_line(0, p_->config.name + " closed");
    registry::remove_all_of(p_.get());
    p_->connection_count.store(0);
}

bool endpoint::running() const {
    std::shared_lock<std::shared_mutex> r(p_->state_lock);
    return p_->running;
}

int64_t endpoint::connections() const { return p_->connection_count.load(); }

const endpoint_config& endpoint::config() const { return p_->config; }

bool endpoint::publish(std::string topic, std::string message) {
    impl* ep = p_.get();
    return ep->defer(
        [ep, t = std::move(topic), m = std::move(message)]() mutable { ep->loop->publish_op(t, std::move(m)); });
}

bool endpoint::impl::defer(std::function<void()> task) {
    // Held until the task is posted, so the loop cannot be withdrawn and destroyed in between.
    std::shared_lock<std::shared_mutex> r(state_lock);
    if (!running || !event_loop) return false;
    post_locked(std::move(task));
    return true;
}

}  // namespace net
