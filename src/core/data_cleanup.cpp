/*
 * Deletes what has aged out of the data folder and reports how much space that freed. run()
 * removes quarantine folders first, then leftover files, then old rows in three SQLite databases,
 * measuring the folder before and after. Each database has its own connection for one call and is
 * vacuumed if rows went; a missing file or table skips it quietly. A failed deletion is logged and
 * the remaining steps still run. run() leaves its result and folder in globals under one mutex,
 * from which last() and current_usage() answer; the usage measurement is cached under a second
 * mutex.
 */
#include "src/core/data_cleanup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"
#include "liball/std/sqlite_value.h"
#include "src/core/cleanup_rules.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace fs = std::filesystem;

namespace core::data_cleanup {

namespace {

std::mutex g_mtx;
std::string g_dir;
result g_last;

// Held for the whole folder walk in current_usage(), so it is separate from g_mtx: last() and
// run() do not wait for a measurement.
std::mutex g_usage_mtx;
usage g_usage;
std::chrono::steady_clock::time_point g_usage_at;

constexpr size_t chunk_size = 500;
constexpr int64_t mb = 1048576;

using text = gtstring<char>;

std::string kb(int64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024.0);
    return buf;
}

int64_t file_bytes(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : int64_t(n);
}

// Sums regular files at every depth. Linked folders are not entered, while a link to a file counts
// with its target's size. An error ends the walk and the sum so far is returned.
int64_t folder_bytes(const fs::path& folder) {
    int64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec)) total += file_bytes(it->path());
    }
    return total;
}

// In WAL mode recent changes sit in the -wal file, so the main file alone would not show a
// database's size. A side file that does not exist counts as 0.
int64_t db_bytes(const fs::path& file) {
    return file_bytes(file) + file_bytes(file.string() + "-wal") + file_bytes(file.string() + "-shm");
}

// Every database here gets its own connection that only an explicit close ends.
struct store {
    qv_sqlite::db db{text(), 10000, 20000, 4096, 0, {}};
    ~store() { db.close(); }
};

bool open_db(qv_sqlite::db& db, const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec) || ec) return false;
    if (db.open(text(file.string())) != 0) return false;
    db.auto_close_limit = -1;
    return true;
}

// Returns the first column of the first row, or 0 when the statement fails or has no row; a stored
// 0 looks the same to the caller. 100 is SQLite's code for a row.
int64_t scalar(qv_sqlite::db& db, const std::string& sql, const qv_sqlite::sql_params& params = {}) {
    auto st = db.select_bound(text(sql), params);
    if (!st || !st->prepared() || st->step() != 100) return 0;
    return st->int64(0);
}

bool has_table(qv_sqlite::db& db, const std::string& name) {
    return scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", {name}) > 0;
}

