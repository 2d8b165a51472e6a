#include "liball/std/qv_timer_thread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <thread>

struct qv_timer_thread::asio_parts {
    boost::asio::io_context io;
    boost::asio::steady_timer timer{io};
};

qv_timer_thread::qv_timer_thread(uint32_t period_ms) : initial_period(period_ms) {}

qv_timer_thread::~qv_timer_thread() { destruction_begins(); }

void qv_timer_thread::construction_done() { start_timer(initial_period); }

void qv_timer_thread::destruction_begins() { stop_timer(); }

bool qv_timer_thread::cancel_pending_wait() {
    std::lock_guard<std::mutex> hold(asio_mutex);
    if (!asio || leaving) return false;
    // The timer is only touched on its own thread; the cancel runs there, at once or before the next wait.
    boost::asio::post(asio->io, [timer = &asio->timer] { timer->cancel(); });
    return true;
}

bool qv_timer_thread::take_lock(std::unique_lock<std::recursive_mutex>& hold) {
    if (timer_thread_id.load() != std::this_thread::get_id()) {
        hold.lock();
        return true;
    }
    while (!hold.try_lock()) {
        if (joining) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

bool qv_timer_thread::start_timer(uint32_t period) {
    std::unique_lock<std::recursive_mutex> hold(lock, std::defer_lock);
    if (!take_lock(hold)) return true;
    if (period == period_ms && running && !stop_requested) return true;
    period_ms = period;
    if (period == 0) return stop_timer();
    stop_requested = false;
    if (cancel_pending_wait()) return true;  // the loop re-arms with the new period
    running = false;
    thread.start([this] { timer_loop(); });  // joins an ended (or ending) loop first
    while (!running) std::this_thread::sleep_for(std::chrono::microseconds(1));
    return true;
}

bool qv_timer_thread::stop_timer() {
    std::unique_lock<std::recursive_mutex> hold(lock, std::defer_lock);
    if (!take_lock(hold)) return true;
    stop_requested = true;  // first, so that the cancelled wait's loop turn sees it
    cancel_pending_wait();
    if (timer_thread_id.load() == std::this_thread::get_id()) return true;  // the loop ends after this event
    joining = true;
    thread.join();
    joining = false;
    return true;
}

void qv_timer_thread::timer_event(const boost::system::error_code&) {}

void qv_timer_thread::timer_loop() {
    timer_thread_id = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> hold(asio_mutex);
        asio = std::make_unique<asio_parts>();
        leaving = false;
    }
    running = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(asio_mutex);
            if (stop_requested) {
                leaving = true;
                break;
            }
            asio->timer.expires_after(std::chrono::milliseconds(period_ms.load()));
            asio->timer.async_wait([this](const boost::system::error_code& error) { timer_event(error); });
        }
        try {
            asio->io.restart();
            asio->io.run();
        } catch (...) {
            // an exception out of timer_event does not end the timer
        }
    }
    {
        std::lock_guard<std::mutex> hold(asio_mutex);
        asio.reset();  // the pending wait and posted work go with the context
    }
    timer_thread_id = std::thread::id();
    running = false;
}
