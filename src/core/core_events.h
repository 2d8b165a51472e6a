#pragma once
// What the copying engine reports, and the host that shows it: the engine does not know how it is displayed.
#include <any>
#include <functional>
#include <string>
#include <utility>

namespace core {

using ev = int;

struct event {
    ev kind = 0;
    long long a = 0;
    long long b = 0;
    std::any payload;
};

// A message for the operator (event kind 19).
struct user_message {
    std::string title;
    std::string text;
    bool error = false;
};

// A log line shown in a live view (event kind 21); channel 0 is the main view, 1 the API view.
struct log_line {
    std::string text;
    int level = 0;
    int channel = 0;
};

// An HTML page for the operator (event kind 20): a title, the page and a third text.
struct html_message {
    std::string title;
    std::string html;
    std::string extra;
};

class ihost {
public:
    virtual ~ihost() = default;
    virtual void notify(const event& e) = 0;
    virtual void post(std::function<void()> fn) = 0;
    // Queued like post, without waking the host's thread: it runs on the thread's next pass (in the service within
    // a tenth of a second). For notices nobody waits for, raised on the copy path, where a wake costs the order's
    // thread a system call and the host's thread a pass of its own.
    virtual void post_without_wake(std::function<void()> fn) { post(std::move(fn)); }
    virtual bool confirm(const std::string& title, const std::string& text) { return false; }
};

void set_host(ihost* host);
ihost* host();

void notify(event e);
void notify(ev kind, long long a, long long b);

template <typename T>
void notify_with(ev kind, T payload, long long a) {
    event e;
    e.kind = kind;
    e.a = a;
    e.payload = std::move(payload);
    notify(std::move(e));
}

void post(std::function<void()> fn);
void post_without_wake(std::function<void()> fn);
bool confirm(const std::string& title, const std::string& text);

}  // namespace core
