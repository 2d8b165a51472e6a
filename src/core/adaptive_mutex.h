#pragma once
// A mutex for short sections that many threads take at once: a thread that finds it held spins for up to 50
// microseconds, trying it again, before it sleeps. On a virtual machine the sleep and the wake that ends it cost the
// waiter a few hundred microseconds and the thread that lets the lock go a system call, far more than the section
// waited for; the spin is bounded, so a holder that was descheduled costs a waiter no more than that, and no
// processor is kept busy while the lock is free or nobody waits.
// The lock is one word (0 free, 1 held, 2 held with sleepers) on a futex: a lock nobody contends costs one
// compare-and-swap and its release one exchange, where a pthread mutex took some sixty instructions a pair, and the
// order book is locked some 160 times an event. The release enters the kernel only when a thread sleeps.
// Works with std::lock_guard and std::unique_lock (not with std::condition_variable).
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace core {

class adaptive_mutex {
public:
    static constexpr std::chrono::microseconds spin_for{50};

    adaptive_mutex() = default;
    adaptive_mutex(const adaptive_mutex&) = delete;
    adaptive_mutex& operator=(const adaptive_mutex&) = delete;

    void lock() noexcept {
        if (try_lock()) return;
        const auto until = std::chrono::steady_clock::now() + spin_for;
        for (unsigned i = 1;; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            if (state_.load(std::memory_order_relaxed) == 0 && try_lock()) return;
            if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        // Marked as held with sleepers before sleeping, so the holder's release wakes one.
        while (state_.exchange(2, std::memory_order_acquire) != 0) futex(FUTEX_WAIT_PRIVATE, 2);
    }
    bool try_lock() noexcept {
        int free = 0;
        return state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() noexcept {
        if (state_.exchange(0, std::memory_order_release) == 2) futex(FUTEX_WAKE_PRIVATE, 1);
    }

private:
    void futex(int op, int value) noexcept {
        static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
        syscall(SYS_futex, reinterpret_cast<int*>(&state_), op, value, nullptr, nullptr, 0);
    }

    std::atomic<int> state_{0};
};

}  // namespace core