// VACUUM rewrites the database without its free pages; in WAL mode the new pages land in the -wal
// file until the checkpoint copies them over and cuts that file to zero length. Without the second
// step a size taken afterwards would still include them. Only the checkpoint's result is returned.
int vacuum(qv_sqlite::db& db) {
    db.execute(text("VACUUM"));
    return db.execute(text("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// Returns the freed bytes; quarantine folders live only directly in the folder.
int64_t remove_quarantine(const fs::path& folder, const std::shared_ptr<qv_log>& log) {
    int64_t freed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) continue;
        std::string name = it->path().filename().string();
        // Lowers ASCII letters only, so _Quarantine_1 matches too; the name must begin with the
        // prefix, so old_quarantine_1 stays.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (name.rfind("_quarantine_", 0) != 0) continue;
        // A link to a folder: only the link goes, so nothing of the folder behind it is freed.
        const int64_t size = it->is_symlink(kind_ec) ? 0 : folder_bytes(it->path());
        std::error_code rm_ec;
        fs::remove_all(it->path(), rm_ec);
        if (!rm_ec) {
            zorbex_log::printa(log, 3, text("remove_files"), true, "[CLEANUP] folder %s deleted (%s)",
                               it->path().c_str(), kb(size).c_str());
            freed += size;
        } else {
            zorbex_log::printa(log, 2, text("remove_files"), true, "[CLEANUP] folder %s could not be deleted: %s",
                               it->path().c_str(), rm_ec.message().c_str());
        }
    }
    return freed;
}

// Collects the matching files first and deletes them after the walk, so the iterator is not
// disturbed by its own deletions. freed comes in with the bytes of the quarantine folders, so the
// closing line covers both kinds.
void remove_leftovers(const fs::path& data, int64_t freed, const std::shared_ptr<qv_log>& log) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(data, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec)) continue;
        std::string rel = it->path().parent_path().lexically_relative(data).generic_string();
        // A file directly in the data folder gives ".", which the rule gets as an empty path;
        // data/a/b/x gives "a/b".
        if (rel == ".") rel.clear();
        if (routing::cleanup::is_leftover_file(rel, it->path().filename().string())) found.push_back(it->path());
    }
    int count = 0;
    for (const fs::path& p : found) {
        const int64_t size = file_bytes(p);
        std::error_code rm_ec;
        if (fs::remove(p, rm_ec) && !rm_ec) {
            zorbex_log::printa(log, 3, text("remove_files"), true, "[CLEANUP] file %s deleted (%s)", p.c_str(),
                               kb(size).c_str());
            ++count;
            freed += size;
        } else {
            const std::string why = rm_ec ? rm_ec.message() : std::string("it is already gone");
            zorbex_log::printa(log, 2, text("remove_files"), true, "[CLEANUP] file %s could not be deleted: %s",
                               p.c_str(), why.c_str());
        }
    }
    if (count == 0 && freed == 0) zorbex_log::printa(log, 3, text("remove_files"), true, "[CLEANUP] no leftover files");
    else
        zorbex_log::printa(log, 3, text("remove_files"), true, "[CLEANUP] %d leftover file(s) deleted, %s freed", count,
                           kb(freed).c_str());
}

// Builds the records that stale_orders() judges. ceiling_stored tells the caller whether the keep
// marks rest on a stored ceiling or were set on every row.
std::vector<routing::cleanup::order_rec> read_orders(qv_sqlite::db& db, bool& ceiling_stored) {
    const bool meta = has_table(db, "meta");
    const int64_t ceiling = meta ? scalar(db, "SELECT IFNULL(MAX(v),0) FROM meta WHERE k='uid_ceiling'") : 0;
    const int64_t install = meta ? scalar(db, "SELECT IFNULL(MAX(v),0) FROM meta WHERE k='install_id'") : 0;
    ceiling_stored = ceiling > 0;
    const int64_t range_lo = install * (int64_t(1) << 32);
    const int64_t range_hi = range_lo + 4294967295LL;

    std::map<int64_t, double> fill_totals;
    if (has_table(db, "fills")) {
        auto st = db.select(text("SELECT uid, SUM(shares) FROM fills GROUP BY uid"));
        while (st->prepared() && st->step() == 100) fill_totals[st->int64(0)] = st->dbl(1);
    }

    std::vector<routing::cleanup::order_rec> rows;
    auto st =
        db.select(text("SELECT "
                       "uid,target_id,source_id,ticket,posid,parent_uid,"
                       "conid,action,filled,status,"
                       "created_ms,updated_ms FROM orders"));
    while (st->prepared() && st->step() == 100) {
        routing::cleanup::order_rec r;
        r.uid = st->int64(0);
        r.target_id = st->int32(1);
        r.source_id = st->int64(2);
        r.ticket = st->int64(3);
        r.posid = st->int64(4);
        r.parent_uid = st->int64(5);
        r.conid = st->int64(6);
        r.action = st->column_text(7).str();
        r.filled = st->dbl(8);
        r.status = st->column_text(9).str();
        r.created_ms = st->int64(10);
        r.updated_ms = st->int64(11);
        // The sum of the fills wins over the stored column: 100 in orders with fills of 60 and 50
        // gives 110. An order without fills keeps its column value.
        if (auto f = fill_totals.find(r.uid); f != fill_totals.end()) r.filled = f->second;
        // Without a ceiling every row is marked. Otherwise a row is marked at or above the ceiling
        // and, when an install id is stored, inside its range. With ceiling 8589934600 and
        // install_id 2 the range starts at 8589934592 and ends before 12884901887: uid 8589934650
        // is marked, 8589934599 is not, and neither is 12884901900.
        if (!ceiling_stored) r.keep = true;
        else r.keep = r.uid >= ceiling && (install <= 0 || (r.uid >= range_lo && r.uid < range_hi));
        rows.push_back(std::move(r));
    }
    return rows;
}

