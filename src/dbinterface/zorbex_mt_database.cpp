#include "src/dbinterface/zorbex_mt_database.h"

#include <pthread.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "liball/std/log_qv.h"

const char* const __QV_ZORBV2_table_name_orders = "orders";
const char* const __QV_ZORBV2_create_table_orders_fmt =
    "CREATE TABLE IF NOT EXISTS [%s] ([ticket] VARCHAR(20) NOT NULL,[ticket_from] VARCHAR(20) NULL,[mt_symbol] "
    "VARCHAR(50),[positionid] VARCHAR(20)   NULL,[uid] INTEGER NULL,[orderstatus] INTEGER  NULL,[action] VARCHAR(10)  "
    "NULL,[ordersize] INTEGER  NULL,[ordertype] VARCHAR(20)  NULL,[tif] VARCHAR(6)  NULL,[tifdate] TIMESTAMP  "
    "NULL,[limitprice] FLOAT  NULL,[stopprice] FLOAT  NULL,[mt_stop] FLOAT  NULL,[mt_target] FLOAT  NULL,[orderrole] "
    "INTEGER  NULL,[orderref] VARCHAR(256)  NULL,[mt_version] INTEGER  NULL,[mt_magic] INTEGER   NULL,[mt_comment] "
    "VARCHAR(256)   NULL,[mt_location] VARCHAR(256)  NULL,[updated] TIMESTAMP  NULL,[detected] TIMESTAMP  NULL, "
    "[filled] INTEGER  NULL,[mt_positions] INTEGER  NULL,[target_id] INTEGER NOT NULL DEFAULT 0,PRIMARY "
    "KEY([ticket],[target_id]))";
const char* const __QV_ZORBV2_create_table_executions =
    "CREATE TABLE IF NOT EXISTS [executions] ([ticket] VARCHAR(20),[shares] INTEGER  NULL,[mt_symbol] "
    "VARCHAR(30),[side] INTEGER,[positions] FLOAT,[price] FLOAT,[mt_price] FLOAT,[price_diff] FLOAT,[costs_diff] "
    "FLOAT,[account] VARCHAR(30)  NULL,[mt_account] VARCHAR(50)  NULL,[positionid] VARCHAR(20),[uid] INTEGER  "
    "NULL,[execid] VARCHAR(40) UNIQUE NOT NULL PRIMARY KEY,[detected] TIMESTAMP,[target_id] INTEGER NOT NULL "
    "DEFAULT 0)";

namespace {

using text = zorbex_database::text;

text orders_create(const char* table) {
    char sql[1400];
    std::snprintf(sql, sizeof sql, __QV_ZORBV2_create_table_orders_fmt, table);
    return text(sql);
}

}  // namespace

zorbex_mt_database::zorbex_mt_database(std::shared_ptr<qv_log> log, const text& env_folder, uint64_t n)
    : zorbex_database(text(), std::move(log), env_folder, false, n) {
    // The connection stays open: every status and fill of the source's copies reads or writes this file, and each
    // close of a WAL file checkpoints it and syncs it to disk.
    auto_close_limit = -1;
    start_writer();
}

zorbex_mt_database::~zorbex_mt_database() {
    stop_writer();
    {
        std::lock_guard<std::mutex> g(exec_lock_);
        close_execution_reader();
    }
    close();
}

zorbex_database::text zorbex_mt_database::database_name(int mt_version, const text& company, const text& account) {
    char head[32];
    std::snprintf(head, sizeof head, "MT%d_", mt_version);
    std::string name = head + company.str() + "_" + account.str();
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return text(name);
}

