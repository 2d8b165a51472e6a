#pragma once
// One client connection of the simulator, and the way its frames leave.
//
// Frames are queued on the session and written by one thread at a time, in the order they were queued. Inside a
// `held_output` scope (the simulator's functions open one around their lock) the queued frames are written when the
// outermost scope ends, after the lock is released: a client's socket is never written under the simulator's lock,
// so a fill told to twenty logins does not hold every other request behind twenty socket writes, and the frames one
// request produces leave in one write. Outside any scope a frame is written before `send` returns, unless another
// thread is writing that session's frames at the time; that thread then writes it too.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LibIBKR/client/field_writer.h"

namespace simtws {

struct SimSession : std::enable_shared_from_this<SimSession> {
    int fd = -1;
    std::thread thread;
    std::mutex write_mutex;  // held while the socket is written, shut or closed
    int client_id = -1;
    bool started = false;
    int sv = 0;
    bool auto_bind = false;                    // client 0 asked for orders typed into TWS
    std::map<int, std::string> position_subs;  // request id -> account or group
    std::atomic<bool> done{false};

    // Queues the frame; see the header comment for when it is written. The session must be owned by a shared_ptr.
    void send(const std::string& frame);
    void send(const tws::wire::FieldWriter& w) { send(w.frame()); }
    // Writes what is queued now; the caller holds write_mutex (before shutting the connection, so nothing sent
    // before the drop is lost with it).
    void write_queued_locked();

private:
    friend class held_output;
    // Writes queued frames until none are left, then gives up the writer's role.
    void flush();

    std::mutex out_mutex;
    std::string out;        // queued frames, oldest first
    bool writing = false;   // a thread has taken the writer's role and will write what is queued
};

// While one is alive on a thread, the sessions this thread queues frames on are written when the outermost one ends.
class held_output {
public:
    held_output();
    ~held_output();
    held_output(const held_output&) = delete;
    held_output& operator=(const held_output&) = delete;
};

// The simulator's state lock, released before the frames queued under it are written.
class state_lock {
public:
    explicit state_lock(std::mutex& m) : lock_(m) {}

private:
    held_output held_;  // declared first: destroyed after the lock is released
    std::lock_guard<std::mutex> lock_;
};

}  // namespace simtws
