/*
 * Measures the bare cost of copying one event to many targets: real loopback sockets, threads and
 * wake-ups, with busy loops standing in for the routing and sending work. An event goes from the
 * source socket to the intake thread, which stamps its arrival, then through a queue to the
 * routing thread and on to the sender threads, which write one order per target. Each sender
 * collects its own results without a lock, and they are merged only after the threads are joined.
 * Shutdown therefore follows the flow: intake, routing, senders, readers.
 */
#include "bench/copy_skeleton.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "bench/floor_probe.h"

namespace bench {

namespace {

// Out of one event: its index and the time from its arrival to the write's return.
using copy_out = std::pair<int, int64_t>;

// One sending thread with its inbox; the mutex guards the events and the stop flag.
struct sender {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int64_t>> events;  // handed over and not yet taken: index, arrival
    bool stop = false;
    std::vector<copy_out> out;  // written by its own thread only
    std::thread thread;
};

}  // namespace

// Returns empty times when a socket pair cannot be opened. At least one target is used; with zero
// send threads the routing thread writes the orders itself.
skeleton_times copy_skeleton_times(const skeleton_shape& shape) {
    skeleton_times times;
    const int targets = std::max(shape.targets, 1);
    const int threads = std::max(shape.send_threads, 0);
    // The -1 marks a descriptor not opened, so close_all also works after a partial set-up.
    std::vector<int> order_fd(static_cast<size_t>(targets), -1), reader_fd(static_cast<size_t>(targets), -1);
    int source_fd = -1, intake_fd = -1;
    bool ok = loopback_pair(source_fd, intake_fd);
    for (int i = 0; ok && i < targets; ++i) ok = loopback_pair(order_fd[i], reader_fd[i]);
    const auto close_all = [&] {
        for (int fd : order_fd)
            if (fd >= 0) ::close(fd);
        for (int fd : reader_fd)
            if (fd >= 0) ::close(fd);
        if (source_fd >= 0) ::close(source_fd);
        if (intake_fd >= 0) ::close(intake_fd);
    };
    if (!ok) {
        close_all();
        return times;
    }

    // Readers drain the orders, as a full socket buffer would block the writers and distort the
    // times.
    std::vector<std::thread> readers;
    for (int fd : reader_fd)
        readers.emplace_back([fd] {
            char buf[4096];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        });

    // The loop counts are worked out before the run, so that this work does not fall into the
    // measured times.
    const uint64_t route_loops = shape.route_us > 0 ? loops_for(shape.route_us) : 0;
    const uint64_t send_loops = shape.send_us > 0 ? loops_for(shape.send_us) : 0;
    std::string order(400, 'x');
    const auto send_order = [&](int target, int event, int64_t arrival, std::vector<copy_out>& out) {
        spin(send_loops);
        exact(order_fd[static_cast<size_t>(target)], order.data(), order.size(), false);
        // Taken after the write returns, so it covers queueing, wake-ups, both busy loops and the
        // orders written earlier by the same thread.
        out.emplace_back(event, now_us() - arrival);
    };

    std::vector<std::unique_ptr<sender>> senders;
    for (int j = 0; j < threads; ++j) senders.push_back(std::make_unique<sender>());
    const auto hand_over = [&](int j, int event, int64_t arrival) {
        sender& s = *senders[static_cast<size_t>(j)];
        {
            std::lock_guard<std::mutex> g(s.m);
            s.events.emplace_back(event, arrival);
        }
        s.cv.notify_one();
    };
    // Started only once every sender exists, because a thread hands events on to others in the
    // vector.
    for (int j = 0; j < threads; ++j)
        senders[static_cast<size_t>(j)]->thread = std::thread([&, j] {
            sender& s = *senders[static_cast<size_t>(j)];
            std::vector<std::pair<int, int64_t>> taken;
            for (;;) {
                {
                    std::unique_lock<std::mutex> lk(s.m);
                    s.cv.wait(lk, [&] { return s.stop || !s.events.empty(); });
                    // Stop wins over queued events, so the senders are told to stop only after the
                    // waiting time at the end of the run.
                    if (s.stop) return;
                    // Takes the whole backlog in one swap, keeping the lock short; taken is empty
                    // here, so the inbox starts afresh.
                    taken.swap(s.events);
                }
                // The copier's tree: a woken thread wakes its two before its own orders.
                for (const auto& [event, arrival] : taken) {
                    // Routing wakes threads 0 and 1; 0 wakes 2 and 3, 1 wakes 4 and 5, 2 wakes 6
                    // and 7. Each thread has one waker and so gets an event once.
                    for (int child : {2 * j + 2, 2 * j + 3})
                        if (child < threads) hand_over(child, event, arrival);
                    // With 3 threads and 8 targets, thread 1 serves targets 1, 4 and 7. A target's
                    // socket thus has a single writer.
                    for (int t = j; t < targets; t += threads) send_order(t, event, arrival, s.out);
                }
                taken.clear();
            }
        });

    std::mutex routing_m;
    std::condition_variable routing_cv;
    std::deque<std::pair<int, int64_t>> arrivals;
    bool routing_stop = false;
    std::vector<copy_out> routing_out;
    std::thread routing([&] {
        for (;;) {
            std::pair<int, int64_t> next;
            {
                std::unique_lock<std::mutex> lk(routing_m);
                routing_cv.wait(lk, [&] { return routing_stop || !arrivals.empty(); });
                // Unlike the senders, routing empties its queue before it obeys the stop.
                if (arrivals.empty()) return;
                next = arrivals.front();
                arrivals.pop_front();
            }
            spin(route_loops);
            if (threads == 0)
                for (int t = 0; t < targets; ++t) send_order(t, next.first, next.second, routing_out);
            for (int j = 0; j < std::min(threads, 2); ++j) hand_over(j, next.first, next.second);
        }
    });
    std::vector<int64_t> arrived;  // by event, written by the intake only
    arrived.reserve(static_cast<size_t>(std::max(shape.events, 0)));
    std::thread intake([&] {
        char event[200];
        for (int index = 0; exact(intake_fd, event, sizeof event, true); ++index) {
            // Stamped once the event's 200 bytes are in, before the queue's lock, so waiting for
            // that lock counts as copy time.
            const int64_t at = now_us();
            arrived.push_back(at);
            {
                std::lock_guard<std::mutex> g(routing_m);
                arrivals.emplace_back(index, at);
            }
            routing_cv.notify_one();
        }
    });

    char event[200] = {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every thread asleep
    const auto start = std::chrono::steady_clock::now();
    for (int e = 0; e < shape.events; ++e) {
        // Due times count from the start, so a late event does not shift the later ones: with a
        // gap of 5 ms, event 3 is due at 15 ms.
        std::this_thread::sleep_until(start + shape.gap * e);
        if (!exact(source_fd, event, sizeof event, false)) break;
    }
    // The last event's orders out.
    std::this_thread::sleep_for(std::max<std::chrono::microseconds>(shape.gap, std::chrono::milliseconds(100)));
    ::shutdown(source_fd, SHUT_RDWR);
    // The shutdown makes the intake's read fail and ends its loop. Once joined, no more arrivals
    // come and the arrival list can be read without a lock.
    intake.join();
    {
        std::lock_guard<std::mutex> g(routing_m);
        routing_stop = true;
    }
    routing_cv.notify_one();
    routing.join();
    for (auto& s : senders) {
        {
            std::lock_guard<std::mutex> g(s->m);
            s->stop = true;
        }
        s->cv.notify_one();
        s->thread.join();
    }
    // Ends the readers' recv; the descriptors are closed only after the join, so none is closed
    // while a reader still uses it.
    for (int fd : order_fd) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& r : readers) r.join();
    close_all();

    std::map<int, std::pair<int64_t, int64_t>> per_event;  // first, last
    const auto take = [&](const std::vector<copy_out>& out) {
        for (const auto& [index, us] : out) {
            times.copies.push_back(us);
            // From the first event's arrival to the last write of the run: arrivals at 1000 and
            // 6000 with a copy time of 80 for the second give 5080.
            if (static_cast<size_t>(index) < arrived.size())
                times.all_out_us = std::max(times.all_out_us, arrived[static_cast<size_t>(index)] + us - arrived[0]);
            // The start values give way to the first copy seen: times of 40, 55 and 90 leave 40 as
            // first and 90 as last.
            auto& span = per_event.try_emplace(index, INT64_MAX, 0).first->second;
            span.first = std::min(span.first, us);
            span.second = std::max(span.second, us);
        }
    };
    take(routing_out);
    for (const auto& s : senders) take(s->out);
    for (const auto& [index, span] : per_event) {
        times.first.push_back(span.first);
        times.last.push_back(span.second);
    }
    return times;
}

}  // namespace bench
