// The installation id and the uid blocks: every installation owns its own range of 2^32 uids, handed out in blocks
// whose end is recorded in orders.db before the first uid of the block is used, so that a restart never hands out
// a uid again. These run on the registry's connection in the caller's thread, not through the writer.
#include <atomic>
#include <random>

#include "liball/std/fnv1a.h"
#include "liball/std/sqlite_statement.h"
#include "src/config/platform.h"
#include "src/routing/install.h"
#include "src/routing/registry/order_registry_impl.h"

namespace routing {

namespace {

std::atomic<int64_t> g_install_id{0};

// The first column of the first row, or 0 when the query gives none.
int64_t first_value(qv_sqlite::db& db, const char* sql, const qv_sqlite::sql_params& params) {
    auto st = db.select_bound(gtstring<char>(sql), params);
    if (!st || !st->prepared() || st->step() != 100) return 0;
    return st->int64(0);
}

int64_t meta_get(qv_sqlite::db& db, const std::string& key) {
    return first_value(db, "SELECT v FROM meta WHERE k=?1", {key});
}

// True only when the value reads back as written.
bool meta_put(qv_sqlite::db& db, const std::string& key, int64_t value) {
    if (db.execute_bound(gtstring<char>("INSERT INTO meta(k,v) VALUES(?1,?2) ON CONFLICT(k) DO UPDATE SET v=?2"),
                         {key, value}, false, false) != 0)
        return false;
    return meta_get(db, key) == value;
}

}  // namespace

int64_t order_registry::installation_id(const std::string& fingerprint, bool& created) {
    created = false;
    if (!d->open) return 0;
    const auto fp = static_cast<int64_t>(fnv1a_64(fingerprint) & 0x7fffffffffffffffULL);
    const int64_t stored = meta_get(d->db, "install_id");
    if (stored > 0 && meta_get(d->db, "install_fp") == fp) {
        g_install_id = stored;
        return stored;
    }
    std::random_device random("default");
    const uint64_t r1 = random(), r2 = random();
    const uint64_t seed = platform::tick_ms64() ^ ((r1 << 32) | (r2 & 0xffffffffULL));
    const int64_t id = install::derive_id(fingerprint, seed);
    if (!meta_put(d->db, "install_id", id) || !meta_put(d->db, "install_fp", fp)) return 0;
    created = true;
    g_install_id = id;
    return id;
}

int64_t order_registry::current_installation_id() { return g_install_id.load(); }

int64_t order_registry::uid_ceiling() { return meta_get(d->db, "uid_ceiling"); }

int64_t order_registry::uid_block_reserve(int64_t n, int64_t lo, int64_t hi) {
    if (n <= 0 || !d->open) return 0;
    const bool ranged = lo > 0 && hi > lo;
    const int64_t ceiling = uid_ceiling();
    int64_t base = !ranged ? ceiling : (ceiling >= lo && ceiling < hi ? ceiling : 0);
    // Never overlap a uid already on record, even when the ceiling was lost or belongs to another range.
    auto st = ranged ? d->db.select_bound(gtstring<char>("SELECT IFNULL(MAX(uid),0) FROM orders WHERE uid>=?1 AND "
                                                         "uid<?2"),
                                          {lo, hi})
                     : d->db.select_bound(gtstring<char>("SELECT IFNULL(MAX(uid),0) FROM orders"), {});
    if (st && st->prepared() && st->step() == 100) base = std::max(base, st->int64(0) + 1);
    st.reset();
    const int64_t start = ranged ? std::max(base, lo + 1) : base;
    const int64_t top = (start < 2 ? 1 : start) + n;
    if (ranged && top > hi) return 0;
    if (!meta_put(d->db, "uid_ceiling", top)) return 0;
    // Reports for uids below the new ceiling may now be held until their send is booked.
    d->reserved_lo = ranged ? lo : 0;
    d->reserved_ceiling = top;
    return top;
}

}  // namespace routing