void prune_orders(const fs::path& file, long long cutoff_ms, int keep_days, const std::shared_ptr<qv_log>& log) {
    const int64_t size_before = db_bytes(file);
    store s;
    if (!open_db(s.db, file) || !has_table(s.db, "orders")) return;
    bool ceiling_stored = false;
    const auto rows = read_orders(s.db, ceiling_stored);
    const auto uids = routing::cleanup::stale_orders(rows, cutoff_ms);
    if (uids.empty()) {
        zorbex_log::printa(log, 3, text("prune_orders"), true,
                           "[CLEANUP] orders.db: nothing to delete - %d row(s), none of them in a "
                           "finished flat position older "
                           "than %d day(s)%s",
                           int(rows.size()), keep_days,
                           ceiling_stored ? "" : " (no uid ceiling stored - every row kept)");
        return;
    }
    // Without a fills table there is nothing to delete there; the orders are still pruned.
    const bool fills = has_table(s.db, "fills");
    const int64_t fills_before = fills ? scalar(s.db, "SELECT COUNT(*) FROM fills") : 0;
    int rc;
    {
        // Both deletes share one batch, so a failure does not leave orders whose fills are gone.
        // The block ends it before vacuum(), because SQLite refuses VACUUM inside an open
        // transaction.
        qv_sqlite::bulk_guard batch(s.db, true);
        // 1200 uids go in three rounds of 500, 500 and 200. Each round builds one mark per uid, so
        // three uids give "?,?,?", and both statements bind the same list.
        for (size_t at = 0; at < uids.size(); at += chunk_size) {
            const size_t n = std::min(chunk_size, uids.size() - at);
            std::string marks;
            qv_sqlite::sql_params params;
            for (size_t i = 0; i < n; ++i) {
                marks += i ? ",?" : "?";
                params.emplace_back(uids[at + i]);
            }
            if (fills) batch.execute(text("DELETE FROM fills WHERE uid IN (" + marks + ")"), params);
            batch.execute(text("DELETE FROM orders WHERE uid IN (" + marks + ")"), params);
        }
        rc = batch.finish();
    }
    if (rc != 0) {
        zorbex_log::printa(log, 1, text("prune_orders"), true,
                           "[CLEANUP] orders.db: the delete failed and was rolled "
                           "back - nothing changed");
        return;
    }
    const long long fills_deleted = fills ? fills_before - scalar(s.db, "SELECT COUNT(*) FROM fills") : 0;
    vacuum(s.db);
    // SQLite removes the -wal and -shm files when the last connection closes, so closing first
    // keeps them out of the size measured below.
    s.db.close();
    zorbex_log::printa(log, 3, text("prune_orders"), true,
                       "[CLEANUP] orders.db: table orders %d row(s) of finished flat positions "
                       "older than %d day(s) deleted, "
                       "table fills %lld row(s) with them, %d order row(s) left - %s freed",
                       int(uids.size()), keep_days, fills_deleted, int(rows.size() - uids.size()),
                       kb(size_before - db_bytes(file)).c_str());
}

