#include "src/mtinstance/source_links.h"

#include <atomic>
#include <mutex>

namespace source_links {

namespace {
std::mutex g_lock;
std::shared_ptr<const source_hooks> g_hooks = std::make_shared<const source_hooks>();
}  // namespace

void change(const std::function<void(source_hooks&)>& edit) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto next = std::make_shared<source_hooks>(*g_hooks);
    edit(*next);
    g_hooks = std::move(next);
}

std::shared_ptr<const source_hooks> get() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_hooks;
}

}  // namespace source_links

namespace source_clock {

namespace {
std::atomic<now_fn> g_now{nullptr};
}  // namespace

void install(now_fn now) { g_now.store(now); }

std::chrono::steady_clock::time_point now() {
    const now_fn f = g_now.load();
    return f ? f() : std::chrono::steady_clock::now();
}

}  // namespace source_clock
