#pragma once
// The service's host for the copying engine: every core event becomes a numbered live-feed item, kept in a ring of
// the newest 2000 and handed to one listener; work posted for the main thread waits here until the main loop runs it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/core_events.h"

namespace service {

struct feed_item {
    uint64_t seq = 0;
    int64_t ms = 0;
    std::string kind;
    std::string topic;
    int level = 0;
    std::string title;
    std::string text;
};

class host : public core::ihost {
public:
    static constexpr size_t ring_size = 2000;

    void notify(const core::event& ev) override;
    void post(std::function<void()> fn) override;
    void post_without_wake(std::function<void()> fn) override;

    void add(feed_item item);
    void wake();
    int run_posted(int ms);
    std::vector<feed_item> feed_since(uint64_t after, uint64_t max);
    uint64_t last_seq();
    void set_listener(std::function<void(const feed_item&)> l);
    bool stop_requested() const { return stop_requested_.load(); }

    static const char* topic_of(core::ev kind);

private:
    std::function<void(const feed_item&)> listener;
    std::mutex feed_mtx;
    std::deque<feed_item> feed;
    uint64_t last = 0;
    std::mutex post_mtx;
    std::condition_variable cv;
    std::deque<std::function<void()>> posted;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace service