bool zorbex_mt_database::createTables() {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    if (beginTransaction() != 0) return false;
    text found;
    const int v = select_single_str(text("PRAGMA user_version"), found, text("0"), false)
                      ? static_cast<int>(std::strtol(found.c_str(), nullptr, 10))
                      : 0;
    bool ok = createTable(text(__QV_ZORBV2_create_table_executions));
    ok = createTable(orders_create(__QV_ZORBV2_table_name_orders)) && ok;
    if (ok && v >= 1 && v < schema_version) {
        if (v <= 7) {
            createTable(text("ALTER TABLE executions RENAME COLUMN pip_diff TO price_diff"));
            createTable(text("ALTER TABLE executions RENAME COLUMN pip_diff_weigthed TO costs_diff"));
        }
        if (v <= 8) ok = ok && createTable(text("DROP TABLE IF EXISTS mt5_positions"));
        if (ok && v <= 12) {
            createTable(text("ALTER TABLE executions ADD COLUMN target_id INTEGER NOT NULL DEFAULT 0"));
            ok = createTable(text("DROP TABLE IF EXISTS orders_mig")) && createTable(orders_create("orders_mig")) &&
                 createTable(text("INSERT INTO orders_mig SELECT *, 0 FROM orders")) &&
                 createTable(text("DROP TABLE orders")) && createTable(text("ALTER TABLE orders_mig RENAME TO orders"));
            if (ok) stamp_legacy_target_rows();
        }
        if (ok && v <= 13)
            for (const char* t : {"commands", "contract_features", "ticket_trans", "ticket_close_hedge"})
                createTable(text(std::string("DROP TABLE IF EXISTS ") + t));
    }
    // The sums of a ticket's or a position's fills read these columns (a fallback for orders the order book does
    // not know); without an index each of them would scan every execution the source ever had. An index is only
    // an aid: a file whose table lacks the column stays usable without it.
    if (ok)
        for (const char* sql : {"CREATE INDEX IF NOT EXISTS executions_ticket ON executions(ticket)",
                                "CREATE INDEX IF NOT EXISTS executions_positionid ON executions(positionid)",
                                "CREATE INDEX IF NOT EXISTS orders_positionid ON orders(positionid)"})
            createTable(text(sql));
    if (ok) {
        // The version is raised inside the transaction, so it is only kept together with the upgrade.
        if (v < schema_version && execute(text("PRAGMA user_version = 14"), false, true, 4) != 0) ok = false;
    }
    if (ok && commitTransaction() == 0) {
        read_user_version();
        return true;
    }
    rollbackTransaction();
    if (log) log->loga_v(1, __FILE__, "createTables", __LINE__, "orders database schema upgrade from %d failed", v);
    return false;
}

void zorbex_mt_database::stamp_legacy_target_rows() {
    const std::vector<int> ids = configured_targets();
    const int count = static_cast<int>(ids.size());
    const int last = ids.empty() ? 0 : ids.back();
    if (count == 1 && last > 0) {
        execute_bound(text("UPDATE orders SET target_id=? WHERE target_id=0"), {last});
        execute_bound(text("UPDATE executions SET target_id=? WHERE target_id=0"), {last});
        if (log)
            log->loga_v(3, __FILE__, "stamp_legacy_target_rows", __LINE__,
                        "order/execution history assigned to the only configured target %d", last);
    } else if (log) {
        log->loga_v(3, __FILE__, "stamp_legacy_target_rows", __LINE__,
                    "order/execution history predates multi-target and %d targets are configured - those rows stay "
                    "unassigned (target 0)",
                    count);
    }
}

void zorbex_mt_database::queue_write(const text& sql, const qv_sqlite::sql_params& params, const text& key,
                                     int target) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        // The writer waits for the first statement of a batch, then gathers; a full batch ends the gathering.
        wake = queue_.empty() || queue_.size() + 1 == k_full_batch;
        queue_.push_back({sql, params, key.str(), target});
        ++queued_total_;
        if (!key.empty()) pending_keys_.emplace(target, key.str());
    }
    if (wake) wake_.notify_one();
}

size_t zorbex_mt_database::pending_writes() {
    std::lock_guard<std::mutex> g(queue_lock_);
    return queue_.size();
}

void zorbex_mt_database::flush_writes() {
    uint64_t until = 0;
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        until = queued_total_;
    }
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            if (tried_total_ >= until) return;
        }
        wake_.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void zorbex_mt_database::start_writer() {
    if (writer_.joinable()) return;
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        stop_ = false;
    }
    writer_ = std::thread([this] { writer_loop(); });
}

