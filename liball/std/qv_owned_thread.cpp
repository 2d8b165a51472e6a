/*
 * Both start and join reach the handle through join_locked with the mutex held, so a second caller
 * blocks until the first join is done, then finds no handle and returns.
 */
#include "liball/std/qv_owned_thread.h"

#include <boost/thread/thread.hpp>

qv_owned_thread::qv_owned_thread() = default;

qv_owned_thread::~qv_owned_thread() { join(); }

void qv_owned_thread::join_locked() {
    if (!thread) return;
    if (thread->get_id() == boost::this_thread::get_id()) return;
    if (thread->joinable()) thread->join();
    thread.reset();
}

void qv_owned_thread::start(std::function<void()> body) {
    std::lock_guard<std::mutex> hold(mutex);
    join_locked();
    thread = std::make_unique<boost::thread>(std::move(body));
}

void qv_owned_thread::join() {
    std::lock_guard<std::mutex> hold(mutex);
    join_locked();
}
