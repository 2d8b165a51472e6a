#include "src/routing/registry/order_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "liball/std/qv_thread_name.h"
#include "liball/std/sqlite_db.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/placing_journal.h"

namespace routing {

namespace {

#define VLX_ORDER_ROW_INSERT                                                                                          \
    " INTO orders (uid,target_id,src_type,source_id,ticket,prev_ticket,posid,role,parent_uid,perm_id,order_id,"       \
    "symbol,conid,action,otype,source_size,osize,lmt,aux,account,filled,avg_price,status,created_ms,updated_ms,algo," \
    "fa_group,traded_symbol) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,"     \
    "?22,?23,?24,?25,?26,?27,?28)"

// A row that exists already changes only in these columns: what identifies the copy stays as first written, but for
// the source position it counts to (a pending order may fill into a position held already) and the contract it was
// last sent in, with its traded symbol (the book moves it there: read back in the old one, its closes would go where
// it holds nothing). Its FA group is what it was placed for (a row an earlier version wrote keeps its NULL there).
constexpr const char* upsert_sql =
    "INSERT" VLX_ORDER_ROW_INSERT
    " ON CONFLICT(uid) DO UPDATE SET posid=excluded.posid, conid=excluded.conid,"
    " traded_symbol=excluded.traded_symbol, perm_id=excluded.perm_id, order_id=excluded.order_id,"
    " filled=excluded.filled,"
    " avg_price=excluded.avg_price, lmt=excluded.lmt, aux=excluded.aux, account=excluded.account,"
    " source_size=excluded.source_size, osize=excluded.osize, otype=excluded.otype, parent_uid=excluded.parent_uid,"
    " algo=excluded.algo,"
    " status=excluded.status, updated_ms=excluded.updated_ms";

constexpr const char* insert_new_sql = "INSERT OR IGNORE" VLX_ORDER_ROW_INSERT;
#undef VLX_ORDER_ROW_INSERT

constexpr const char* fill_sql = "INSERT OR IGNORE INTO fills (exec_id,uid,shares,price,ms) VALUES (?1,?2,?3,?4,?5)";

// One statement, so that no crash leaves both versions of an execution in the table (or neither). The older
// version's insert was queued before, and the writer keeps the order.
constexpr const char* fill_correction_sql =
    "UPDATE OR REPLACE fills SET exec_id=?1, uid=?2, shares=?3, price=?4, ms=?5 WHERE exec_id=?6";

constexpr const char* erase_sql = "DELETE FROM orders WHERE uid=?1";

constexpr const char* retire_sql = "UPDATE orders SET target_id=?2 WHERE target_id=?1";

// How many changes a queued element holds.
size_t changes_of(const order_writer::item& it) {
    if (const auto* p = std::get_if<order_writer::placements>(&it)) return p->rows.size();
    if (const auto* f = std::get_if<order_writer::framed_placements>(&it)) return f->rows;
    return 1;
}

// What the batch holds never includes placements (the writer takes them apart as it takes them).
bound_statement statement_of(const order_writer::item& it) {
    if (const auto* r = std::get_if<order_row>(&it)) return row_statement(*r, true);
    if (const auto* e = std::get_if<order_writer::erase_write>(&it)) return erase_statement(e->uid);
    if (const auto* t = std::get_if<order_writer::retire_write>(&it))
        return retire_statement(t->target_id, t->retired_id);
    const auto& f = std::get<order_writer::fill_write>(it);
    if (!f.replaces.empty()) return {fill_correction_sql, {f.exec_id, f.uid, f.shares, f.price, f.ms, f.replaces}};
    return {fill_sql, {f.exec_id, f.uid, f.shares, f.price, f.ms}};
}

void log_dropped(const order_writer::item& it, int code, const std::string& error) {
    if (const auto* r = std::get_if<order_row>(&it)) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "order database: the change of uid %lld was refused (code %d: %s) - this change alone is "
                           "not written, the book in memory keeps it",
                           static_cast<long long>(r->uid), code, error);
    } else if (const auto* e = std::get_if<order_writer::erase_write>(&it)) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "order database: the removal of refused placement uid %lld was refused (code %d: %s) - its "
                           "row stays in the file",
                           static_cast<long long>(e->uid), code, error);
    } else if (const auto* t = std::get_if<order_writer::retire_write>(&it)) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "order database: moving the rows of deleted target %d to %d was refused (code %d: %s) - "
                           "they are read back under target %d at the next start",
                           t->target_id, t->retired_id, code, error, t->target_id);
    } else if (const auto* f = std::get_if<order_writer::fill_write>(&it)) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "order database: execution id %s of uid %lld was refused (code %d: %s) - this fill alone "
                           "is not written, the book in memory keeps it",
                           f->exec_id, static_cast<long long>(f->uid), code, error);
    }
}

