#pragma once
// Copies a WAL database's committed pages back into the file on a connection and thread of its own. SQLite's own
// checkpoint runs inside the commit that fills the log, and its file syncs would stall whoever waits for that
// commit; the owner's connection turns that off (PRAGMA wal_autocheckpoint = 0) and leaves the work to this, which
// runs a passive checkpoint (it never waits for, nor holds up, a writer) about once a second.
//
// The log starts again from its beginning only when a writer begins while every frame of it is copied back, so
// under steady writes (the next transaction begins before a checkpoint caught up with the last one) it would grow
// without end - hundreds of megabytes a minute at a few hundred placements a second - and every page look-up
// searches it. Once the log is beyond its limit, passive passes copy what came in while the one before ran, and the
// round ends with a restarting checkpoint while the owner holds its writers off: it copies the last few frames and
// syncs the file - the writers wait for the syncs, a few milliseconds on a local disk - and the next commit writes
// the log from its beginning again.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace routing {

class wal_checkpointer {
public:
    struct settings {
        int interval_ms = 1000;
        // Frames (pages) in the log beyond which the round ends with a restarting checkpoint: about 64 MB of 4 KB
        // pages. The writers' pause is mostly the file syncs, whatever the log holds, so a larger log pauses them
        // less often (every half minute at 20 events a second over 20 targets, every few seconds at 200).
        int64_t restart_frames = 16384;
    };

    wal_checkpointer() = default;
    ~wal_checkpointer();
    wal_checkpointer(const wal_checkpointer&) = delete;
    wal_checkpointer& operator=(const wal_checkpointer&) = delete;

    // Runs the function it is given while none of the owner's writers can begin a transaction.
    using writers_held = std::function<void(const std::function<void()>&)>;

    void start(const std::string& path, settings s, writers_held hold);
    // Ends the thread and closes its connection.
    void stop();

private:
    void loop(const std::string& path, settings s, const writers_held& hold);

    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace routing
