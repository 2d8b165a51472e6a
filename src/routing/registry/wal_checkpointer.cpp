#include "src/routing/registry/wal_checkpointer.h"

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

// Before the writers are held, passive passes copy what was committed while the one before ran, until a pass is
// this quick (it found little to copy) or this many ran: the restarting checkpoint then has only the last few
// frames to copy, and the writers wait for little more than the file's sync (at 200 events a second over 20
// targets the first pass takes a fifth of a second, and a restart right after it held the writers 30-60 ms).
constexpr auto k_quick_pass = std::chrono::milliseconds(5);
constexpr int k_catch_up_passes = 3;

void catch_up(qv_sqlite::db& db) {
    for (int i = 0; i < k_catch_up_passes; ++i) {
        const auto started = std::chrono::steady_clock::now();
        if (checkpoint(db, "PRAGMA wal_checkpoint(PASSIVE)") < 0) return;
        if (std::chrono::steady_clock::now() - started < k_quick_pass) return;
    }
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
            if (checkpoint(db, "PRAGMA wal_checkpoint(PASSIVE)") > s.restart_frames && hold) {
                catch_up(db);
                hold([&db] { checkpoint(db, "PRAGMA wal_checkpoint(RESTART)"); });
            }
        }
        lk.lock();
    }
    lk.unlock();
    db.close();
}

}  // namespace routing
