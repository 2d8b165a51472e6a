#pragma once
// The one rule of every operator operation (core::actions): its body runs on the core thread, one body after
// another, and the caller waits for the result.
//
// - On the core thread the body runs at once (an operation called from inside another one, or from a tick step).
// - While the core thread does not run (the console before core::start and after core::stop, the web workers from
//   the acceptance of the liability exclusion until core::start has finished) the body runs at once in its caller,
//   on the same engine state. Every caller off the core thread holds one recursive mutex for its body (or its wait
//   for the core thread), so two frontends never change the engine at the same time, also while the core thread
//   starts or stops; an operation called from inside such a body runs inline under the same mutex.
// - Otherwise the body goes to the core thread through core::run_sync and the caller blocks: the wrapped call holds
//   references only (the body with its arguments, the result slot), which stay valid because the caller waits. The
//   body's exception reaches the caller; a text the body translates comes out in the caller's interface language.
//
// The body takes no lock of its own for this: the objects it touches lock themselves.
#include <mutex>
#include <type_traits>
#include <utility>

#include "src/core/core_thread.h"

namespace core::actions {

namespace detail {

// The mutex of the bodies that run off the core thread.
std::recursive_mutex& inline_bodies();
// How deep the calling thread is inside bodies that run inline under that mutex.
int& inline_depth();

class inline_body {
public:
    inline_body() : hold_(inline_bodies()) { ++inline_depth(); }
    ~inline_body() { --inline_depth(); }
    inline_body(const inline_body&) = delete;
    inline_body& operator=(const inline_body&) = delete;

private:
    std::lock_guard<std::recursive_mutex> hold_;
};

}  // namespace detail

template <class Body>
std::invoke_result_t<Body&> on_core(Body&& body) {
    using result = std::invoke_result_t<Body&>;
    if (core::on_core_thread()) return body();
    const bool nested = detail::inline_depth() > 0;
    // Held also while the caller waits for the core thread: a stop of the core thread during the wait (its last
    // turn runs what is queued, a later hand-over runs in the caller) can then never overlap another caller's body.
    detail::inline_body guard;
    if (nested || !core::running()) return body();
    if constexpr (std::is_void_v<result>) {
        core::run_sync([&body] { body(); });
    } else {
        result slot{};
        core::run_sync([&body, &slot] { slot = body(); });
        return slot;
    }
}

}  // namespace core::actions
