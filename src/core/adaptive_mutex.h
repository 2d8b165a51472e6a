#pragma once
// A mutex for short sections that many threads take at once: a thread that finds it held first spins a little
// (glibc's adaptive mutex; how long is glibc.pthread.mutex_spin_count) and only then sleeps. On a virtual machine
// the sleep and the wake that ends it cost both threads tens of microseconds, far more than the section waited for.
// Works with std::lock_guard and std::unique_lock (not with std::condition_variable).
#include <pthread.h>

namespace core {

class adaptive_mutex {
public:
    adaptive_mutex() = default;
    ~adaptive_mutex() { pthread_mutex_destroy(&m_); }
    adaptive_mutex(const adaptive_mutex&) = delete;
    adaptive_mutex& operator=(const adaptive_mutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&m_); }
    bool try_lock() noexcept { return pthread_mutex_trylock(&m_) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&m_); }

private:
    pthread_mutex_t m_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

}  // namespace core
