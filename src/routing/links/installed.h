#pragma once
// A function that a layer above installs for the routing engine to call (the operations layer's house settings,
// the IB facade's order gate). Installing and calling are safe from any thread; the call runs outside the lock.
#include <functional>
#include <mutex>
#include <utility>

namespace routing {

template <typename Signature>
class installed {
public:
    void set(std::function<Signature> fn) {
        std::lock_guard<std::mutex> g(lock_);
        fn_ = std::move(fn);
    }
    // A copy of what is installed; empty when nothing is.
    std::function<Signature> get() const {
        std::lock_guard<std::mutex> g(lock_);
        return fn_;
    }

private:
    mutable std::mutex lock_;
    std::function<Signature> fn_;
};

}  // namespace routing
