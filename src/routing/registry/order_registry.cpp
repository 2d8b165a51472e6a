// The order registry's life: opening orders.db, loading and repairing the book, the writer, closing.
#include "src/routing/registry/order_registry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <sqlite3.h>

#include "LibIBKR/ib_copier_core/exec_version.h"
#include "liball/std/sqlite_statement.h"
#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry_impl.h"

namespace routing {

namespace {

// The key index leads with the ticket: an event's copies share it, so their rows' index entries sit on one page and
// the commit that must precede their send writes a page or two, not one per target (an index led by the target
// spreads them over as many pages as there are targets). Files made before lose the older index at open.
constexpr const char* schema_sql =
    "CREATE TABLE IF NOT EXISTS orders ( uid INTEGER PRIMARY KEY, target_id INTEGER NOT NULL, src_type INTEGER NOT "
    "NULL, source_id INTEGER NOT NULL, ticket INTEGER NOT NULL, prev_ticket INTEGER, posid INTEGER, role TEXT NOT "
    "NULL, parent_uid INTEGER, perm_id INTEGER, order_id INTEGER, symbol TEXT, conid INTEGER, action TEXT, otype "
    "TEXT, source_size REAL, osize REAL, lmt REAL, aux REAL, account TEXT, filled REAL, avg_price REAL, status TEXT, "
    "created_ms INTEGER, updated_ms INTEGER, algo TEXT, fa_group TEXT, traded_symbol TEXT);DROP INDEX IF EXISTS "
    "ix_orders_key;CREATE INDEX IF NOT EXISTS ix_orders_ticket ON orders(ticket,target_id,role);CREATE INDEX IF NOT "
    "EXISTS ix_orders_perm ON orders(perm_id);CREATE TABLE IF NOT EXISTS meta ( k TEXT PRIMARY KEY, v INTEGER NOT "
    "NULL); CREATE TABLE IF NOT EXISTS fills ( exec_id TEXT PRIMARY KEY, uid INTEGER NOT NULL, shares REAL NOT NULL, "
    "price REAL NOT NULL, ms INTEGER NOT NULL);";

constexpr const char* select_rows_sql =
    "SELECT uid,target_id,src_type,source_id,ticket,prev_ticket,posid,role,parent_uid,perm_id,order_id,symbol,conid,"
    "action,otype,source_size,osize,lmt,aux,account,filled,avg_price,status,created_ms,updated_ms,algo,fa_group,"
    "traded_symbol FROM orders";

order_row read_row(qv_sqlite::sql_statement& st) {
    order_row r;
    int c = 0;
    r.uid = st.int64(c++);
    r.target_id = st.int32(c++);
    r.src_type = st.int32(c++);
    r.source_id = st.int64(c++);
    r.ticket = st.int64(c++);
    r.prev_ticket = st.int64(c++);
    r.posid = st.int64(c++);
    r.role = st.text(c++).str();
    r.parent_uid = st.int64(c++);
    r.perm_id = st.int64(c++);
    r.order_id = st.int32(c++);
    r.symbol = st.text(c++).str();
    r.conid = st.int64(c++);
    r.action = st.text(c++).str();
    r.otype = st.text(c++).str();
    r.source_size = st.dbl(c++);
    r.osize = st.dbl(c++);
    r.lmt = st.dbl(c++);
    r.aux = st.dbl(c++);
    r.account = st.text(c++).str();
    r.filled = st.dbl(c++);
    r.avg_price = st.dbl(c++);
    r.status = st.text(c++).str();
    r.created_ms = st.int64(c++);
    r.updated_ms = st.int64(c++);
    r.algo = st.text(c++).str();
    r.allocation_known = st.type(c) != SQLITE_NULL;
    r.fa_group = st.text(c++).str();
    r.traded_symbol = st.text(c++).str();
    return r;
}

}  // namespace

int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

order_registry::impl::impl(const options& o)
    : opt(o), db(gtstring<char>(), 10000, o.busy_timeout_ms, 4096, 0, nullptr) {
    writer = std::make_unique<order_writer>(
        db, order_writer::settings{.retry_ms = o.retry_ms, .backlog_limit = o.backlog_limit, .gather_ms = o.gather_ms},
        [this] { return connect(); },
        [this] {
            std::vector<held_report> expired;
            {
                std::lock_guard g(book);
                expired = take_expired();
            }
            hand_back(std::move(expired));
        });
    writer->set_drained([this] { empty_journal(); });
    make_room(0);
}

bool order_registry::impl::take_journal() {
    const std::vector<order_row> left = placing_journal::read(journal_path());
    if (!left.empty()) {
        std::set<int64_t> withdrawn;
        for (const order_row& r : left)
            if (placing_journal::is_withdrawal(r)) withdrawn.insert(r.uid);
        // The rows of orders that left (a withdrawn placement's row and its note are no order).
        const size_t placed = static_cast<size_t>(
            std::count_if(left.begin(), left.end(), [&](const order_row& r) { return !withdrawn.count(r.uid); }));
        int rc = 0;
        {
            qv_sqlite::bulk_guard g(db, true);
            rc = g.start_result();
            for (const order_row& r : left) {
                if (rc != 0) break;
                // A withdrawn placement's order never left: its row goes, also where orders.db took it before the
                // removal. Any other row orders.db may hold already, in a later state: that one is kept.
                const bool gone = withdrawn.count(r.uid) != 0;
                if (gone && !placing_journal::is_withdrawal(r)) continue;
                const bound_statement b = gone ? erase_statement(r.uid) : row_statement(r, false);
                rc = g.execute(gtstring<char>(b.sql), b.params);
            }
            const int done = g.finish();
            if (rc == 0) rc = done;
        }
        if (rc != 0) {
            zorbex_log::printa(core::main_log(), 1, "open", true,
                               "order database: %zu row(s) of placed orders in %s could not be written to orders.db "
                               "(code %d) - it stays closed, and no order is placed until they are; the file is kept "
                               "for the next try",
                               placed, journal_path(), rc);
            return false;
        }
        zorbex_log::printa(core::main_log(), 2, "open", true,
                           "order database: %zu row(s) of placed orders taken from the placing journal (the copier "
                           "stopped before they reached orders.db)",
                           placed);
    }
    std::lock_guard<std::mutex> g(journal_mtx);
    if (!opt.placing_journal) {
        std::error_code ec;
        std::filesystem::remove(journal_path(), ec);
        return true;
    }
    if (!journal.open(journal_path()) || !journal.clear()) {
        journal.close();
        zorbex_log::printa(core::main_log(), 2, "open", true,
                           "order database: the placing journal %s cannot be written - orders wait for their own "
                           "orders.db commit",
                           journal_path());
        return true;
    }
    if (!platform::make_private_file(journal_path()))
        zorbex_log::printa(core::main_log(), 2, "open", true,
                           "order database: the rights of %s could not be limited to this user", journal_path());
    journal_dirty = false;
    return true;
}

void order_registry::impl::empty_journal() {
    std::lock_guard<std::mutex> g(journal_mtx);
    if (journal_dirty && writer->settled() && journal.clear()) journal_dirty = false;
}

void order_registry::impl::make_room(size_t loaded) {
    // A rehash moves every entry at once under the book lock: tens of milliseconds of a stalled routing thread at
    // a few ten thousand rows. The indexes start with room for about 260,000 rows (a long run of a busy copier),
    // twice what the file held when it held more.
    // The keys, the position and ticket indexes and their sums lie in flat arrays, which a rehash copies in a
    // millisecond or two: they start with part of that room (an order's key, a position's or ticket's several rows)
    // and grow as the book does, without holding memory a quiet copier never uses.
    const size_t room = std::max<size_t>(size_t{1} << 18, 2 * loaded);
    keys.reserve(room / 4);
    by_position.reserve(room / 8);
    by_ticket.reserve(room / 8);
    source_tickets.reserve(room / 16);  // one entry per source order, each copied to one target or more
}

order_registry::order_registry() : order_registry(options{}) {}

order_registry::order_registry(const options& o) : d(std::make_unique<impl>(o)) {}

order_registry::~order_registry() { close(); }

bool order_registry::impl::connect() {
    std::lock_guard<qv_mutex> g(db);
    db.clear_pragma();
    // Under WAL, NORMAL keeps commits free of fsync and, unlike OFF, cannot leave a corrupt file after a power loss.
    // A committed row survives a crash of the process. The checkpoints (which do sync) run on the checkpointer's
    // own connection, never inside a commit that a sending thread waits for.
    db.add_pragma(gtstring<char>("PRAGMA synchronous = NORMAL"));
    db.add_pragma(gtstring<char>("PRAGMA wal_autocheckpoint = 0"));
    if (db.open(gtstring<char>(path), 4096, 0) != 0 || !db.is_open()) return false;
    db.pragma_journal_mode(gtstring<char>("WAL"));
    db.auto_close_limit = -1;
    return create_schema();
}

bool order_registry::impl::create_schema() {
    if (db.execute(gtstring<char>(schema_sql)) != 0) return false;
    // Brings a file written before the columns existed up to date; on a current file they fail, which is fine.
    db.execute(gtstring<char>("ALTER TABLE orders ADD COLUMN algo TEXT"), false, false);
    db.execute(gtstring<char>("ALTER TABLE orders ADD COLUMN fa_group TEXT"), false, false);
    db.execute(gtstring<char>("ALTER TABLE orders ADD COLUMN traded_symbol TEXT"), false, false);
    return true;
}

bool order_registry::open(const std::string& path) {
    if (d->open) return true;
    if (!platform::make_private_file(path))
        zorbex_log::printa(core::main_log(), 2, "open", true,
                           "order database: the rights of %s could not be limited to this user", path);
    d->path = path;
    if (!d->connect()) return false;
    if (!d->take_journal()) {
        // The journal's rows are orders that left: a book without them would place them again. The journal stays
        // for the next try.
        d->db.close();
        return false;
    }
    if (!d->load_all()) {
        // Opened on part of its book, the copier would not know some of the orders working at the brokers: it
        // stays closed, and its opening is tried again later.
        zorbex_log::printa(core::main_log(), 1, "open", true,
                           "order database: %s could not be read whole (%s) - it stays closed, and no order is "
                           "placed until it can be",
                           path, d->db.last_error_text());
        {
            std::lock_guard<std::mutex> g(d->journal_mtx);
            d->journal.close();
        }
        d->db.close();
        d->clear_book();
        return false;
    }
    d->closed_noted = false;
    d->writer->start();
    d->checkpointer.start(path, {d->opt.checkpoint_ms, d->opt.wal_restart_frames},
                          [this](const std::function<void()>& checkpoint) {
                              std::lock_guard<qv_mutex> writers(d->db);  // held by every statement of the connection
                              checkpoint();
                          });
    d->open = true;
    return true;
}

bool order_registry::impl::load_all() {
    std::lock_guard g(book);
    auto st = db.select(gtstring<char>(select_rows_sql));
    if (!st || !st->prepared()) return false;
    // Each read must end at its last row (SQLITE_DONE): one cut short (a damaged or locked file) would leave a book
    // that misses working orders, which the planner would then place again.
    int rc = 0;
    while ((rc = st->step()) == 100) {
        order_row r = read_row(*st);
        // Rows of planned copies never belong on disk (their provisional uids restart every run); an older file's
        // are passed over.
        if (r.uid <= 0) continue;
        if (auto old = rows.find(r.uid); old != rows.end()) {
            const order_row& was = old->second.row;
            index_remove(was);
            // Its key no longer has a row (unless the row below is booked under it again).
            if (entry** k = key_find(was.target_id, was.ticket, was.role); k && *k == &old->second) *k = nullptr;
            rows.erase(old);
        }
        entry*& key = *key_entry(r.target_id, r.ticket, r.role).first;
        entry& e = rows[r.uid];
        key = &e;
        e.row = std::move(r);
        e.status_filled = e.row.filled;
        index_add(e.row);
    }
    st.reset();
    if (rc != 101) return false;
    make_room(rows.size());

    // One pass over the fills: their ids, the newest version of each execution, and each uid's sum and count.
    struct recorded {
        double sum = 0;
        int count = 0;
    };
    std::map<int64_t, recorded> sums;
    auto ids = db.select(gtstring<char>("SELECT exec_id, uid, shares FROM fills"));
    if (!ids || !ids->prepared()) return false;
    while ((rc = ids->step()) == 100) {
        std::string id = ids->text(0).str();
        const int64_t uid = ids->int64(1);
        const double shares = ids->dbl(2);
        note_exec_version(id, uid, shares);
        known_exec_ids.insert(std::move(id));
        recorded& r = sums[uid];
        r.sum += shares;
        ++r.count;
    }
    if (rc != 101) return false;

    for (const auto& [uid, recorded] : sums) {
        const double sum = recorded.sum;
        const int count = recorded.count;
        auto it = rows.find(uid);
        if (it == rows.end()) continue;
        entry& e = it->second;
        e.fills = sum;
        // A filled figure above the recorded executions came from the broker's status (its last executions were
        // not recorded before the stop): it stays, as it would have in the run that booked it. Only a figure below
        // them is corrected.
        if (sum < e.row.filled + 1e-9) continue;
        zorbex_log::printa(core::main_log(), 3, "load_all", false,
                           "order database: uid %lld filled corrected %.2f -> %.2f (recomputed from %d recorded "
                           "execution(s))",
                           static_cast<long long>(uid), e.row.filled, sum, count);
        agg_sub(e.row);
        e.row.filled = sum;
        agg_add(e.row);
        writer->push(e.row);
    }
    return true;
}

void order_registry::close() {
    if (!d->open.exchange(false)) return;
    d->writer->stop();
    d->empty_journal();
    {
        std::lock_guard<std::mutex> g(d->journal_mtx);
        d->journal.close();
    }
    d->checkpointer.stop();
    d->db.close();
    d->clear_book();
}

void order_registry::impl::clear_book() {
    std::lock_guard g(book);
    rows.clear();
    keys.clear();
    other_roles.clear();
    leg_keys.clear();
    by_position.clear();
    by_ticket.clear();
    source_tickets.clear();
    net.clear();
    live_brackets.clear();
    account_nets.clear();
    account_net_of_source.clear();
    position_net_of_source.clear();
    unknown_allocation.clear();
    unsettled.clear();
    // The execution ids are the closed file's: kept, a registry opened on another file took its fills of the same
    // ids for duplicates and dropped them.
    known_exec_ids.clear();
    exec_versions.clear();
}

bool order_registry::is_open() const { return d->open; }

void order_registry::flush() { d->writer->flush(); }

void order_registry::impl::queue(const order_row& r) {
    // A planned copy's provisional uid is reused by the next run: such rows stay in memory.
    if (r.uid <= 0) return;
    if (!open) {
        if (!closed_noted.exchange(true))
            zorbex_log::printa(core::main_log(), 2, "queue", true,
                               "order database: orders.db is not open - bookings are kept in memory only and do not "
                               "survive a restart");
        return;
    }
    writer->push(r);
}

void order_registry::impl::queue_fill(const std::string& exec_id, int64_t uid, double shares, double price,
                                      const std::string& replaces) {
    if (!open) return;  // the row's own queue() says it once
    writer->push(order_writer::fill_write{exec_id, uid, shares, price, wall_ms(), replaces});
}

void order_registry::impl::note_exec_version(const std::string& exec_id, int64_t uid, double shares) {
    const auto v = rororudu::split_exec_version(exec_id);
    if (!v) return;
    exec_newest& newest = exec_versions[std::string(v->base)];
    if (!newest.exec_id.empty() && newest.number >= v->number) return;
    newest = exec_newest{exec_id, v->number, uid, shares};
}

}  // namespace routing
