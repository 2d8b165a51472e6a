/*
 * Passes each frame from a sending thread to the socket through one writer at a time. send queues
 * the frame and, if no thread has the writer's role, takes it, then flushes at once or leaves that
 * to the end of its outermost held_output.
 */
#include "LibIBKR/simtws/sim_session.h"

#include <vector>

#include "LibIBKR/client/tcp_socket.h"

namespace simtws {

namespace {

thread_local int t_held = 0;
thread_local std::vector<std::shared_ptr<SimSession>> t_to_write;

}  // namespace

held_output::held_output() { ++t_held; }

held_output::~held_output() {
    if (--t_held > 0) return;
    std::vector<std::shared_ptr<SimSession>> sessions;
    sessions.swap(t_to_write);
    for (auto& s : sessions) s->flush();
}

void SimSession::send(const std::string& frame) {
    {
        std::lock_guard lock(out_mutex);
        out += frame;
        // The thread that has the role checks the queue again before giving it up, so this frame
        // is written too.
        if (writing) return;
        writing = true;
    }
    if (t_held > 0) t_to_write.push_back(shared_from_this());
    else flush();
}

void SimSession::flush() {
    std::lock_guard w(write_mutex);
    for (;;) {
        std::string chunk;
        {
            std::lock_guard lock(out_mutex);
            if (out.empty()) {
                writing = false;
                return;
            }
            // Swapped out so that the socket is written without out_mutex and senders need not
            // wait for it.
            chunk.swap(out);
        }
        if (fd >= 0) tws::net::write_all(fd, chunk.data(), chunk.size());
    }
}

void SimSession::write_queued_locked() {
    std::string chunk;
    {
        std::lock_guard lock(out_mutex);
        chunk.swap(out);
    }
    if (fd >= 0 && !chunk.empty()) tws::net::write_all(fd, chunk.data(), chunk.size());
}

}  // namespace simtws
