// The connection's file operations: in-memory copies, online backup, attach, move and delete.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "liball/std/file_qv.h"
#include "liball/std/sqlite_db.h"

namespace qv_sqlite {

namespace {

bool rename_file(const std::string& from, const std::string& to) {
    return qv_file::rename(gtstring<char>(from), gtstring<char>(to));
}

// 1 removed, 0 nothing there, -1 error.
int remove_file(const std::string& p) { return qv_file::del(gtstring<char>(p)); }

}  // namespace

// Gives an empty in-memory database, or one filled from source by backup with load set. backup
// takes the same lock again, so qv_mutex has to let its holder re-enter. A failed open skips the
// load.
int db::open_memory(const gtstring<char>& source, int page_size) {
    std::lock_guard<qv_mutex> g(*this);
    if (page_size > 0) add_pragma(gtstring<char>("PRAGMA page_size = " + std::to_string(page_size)));
    int rc = open(gtstring<char>("#MEM#"));
    if (rc == 0 && !source.empty()) rc = backup(source, nullptr, true);
    return rc;
}

int db::backup(const gtstring<char>& file, backup_progress progress, bool load) {
    // The whole copy runs under the connection lock: no automatic close may take the handle away mid-copy.
    std::lock_guard<qv_mutex> g(*this);
    int rc = open_on_demand();
    if (rc != 0 || !handle) return rc ? rc : 1;

    const std::string target = file.str();
    const std::string tmp = target + ".tmp";
    // Only a save from a file database over an existing file sets the old copy aside: save.db
    // waits as save.db.tmp until the outcome is known.
    const bool keep_old = !load && !in_memory && qv_file::is_file(file);
    if (keep_old) {
        remove_file(tmp);
        if (!rename_file(target, tmp)) return SQLITE_CANTOPEN;
    }

    sqlite3* other = nullptr;
    rc = sqlite3_open(target.c_str(), &other);
    if (rc != SQLITE_OK) {
        // sqlite3_open can hand out a handle even when it fails, and that handle still has to be
        // closed.
        if (other) sqlite3_close(other);
        if (keep_old) rename_file(tmp, target);
        return rc;
    }
    sqlite3* from = load ? other : handle;
    sqlite3* to = load ? handle : other;
    if (sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main")) {
        for (;;) {
            // A source of 12 pages takes steps of 5, 5 and 2, and progress sees 7, 2 and 0 pages
            // remaining. The last step answers SQLITE_DONE, which leaves the loop.
            rc = sqlite3_backup_step(b, 5);
            if (progress) progress(sqlite3_backup_remaining(b), sqlite3_backup_pagecount(b));
            if (rc == SQLITE_OK) continue;
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            break;
        }
        // Has to come before sqlite3_close, which refuses a connection with an unfinished backup.
        sqlite3_backup_finish(b);
    }
    // The destination connection carries the copy's outcome.
    rc = sqlite3_errcode(to);
    // When saving, this is the connection whose code was just read, so the close comes after it.
    // It also comes before the file is deleted or renamed below.
    sqlite3_close(other);
    if (keep_old) {
        if (rc == SQLITE_OK) {
            remove_file(tmp);
        } else {
            // A failed save leaves the earlier copy where it was.
            remove_file(target);
            rename_file(tmp, target);
        }
    }
    return rc;
}

int db::attach(const gtstring<char>& file) {
    std::lock_guard<qv_mutex> g(*this);
    int rc = open_on_demand();
    if (rc != 0 || !handle) return rc ? rc : 1;
    // SQLite would create a missing file and attach it empty, so absence is caught here.
    if (!qv_file::is_file(file)) {
        set_error("attach", 2, gtstring<char>("no source database"), gtstring<char>(""), true);
        return 2;
    }
    // The file name is bound, never spliced into the statement.
    const sql_params params{sql_value(file)};
    return exec_with(gtstring<char>("ATTACH DATABASE ? AS attached"), &params, "", nullptr, nullptr, true, 4);
}

bool db::move_database(const gtstring<char>& new_path) {
    std::lock_guard<qv_mutex> g(*this);
    if (new_path == path || in_memory) return true;
    close();
    if (new_path.empty()) {
        open(path);
        return true;
    }
    // If the rename fails, path keeps the old name and the connection stays closed.
    if (!rename_file(path.str(), new_path.str())) return false;
    path = new_path;
    open(new_path);
    return true;
}

bool db::clear() {
    std::lock_guard<qv_mutex> g(*this);
    if (close() != 0 || in_memory) return false;
    int worst = 0;
    // The journal files go with the database, so that a later file of the same name cannot pick them up.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const int r = remove_file(path.str() + suffix);
        // A missing file answers 0 and is no failure. An error does not end the loop, so the
        // remaining files are still tried.
        if (r < 0) worst = r;
    }
    if (worst < 0) {
        write_log(1, "clear", "failed clear (delete) file database <%s> code=%d", path.c_str(), worst);
        return false;
    }
    return true;
}

void db::periodical_close() {
    write_log(5, "periodical_close", "\tthread periodical_close <%s> started", path.c_str());
    while (!periodic_stopped) {
        // A negative interval becomes 0 first, because casting -1 straight to uint64_t would give
        // 18446744073709551615.
        periodic_wake.wait_event(static_cast<uint64_t>(periodic_interval_ms < 0 ? 0 : periodic_interval_ms), true);
        if (periodic_stopped) break;
        // The guard lasts for one round: the checks and the close happen under one hold, and the
        // next wait runs without it.
        std::lock_guard<qv_mutex> g(*this);
        if (in_memory || !handle || in_transaction()) continue;
        write_log(6, "periodical_close", "database [%s] initiate periodical close", path.c_str());
        close();
    }
    write_log(5, "periodical_close", "\tthread periodical_close <%s> stopped", path.c_str());
}

void db::stop_periodical_close() {}

void db::auto_close_timeout(int) {}

}  // namespace qv_sqlite
