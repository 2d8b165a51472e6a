#include "src/routing/wal_checkpointer.h"

#include <chrono>

#include "liball/std/qv_thread_name.h"
#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"

namespace routing {

namespace {

// Runs a checkpoint; answers the frames in the log (-1 when it failed).
int64_t checkpoint(qv_sqlite::db& db, const char* sql) {
    const auto st = db.select_bound(gtstring<char>(sql), {});
    return st && st->step() == 100 ? st->int64(1) : -1;
}

}  // namespace

wal_checkpointer::~wal_checkpointer() { stop(); }

void wal_checkpointer::start(const std::string& path, settings s, writers_held hold) {
    std::lock_guard<std::mutex> g(m_);
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this, path, s, hold = std::move(hold)] { loop(path, s, hold); });
}

void wal_checkpointer::stop() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void wal_checkpointer::loop(const std::string& path, settings s, const writers_held& hold) {
    qv::set_thread_name_a("routing::order_registry::checkpoint");
    // No busy wait: a checkpoint that finds the file busy (another program writing it) is simply tried again on
    // the next round; a restarting one then does the passive part only.
    qv_sqlite::db db(gtstring<char>(), 10000, 0, 4096, 0, nullptr);
    db.auto_close_limit = -1;
    std::unique_lock<std::mutex> lk(m_);
    while (!wake_.wait_for(lk, std::chrono::milliseconds(s.interval_ms), [this] { return stop_; })) {
        lk.unlock();
        if (db.is_open() || db.open(gtstring<char>(path), 4096, 0) == 0) {
            if (checkpoint(db, "PRAGMA wal_checkpoint(PASSIVE)") > s.restart_frames && hold)
                hold([&db] { checkpoint(db, "PRAGMA wal_checkpoint(RESTART)"); });
        }
        lk.lock();
    }
    lk.unlock();
    db.close();
}

}  // namespace routing
