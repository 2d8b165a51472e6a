#pragma once
// Endpoint callbacks that record what the server thread hands them, for the test thread to wait on and read.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/net/endpoint.h"

namespace nettest {

using namespace std::chrono_literals;

class recorder {
public:
    // on_open, on_message and on_close record; on_http records the request and keeps its responder unanswered.
    net::endpoint_handlers handlers();

    // Waits until the condition, read under the recorder's lock, holds.
    bool wait(const std::function<bool(const recorder&)>& condition, std::chrono::milliseconds within = 5s);
    template <typename T>
    T read(const std::function<T(recorder&)>& f) {
        std::lock_guard<std::mutex> g(m_);
        return f(*this);
    }

    std::vector<net::conn_info> opened;
    std::vector<int64_t> closed;
    std::vector<std::pair<int64_t, std::string>> messages;
    std::vector<net::http_request> requests;
    std::vector<net::responder> responders;

    bool was_closed(int64_t id) const;
    // The id of the newest open connection, 0 before the first.
    int64_t last_id() const { return opened.empty() ? 0 : opened.back().id; }

private:
    void changed(const std::function<void()>& f);

    std::mutex m_;
    std::condition_variable cv_;
};

// A plain endpoint on 127.0.0.1 with a free port.
net::endpoint_config local_config(const std::string& name = "test endpoint");

}  // namespace nettest