void zorbex_mt_database::stop_writer() {
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

zorbex_mt_database::batch_outcome zorbex_mt_database::write_batch(const std::vector<queued>& batch) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    batch_outcome out;
    if (!open_db()) {
        out.reason = "the file could not be opened";
        return out;
    }
    if (beginTransaction() != 0) {
        out.reason = "no transaction could be begun";
        auto_close(false);
        return out;
    }
    // Rolls back what the batch wrote; when SQLite already ended the transaction itself (a full disk, an I/O error)
    // the depth is set back so that the connection can be closed.
    auto abandon = [&](std::string reason) {
        if (rollbackTransaction() != 0 && !in_transaction()) transaction_depth = 0;
        auto_close(false);
        out.reason = std::move(reason);
        return out;
    };
    for (const queued& q : batch) {
        if (execute_bound(q.sql, q.params, false, true, 4) == 0) continue;
        const int code = sqlite3_extended_errcode(handle);
        // The row is there already: what the statement would have written is in the file.
        if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) continue;
        return abandon("statement failed (" + std::string(sqlite3_errstr(code)) + "): " + q.sql.str() + " key <" +
                       q.key + "> target " + std::to_string(q.target));
    }
    if (commitTransaction() != 0) return abandon("the commit failed");
    {
        std::lock_guard<std::mutex> q(queue_lock_);
        for (const queued& w : batch)
            if (!w.key.empty()) pending_keys_.erase({w.target, w.key});
    }
    auto_close(false);
    out.written = true;
    return out;
}

void zorbex_mt_database::writer_loop() {
    pthread_setname_np(pthread_self(), "zorbex_mt_db_wr");
    int failures = 0;
    for (;;) {
        std::vector<queued> batch;
        {
            std::unique_lock<std::mutex> g(queue_lock_);
            if (failures > 0 && !stop_) wake_.wait_for(g, std::chrono::seconds(1), [this] { return stop_; });
            wake_.wait(g, [this] { return !queue_.empty() || stop_; });
            // A burst of rows (every fill of a routed event at each of its targets) is committed once, not row by
            // row; the status cache and the pending keys answer for the rows on their way meanwhile.
            wake_.wait_for(g, k_gather, [this] { return stop_ || queue_.size() >= k_full_batch; });
            if (queue_.empty()) return;
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
            queue_.clear();
        }
        batch_outcome outcome;
        try {
            outcome = write_batch(batch);
        } catch (const std::exception& e) {
            outcome.reason = std::string("threw: ") + e.what();
        }
        if (outcome.written) {
            std::lock_guard<std::mutex> g(queue_lock_);
            tried_total_ += batch.size();
            failures = 0;
            continue;
        }
        ++failures;
        ++write_failures_;
        // Said once per run of failures, so that a file that stays unwritable does not flood the log.
        if (log && failures == 1)
            log->loga_v(1, __FILE__, "writer", __LINE__,
                        "orders database %s: batch of %zu statements rolled back and kept for the next round: %s",
                        get_path().c_str(), batch.size(), outcome.reason.c_str());
        std::unique_lock<std::mutex> g(queue_lock_);
        tried_total_ += batch.size();
        if (stop_ && failures >= 3) {
            // Shutting down and the file stays unwritable: say what is lost instead of waiting forever.
            if (log)
                log->loga_v(1, __FILE__, "writer", __LINE__,
                            "orders database %s not writable: %zu queued statements not written", get_path().c_str(),
                            batch.size() + queue_.size());
            queue_.clear();
            pending_keys_.clear();
            return;
        }
        // Kept in front of anything queued meanwhile, so the order of the statements is unchanged.
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
}

void zorbex_mt_database::targets(mt_target_view view) {
    std::lock_guard<std::mutex> g(view_lock_);
    view_ = std::move(view);
}

int zorbex_mt_database::current_target() {
    std::function<int()> f;
    {
        std::lock_guard<std::mutex> g(view_lock_);
        f = view_.current_target;
    }
    return f ? f() : 0;
}

std::vector<int> zorbex_mt_database::configured_targets() {
    std::function<std::vector<int>()> f;
    {
        std::lock_guard<std::mutex> g(view_lock_);
        f = view_.configured_targets;
    }
    return f ? f() : std::vector<int>();
}

zorbex_database::text zorbex_mt_database::status_cache_key(const text& ticket) {
    return text(std::to_string(current_target()) + "#" + ticket.str());
}

int zorbex_mt_database::order_status(const text&) { return 0; }
