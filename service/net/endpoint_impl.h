#pragma once
// Internal to the net library: the inner state of one endpoint, shared by its lifecycle, the connection registry
// and its server thread. No network headers here, so the light parts of the library stay light.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>

#include "service/net/endpoint.h"

namespace boost::asio {
class io_context;
}

namespace net {

class loop_side;

struct endpoint::impl : std::enable_shared_from_this<endpoint::impl> {
    endpoint_config config;      // of the last start
    endpoint_handlers handlers;  // of the last start
    std::thread server_thread;   // joinable while a loop may run

    // Guards the next three fields. The server thread writes them when its loop starts and when it has ended,
    // stop clears running; every hand-over reads them.
    mutable std::shared_mutex state_lock;
    boost::asio::io_context* event_loop = nullptr;
    // The loop's own state; touched only on the server thread, by the tasks handed to it.
    loop_side* loop = nullptr;
    bool running = false;

    std::atomic<int64_t> connection_count{0};

    // Hands the task to the server loop under the reader lock; false, and the task is dropped, when the endpoint
    // does not run. Tasks run on the server thread in the order they were handed over.
    bool defer(std::function<void()> task);
    // The same without the lock, for a caller that holds it.
    void post_locked(std::function<void()> task);
};

// The server thread's body: listens, fulfils the handshake (empty text when listening, else the reason), runs the
// loop until stop, then clears running.
void run_server(endpoint::impl* ep, std::promise<std::string> handshake);

// Hands one line to the installed sink; without one the line is dropped.
void log_line(int level, const std::string& text);

}  // namespace net
