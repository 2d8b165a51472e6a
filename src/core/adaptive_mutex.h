#pragma once
// A mutex for short sections that many threads take at once: a thread that finds it held spins for up to 50
// microseconds, trying it again, before it sleeps. On a virtual machine the sleep and the wake that ends it cost the
// waiter a few hundred microseconds and the thread that lets the lock go a system call, far more than the section
// waited for; the spin is bounded, so a holder that was descheduled costs a waiter no more than that, and no
// processor is kept busy while the lock is free or nobody waits.
// Works with std::lock_guard and std::unique_lock (not with std::condition_variable).
#include <pthread.h>

#include <chrono>

namespace core {

class adaptive_mutex {
public:
    static constexpr std::chrono::microseconds spin_for{50};

    adaptive_mutex() = default;
    ~adaptive_mutex() { pthread_mutex_destroy(&m_); }
    adaptive_mutex(const adaptive_mutex&) = delete;
    adaptive_mutex& operator=(const adaptive_mutex&) = delete;

    void lock() noexcept {
        if (pthread_mutex_trylock(&m_) == 0) return;
        const auto until = std::chrono::steady_clock::now() + spin_for;
        for (unsigned i = 1;; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            if (pthread_mutex_trylock(&m_) == 0) return;
            if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        pthread_mutex_lock(&m_);
    }
    bool try_lock() noexcept { return pthread_mutex_trylock(&m_) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&m_); }

private:
    pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace core
