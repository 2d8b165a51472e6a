#pragma once
// Copies a WAL database's committed pages back into the file on a connection and thread of its own. SQLite's own
// checkpoint runs inside the commit that fills the log, and its file syncs would stall whoever waits for that
// commit; the owner's connection turns that off (PRAGMA wal_autocheckpoint = 0) and leaves the work to this, which
// runs a passive checkpoint (it never waits for, nor holds up, a writer) about once a second.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace routing {

class wal_checkpointer {
public:
    wal_checkpointer() = default;
    ~wal_checkpointer();
    wal_checkpointer(const wal_checkpointer&) = delete;
    wal_checkpointer& operator=(const wal_checkpointer&) = delete;

    void start(const std::string& path);
    // Ends the thread and closes its connection.
    void stop();

private:
    void loop(std::string path);

    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace routing
