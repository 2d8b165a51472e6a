#pragma once
// The steady clock (milliseconds) of the send path's waits, such as a close's wait for the cancels its queue sent: a
// wall clock set back or forward neither stretches nor cuts them. Tests install their own.
#include <atomic>

#include "src/core/core_thread.h"

namespace routing::send_clock {

using now_fn = long long (*)();

namespace detail {
inline std::atomic<now_fn> installed{nullptr};
}  // namespace detail

// nullptr: the real clock, core::steady_ms().
inline void install(now_fn now) { detail::installed.store(now); }

inline long long now_ms() {
    const now_fn f = detail::installed.load();
    return f ? f() : core::steady_ms();
}

}  // namespace routing::send_clock
