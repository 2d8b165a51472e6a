/*
 * Adds up step durations in process-wide atomics, so threads can report without a shared lock. A
 * duration is expected in microseconds, the unit of now_us, and goes to the add function of its
 * step. Then take hands all the totals to a reader and starts them again from zero.
 */
#include "src/routing/older_model/place_profile.h"

#include <atomic>

#include "src/config/platform.h"

namespace zorb_place_profile {

namespace {
std::atomic<int64_t> g_pp_pre{0}, g_pp_fa{0}, g_pp_ref{0}, g_pp_trail{0}, g_pp_api{0}, g_pp_db{0}, g_pp_rec{0},
    g_pp_logme{0}, g_pp_post{0};
std::atomic<int32_t> g_pp_n{0};
}  // namespace

int64_t now_us() { return static_cast<int64_t>(platform::monotonic_us()); }

void add_pre(int64_t us) { g_pp_pre.fetch_add(us); }
void add_fa(int64_t us) { g_pp_fa.fetch_add(us); }
void add_ref(int64_t us) { g_pp_ref.fetch_add(us); }
void add_trail(int64_t us) { g_pp_trail.fetch_add(us); }
// Time and count are two separate adds, so a take running between them can return time with a
// count of 0; check n before dividing by it.
void add_api(int64_t us) {
    g_pp_api.fetch_add(us);
    g_pp_n.fetch_add(1);
}
void add_db(int64_t us) { g_pp_db.fetch_add(us); }
void add_rec(int64_t us) { g_pp_rec.fetch_add(us); }
void add_logme(int64_t us) { g_pp_logme.fetch_add(us); }
void add_post(int64_t us) { g_pp_post.fetch_add(us); }

void take(int64_t& pre, int64_t& trail, int64_t& api, int64_t& post, int64_t& fa, int64_t& ref, int64_t& db,
          int64_t& rec, int64_t& logme, int32_t& n) {
    // An exchange, not a load followed by a store, which would lose an add made between the two.
    pre = g_pp_pre.exchange(0);
    trail = g_pp_trail.exchange(0);
    api = g_pp_api.exchange(0);
    post = g_pp_post.exchange(0);
    fa = g_pp_fa.exchange(0);
    ref = g_pp_ref.exchange(0);
    db = g_pp_db.exchange(0);
    rec = g_pp_rec.exchange(0);
    logme = g_pp_logme.exchange(0);
    n = g_pp_n.exchange(0);
}

}  // namespace zorb_place_profile