// Tells whoever waits for the change whether it was written; each is told once.
void tell(order_writer::item& it, bool written) {
    if (auto* t = std::get_if<order_writer::retire_write>(&it); t && t->written) {
        t->written->set_value(written);
        t->written.reset();
    }
}

}  // namespace

bound_statement erase_statement(int64_t uid) { return {erase_sql, {uid}}; }

bound_statement retire_statement(int32_t target_id, int32_t retired_id) {
    return {retire_sql, {target_id, retired_id}};
}

bound_statement row_statement(const order_row& r, bool update_existing) {
    // NULL for a row an earlier version booked: it did not keep whether its order went to an account or a group.
    qv_sqlite::sql_value group = r.allocation_known ? qv_sqlite::sql_value(r.fa_group) : qv_sqlite::sql_value();
    return {update_existing ? upsert_sql : insert_new_sql,
            {r.uid,       r.target_id,   r.src_type,   r.source_id,  r.ticket, r.prev_ticket,    r.posid,
             r.role,      r.parent_uid,  r.perm_id,    r.order_id,   r.symbol, r.conid,          r.action,
             r.otype,     r.source_size, r.osize,      r.lmt,        r.aux,    r.account,        r.filled,
             r.avg_price, r.status,      r.created_ms, r.updated_ms, r.algo,   std::move(group), r.traded_symbol}};
}

order_writer::order_writer(qv_sqlite::db& db, settings s, std::function<bool()> reconnect, std::function<void()> idle)
    : db_(db),
      settings_(s),
      reconnect_(std::move(reconnect)),
      idle_(std::move(idle)),
      outage_(std::chrono::milliseconds(s.retry_ms)) {}

order_writer::~order_writer() { stop(); }

void order_writer::push(item it) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        queued_ += changes_of(it);
        queue_.push_back(std::move(it));
        if (outage_.active() && queued_ > settings_.backlog_limit) trim_backlog();
        wake = !gathering_ && !polling_;
    }
    if (wake) wake_.notify_one();
}

void order_writer::push(std::span<order_row> rows) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        for (order_row& r : rows) queue_.push_back(std::move(r));
        queued_ += rows.size();
        if (outage_.active() && queued_ > settings_.backlog_limit) trim_backlog();
        wake = !gathering_ && !polling_;
    }
    if (wake) wake_.notify_one();
}

template <class Buffer, class Item>
void order_writer::push_reusing(Buffer& taken, size_t room, std::vector<Buffer>& spares, size_t changes,
                                Item&& item) {
    Buffer next;
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!spares.empty()) {
            next = std::move(spares.back());
            spares.pop_back();
        }
        queued_ += changes;
        queue_.push_back(std::forward<Item>(item));
        if (outage_.active() && queued_ > settings_.backlog_limit) trim_backlog();
        wake = !gathering_ && !polling_;
    }
    if (wake) wake_.notify_one();
    taken = std::move(next);
    taken.clear();
    taken.reserve(room);
}

void order_writer::push(std::vector<order_row>& rows) {
    if (rows.empty()) return;
    const size_t count = rows.size(), room = rows.capacity();
    push_reusing(rows, room, spare_rows_, count, placements{std::move(rows)});
}

void order_writer::push_frame(std::string& frame, size_t rows) {
    if (rows == 0) return;
    const size_t room = frame.capacity();
    push_reusing(frame, room, spare_frames_, rows, framed_placements{std::move(frame), rows});
}

