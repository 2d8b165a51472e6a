#include "src/routing/wal_checkpointer.h"

#include <chrono>

#include "liball/std/qv_thread_name.h"
#include "liball/std/sqlite_db.h"

namespace routing {

wal_checkpointer::~wal_checkpointer() { stop(); }

void wal_checkpointer::start(const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this, path] { loop(path); });
}

void wal_checkpointer::stop() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void wal_checkpointer::loop(std::string path) {
    qv::set_thread_name_a("routing::order_registry::checkpoint");
    // No busy wait: a checkpoint that finds the file busy is simply tried again on the next round.
    qv_sqlite::db db(gtstring<char>(), 10000, 0, 4096, 0, nullptr);
    db.auto_close_limit = -1;
    std::unique_lock<std::mutex> lk(m_);
    while (!wake_.wait_for(lk, std::chrono::seconds(1), [this] { return stop_; })) {
        lk.unlock();
        if (db.is_open() || db.open(gtstring<char>(path), 4096, 0) == 0)
            db.execute(gtstring<char>("PRAGMA wal_checkpoint(PASSIVE)"), false, false);
        lk.lock();
    }
    lk.unlock();
    db.close();
}

}  // namespace routing
