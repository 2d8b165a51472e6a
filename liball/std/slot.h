#pragma once
// One value that one part of the program installs and others use, from any thread: a function a layer above
// installs for a layer below to call, a shared object, a small struct of functions.
//
// get() answers a copy taken under the lock; the caller uses it outside the lock. So an install while a call runs
// does not change the running call (it keeps the value it took), and a slow call never holds up an install or
// another reader. A value that install(), reset() or update() replaces is destroyed after the lock is released,
// so its destructor may itself use a slot. Until something is installed get() answers the value the slot was made
// with (T{} by default), after reset() T{}; the owner of a slot decides what an empty one means for its callers (a
// stand-in, a default, "not available").
#include <memory>
#include <mutex>
#include <utility>

template <typename T>
class slot {
public:
    slot() = default;
    explicit slot(T initial) : value_(std::move(initial)) {}
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;

    void install(T value) {
        std::lock_guard<std::mutex> g(lock_);
        std::swap(value_, value);
    }

    T get() const {
        std::lock_guard<std::mutex> g(lock_);
        return value_;
    }

    void reset() { install(T{}); }

    // Edits the held value in place under the lock (a copy-on-write struct: copy, change, store). The edit must not
    // use this slot.
    template <typename Edit>
    void update(Edit&& edit) {
        T before;
        std::lock_guard<std::mutex> g(lock_);
        before = value_;
        std::forward<Edit>(edit)(value_);
    }

private:
    mutable std::mutex lock_;
    T value_{};
};

// A struct of links that readers keep while it changes: the slot holds it shared and constant, and a change installs
// an edited copy (of a default struct while none is held). A reader keeps the struct it took.
template <typename S, typename Edit>
void change_copy(slot<std::shared_ptr<const S>>& s, Edit&& edit) {
    s.update([&](std::shared_ptr<const S>& held) {
        auto next = held ? std::make_shared<S>(*held) : std::make_shared<S>();
        std::forward<Edit>(edit)(*next);
        held = std::move(next);
    });
}