void prune_record(const fs::path& file, const char* table, long long cutoff_ms, int keep_days,
                  const std::shared_ptr<qv_log>& log) {
    const int64_t size_before = db_bytes(file);
    const std::string name = file.filename().string();
    store s;
    if (!open_db(s.db, file) || !has_table(s.db, table)) return;
    // The count and the delete share this condition and the bound cutoff, so they select alike.
    // The table name is joined in because SQL cannot bind identifiers. A row without last_ms is
    // judged by first_ms; with both null the comparison is null and the row stays, as does a row
    // exactly at the cutoff.
    const std::string condition = std::string(" FROM ") + table + " WHERE IFNULL(last_ms, first_ms) < ?";
    const qv_sqlite::sql_params cutoff{cutoff_ms};
    const long long count = scalar(s.db, "SELECT COUNT(*)" + condition, cutoff);
    if (count < 1) {
        zorbex_log::printa(log, 3, text("prune_record"), true, "[CLEANUP] %s: nothing older than %d day(s)",
                           name.c_str(), keep_days);
        return;
    }
    if (s.db.execute_bound(text("DELETE" + condition), cutoff) != 0) {
        zorbex_log::printa(log, 1, text("prune_record"), true, "[CLEANUP] %s: the delete failed - nothing changed",
                           name.c_str());
        return;
    }
    vacuum(s.db);
    s.db.close();
    zorbex_log::printa(log, 3, text("prune_record"), true,
                       "[CLEANUP] %s: table %s %lld row(s) older than %d day(s) "
                       "deleted - %s freed",
                       name.c_str(), table, count, keep_days, kb(size_before - db_bytes(file)).c_str());
}

}  // namespace

result run(const std::string& root, const std::string& data, int keep_days, int budget_mb) {
    const std::shared_ptr<qv_log> log = core::main_log();
    const int days = std::max(keep_days, 8);
    // Rounds to the nearest hundred with 100 as the least: 30 gives 100, 249 gives 200, 250 gives
    // 300.
    const int budget = budget_mb < 100 ? 100 : (budget_mb + 50) / 100 * 100;
    result r;
    r.ran = true;
    r.limit_bytes = int64_t(budget) * mb;
    r.before_bytes = folder_bytes(data);

    const long long now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const long long cutoff_ms = now_ms - (long long)days * 86400000LL;

    // Quarantine folders go before the leftover walk, so files inside them are not listed one by
    // one. Bytes freed directly in root do not show in before_bytes and after_bytes, which cover
    // data only.
    int64_t freed = remove_quarantine(root, log);
    freed += remove_quarantine(data, log);
    remove_leftovers(data, freed, log);

    const fs::path dir(data);
    prune_orders(dir / "orders.db", cutoff_ms, days, log);
    prune_record(dir / "ignored.db", "ignored", cutoff_ms, days, log);
    prune_record(dir / "rejected.db", "rejected", cutoff_ms, days, log);

    r.after_bytes = folder_bytes(data);
    r.over_limit = r.after_bytes > r.limit_bytes;
    zorbex_log::printa(log, r.over_limit ? 2 : 3, text("run"), true,
                       "[CLEANUP] data folder %s: %.1f MB before, %.1f MB after, limit %d MB%s", data.c_str(),
                       double(r.before_bytes) / double(mb), double(r.after_bytes) / double(mb), budget,
                       r.over_limit ? " - STILL OVER THE LIMIT: nothing else may be deleted "
                                      "automatically; raise the "
                                      "limit in the settings or move old data away"
                                    : "");
    std::lock_guard g(g_mtx);
    g_last = r;
    g_dir = data;
    return r;
}

result last() {
    std::lock_guard g(g_mtx);
    return g_last;
}

usage current_usage() {
    std::string dir;
    {
        // Copied out and released before the second lock, so this function does not hold both
        // mutexes together.
        std::lock_guard g(g_mtx);
        dir = g_dir;
    }
    std::lock_guard g(g_usage_mtx);
    const auto now = std::chrono::steady_clock::now();
    // The first measurement happens because g_usage.path is still empty. Afterwards one taken at 0
    // s still answers a call at 59 s but not one at 60 s, and a changed folder is measured at
    // once.
    if (!dir.empty() && (dir != g_usage.path || now - g_usage_at >= std::chrono::seconds(60))) {
        g_usage.path = dir;
        g_usage.used = folder_bytes(dir);
        g_usage.orders_db = db_bytes(fs::path(dir) / "orders.db");
        std::error_code ec;
        const auto space = fs::space(dir, ec);
        // -1 marks free space that could not be read, as distinct from a full disk with 0.
        g_usage.free = ec ? -1 : int64_t(space.available);
        g_usage_at = now;
    }
    return g_usage;
}

}  // namespace core::data_cleanup
