#pragma once
// qv_owned_thread: the one handle of a thread that an object runs. It is started once per run, joined and released
// exactly once (under its own lock, whoever asks), and never detached: the thread can reach its object until it
// has been joined. The thread classes of the library keep their thread in one of these.
#include <functional>
#include <memory>
#include <mutex>

namespace boost {
class thread;
}

class qv_owned_thread {
public:
    qv_owned_thread();
    qv_owned_thread(const qv_owned_thread&) = delete;
    qv_owned_thread& operator=(const qv_owned_thread&) = delete;
    // Joins a thread still held.
    ~qv_owned_thread();

    // Runs body on a new thread; a thread of an earlier run is joined first (so not from that thread). Throws the threading library's
    // resource error when no thread can be started.
    void start(std::function<void()> body);
    // Joins and releases the thread; nothing when there is none, or when called on that very thread (which
    // cannot wait for itself; the next start or the owner's end joins it).
    void join();

private:
    void join_locked();

    std::mutex mutex;
    std::unique_ptr<boost::thread> thread;
};