bool order_writer::write_now(std::span<const order_row> rows) {
    if (rows.empty()) return true;
    std::unique_lock<std::mutex> lk(m_);
    if (outage_.active() || stop_ || !thread_.joinable()) {
        for (const order_row& r : rows) queue_.push_back(r);
        queued_ += rows.size();
        wake_.notify_one();
        return false;
    }
    urgent u{rows};
    urgent_.push_back(&u);
    // One caller at a time writes every row that waits, its own among them, in one transaction: many sending
    // threads at once cost one commit, and none waits for another thread to be woken to write for it.
    while (!u.done && leading_) durable_.wait(lk);
    if (u.done) return u.written;
    leading_ = true;
    std::vector<urgent*> group;
    group.swap(urgent_);
    std::vector<item> batch;
    for (const auto* g : group) batch.insert(batch.end(), g->rows.begin(), g->rows.end());
    lk.unlock();
    outcome r = write(batch, false);
    lk.lock();
    for (auto* g : group) {
        g->done = true;
        g->written = r.kept.empty();
    }
    settle(r, false);
    leading_ = false;
    durable_.notify_all();
    return u.written;
}

void order_writer::set_drained(std::function<void()> drained) { drained_ = std::move(drained); }

bool order_writer::settled() {
    std::lock_guard<std::mutex> g(m_);
    return queue_.empty() && in_flight_ == 0 && !leading_ && urgent_.empty() && !outage_.active() && !gave_up_;
}

void order_writer::start() {
    std::lock_guard<std::mutex> g(m_);
    if (thread_.joinable()) return;
    stop_ = false;
    gave_up_ = false;  // the journal of before was taken into orders.db at the open
    thread_ = std::thread([this] { loop(); });
}

void order_writer::stop() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The rows callers still wait for are written on their threads before the connection may be closed.
    std::unique_lock<std::mutex> lk(m_);
    durable_.wait(lk, [this] { return !leading_ && urgent_.empty(); });
    std::lock_guard<qv_mutex> g(db_);
    statements_.clear();
}

void order_writer::flush() {
    std::unique_lock<std::mutex> lk(m_);
    ++flushers_;
    wake_.notify_all();
    for (int i = 0; i < 2000 && (!queue_.empty() || in_flight_ > 0); ++i)
        done_.wait_for(lk, std::chrono::milliseconds(1));
    --flushers_;
}

void order_writer::loop() {
    qv::set_thread_name_a("routing::order_registry::writer");
    std::unique_lock<std::mutex> lk(m_);
    const auto gather = std::chrono::milliseconds(settings_.gather_ms);
    std::chrono::steady_clock::time_point warm_until{};
    bool polled = false;  // the changes found gathered while the writer looked on its own
    for (;;) {
        if (queue_.empty()) {
            if (stop_) break;
            if (settings_.gather_ms > 0 && std::chrono::steady_clock::now() < warm_until) {
                polling_ = true;
                // A flush cuts the look short only for something to write: with nothing queued it waits too.
                wake_.wait_for(lk, gather, [this] { return stop_ || (flushers_ > 0 && !queue_.empty()); });
                polling_ = false;
                polled = true;
                continue;
            }
            polled = false;
            if (wake_.wait_for(lk, std::chrono::seconds(1)) == std::cv_status::timeout && idle_) {
                lk.unlock();
                idle_();
                lk.lock();
            }
            continue;
        }
        if (std::chrono::steady_clock::time_point until; !stop_ && outage_.must_wait(until)) {
            wake_.wait_until(lk, until);
            continue;
        }
        // A backlog is written at once, batch after batch.
        if (!polled && !stop_ && flushers_ == 0 && settings_.gather_ms > 0 && queued_ < settings_.batch_limit) {
            gathering_ = true;
            wake_.wait_for(lk, gather, [this] { return stop_ || flushers_ > 0; });
            gathering_ = false;
        }
        polled = false;
        const bool last_attempt = stop_;
        // At most a batch is moved under the lock, so bookings are not held up for long.
        while (!queue_.empty() && (last_attempt || batch_.size() < settings_.batch_limit)) take_front();
        in_flight_ = batch_.size();
        lk.unlock();
        outcome r = write(batch_, true);
        batch_.clear();
        lk.lock();
        in_flight_ = 0;
        warm_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.warm_ms);
        settle(r, last_attempt);
        done_.notify_all();
        if (queue_.empty() && drained_) {
            lk.unlock();
            drained_();
            lk.lock();
        }
    }
    done_.notify_all();
}

