/*
 * Passes the engine's events and tasks to the one host held in an atomic pointer. Without a host,
 * events are dropped, tasks run at once on the calling thread, and confirm answers false.
 */
#include "src/core/core_events.h"

#include <atomic>

namespace core {

namespace {
std::atomic<ihost*> g_host{nullptr};
}

void set_host(ihost* h) { g_host.exchange(h); }
ihost* host() { return g_host.load(); }

void notify(event e) {
    // The pointer is loaded once, so the test and the call use the same host.
    if (ihost* h = g_host.load()) h->notify(e);
}

void notify(ev kind, long long a, long long b) {
    event e;
    e.kind = kind;
    e.a = a;
    e.b = b;
    notify(std::move(e));
}

void post(std::function<void()> fn) {
    if (!fn) return;
    if (ihost* h = g_host.load()) h->post(std::move(fn));
    else fn();
}

void post_without_wake(std::function<void()> fn) {
    if (!fn) return;
    if (ihost* h = g_host.load()) h->post_without_wake(std::move(fn));
    else fn();
}

bool confirm(const std::string& title, const std::string& text) {
    ihost* h = g_host.load();
    return h ? h->confirm(title, text) : false;
}

}  // namespace core