void order_writer::settle(outcome& r, bool last_attempt) {
    if (r.kept.empty()) {
        if (outage_.end()) {
            zorbex_log::printa(core::main_log(), 3, "writer", true,
                               "order database: orders.db takes writes again - the kept changes are written");
        }
        return;
    }
    if (outage_.begin()) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "order database: orders.db refuses writes (code %d: %s) - %zu change(s) are kept in memory "
                           "and written as soon as it takes them again",
                           r.code, r.error, r.kept.size());
    }
    put_back(r.kept);
    wake_.notify_one();
    if (last_attempt) {
        zorbex_log::printa(core::main_log(), 1, "writer", true,
                           "order database: orders.db still refuses writes at close (code %d: %s) - %zu change(s) "
                           "are LOST; the next start loads what the file holds",
                           r.code, r.error, queued_);
        while (!queue_.empty()) {
            tell(queue_.front(), false);
            queue_.pop_front();
        }
        queued_ = 0;
    }
}

order_writer::outcome order_writer::write(std::vector<item>& batch, bool may_reconnect) {
    if (!db_.is_open() && (!may_reconnect || !reconnect_())) {
        outcome r;
        r.kept.assign(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        r.code = db_.last_result_code() != 0 ? db_.last_result_code() : SQLITE_CANTOPEN;
        r.error = db_.last_error_text().str();
        return r;
    }
    const batch_result w = write_batch(
        db_, statements_, batch.size(), [&](size_t i) { return statement_of(batch[i]); },
        [&](size_t i, int code, const std::string& error) {
            log_dropped(batch[i], code, error);
            tell(batch[i], false);
        });
    for (size_t i = 0; i < w.kept_from && i < batch.size(); ++i) tell(batch[i], true);
    outcome r;
    if (w.kept_from >= batch.size()) return r;
    r.code = w.code;
    r.error = w.error;
    r.kept.assign(std::make_move_iterator(batch.begin() + static_cast<long>(w.kept_from)),
                  std::make_move_iterator(batch.end()));
    return r;
}

void order_writer::take_front() {
    item& front = queue_.front();
    if (auto* p = std::get_if<placements>(&front)) {
        for (order_row& r : p->rows) batch_.push_back(std::move(r));
        queued_ -= p->rows.size();
        p->rows.clear();
        constexpr size_t k_spares = 4;
        if (spare_rows_.size() < k_spares) spare_rows_.push_back(std::move(p->rows));
    } else if (auto* f = std::get_if<framed_placements>(&front)) {
        framed_rows_.clear();
        // The frame is the journal's own, made in this process: it cannot fail to read unless memory was damaged.
        if (!placing_journal::frame_rows(f->frame, framed_rows_)) {
            gave_up_ = true;  // the journal is no longer emptied
            zorbex_log::printa(core::main_log(), 1, "writer", true,
                               "order database: the %zu placed row(s) handed over from the placing journal could not "
                               "be read - they are not written to orders.db now; the journal keeps them for the next "
                               "start",
                               f->rows);
        }
        for (order_row& r : framed_rows_) batch_.push_back(std::move(r));
        queued_ -= f->rows;
        f->frame.clear();
        constexpr size_t k_spares = 4;
        if (spare_frames_.size() < k_spares) spare_frames_.push_back(std::move(f->frame));
    } else {
        batch_.push_back(std::move(front));
        --queued_;
    }
    queue_.pop_front();
}

void order_writer::put_back(std::vector<item>& kept) {
    queued_ += kept.size();  // taken apart: placements among them are rows again
    queue_.push_front(std::move(kept));
    if (queued_ > settings_.backlog_limit) trim_backlog();
}

void order_writer::trim_backlog() {
    // A tenth more than the excess goes at once, so that a long outage gives one line now and then, not one per
    // booking.
    const size_t excess = queued_ - settings_.backlog_limit;
    const size_t drop = std::min(queued_, excess + settings_.backlog_limit / 10);
    size_t dropped = 0;
    while (dropped < drop && !queue_.empty()) {
        tell(queue_.front(), false);
        dropped += changes_of(queue_.front());
        queue_.pop_front();
    }
    queued_ -= dropped;
    // Rows of placements among them are still in the placing journal: it is no longer emptied, so that the next
    // start takes them into orders.db.
    gave_up_ = true;
    zorbex_log::printa(core::main_log(), 1, "writer", true,
                       "order database: orders.db has refused writes for too long - the %zu oldest kept change(s) "
                       "are LOST, %zu are still kept",
                       dropped, queued_);
}

}  // namespace routing
