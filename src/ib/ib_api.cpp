// The facade object: construction, the copier's stores and the uid blocks, the active target and the gates that
// every order path asks.
#include "src/ib/ib_api.h"

#include <algorithm>
#include <chrono>

#include "LibIBKR/ib_copier_core/ib_msg_codes.h"
#include "liball/std/file_qv.h"
#include "liball/std/log_qv.h"
#include "liball/std/slot.h"
#include "src/config/_config_json.h"
#include "src/config/platform.h"
#include "src/config/zorb_env.h"
#include "src/core/evlog.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/thread_kept_vector.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api_detail.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/routing/conn_noise.h"
#include "src/routing/install.h"
#include "src/routing/links/tws_codes.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/records/rejected.h"
#include "src/routing/registry/order_registry.h"

namespace {

slot<std::function<zorb_globals*()>>& globals_source() {
    // A function-local static is built at the first call, so a source can be installed whatever
    // the order in which the program's other statics are initialised.
    static slot<std::function<zorb_globals*()>> source;
    return source;
}

std::string store_path(const std::string& folder, const char* name) {
    return qv_file::append_to_dir(gtstring<char>(folder), gtstring<char>(name)).str();
}

// How often the slow chain tries again to reserve a uid block while none is installed.
constexpr long long uid_retry_ms = 60000;

}  // namespace

namespace ib_detail {

// The steady clock does not jump when the system time is changed. Its values only have meaning as
// differences, as in the retry time of the uid block.
long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace ib_detail

void ib_api::set_globals_source(std::function<zorb_globals*()> source) { globals_source().install(std::move(source)); }

zorb_globals* ib_api::globals() {
    const auto source = globals_source().get();
    // Null both when no source is installed and when the source has no state to give, so callers
    // check the pointer before use.
    return source ? source() : nullptr;
}

// Levels outside 0 to 6 become "warn", the same name as level 2, which is the default when no
// configuration can be read. Levels 4 and 5 share one name.
std::string ib_api::core_level_name(int level) {
    switch (level) {
        case 0: return "critical";
        case 1: return "err";
        case 2: return "warn";
        case 3: return "info";
        case 4:
        case 5: return "debug";
        case 6: return "trace";
        default: return "warn";
    }
}

namespace {

// The order trail records every step of every order in main.csv beside the other logs; the settings page switches
// it later through evlog::set_enabled.
void open_order_trail(zorb_local_config_json* local, const std::string& folder) {
    // Without a local configuration the trail is on, with the same limits that stand as defaults
    // for missing settings.
    evlog::init(folder, local ? local->get_int("/Logging/trail_max_mb", 25) : 25,
                local ? local->get_int("/Logging/trail_backups", 2) : 2);
    evlog::set_enabled((local ? local->get_int("/Logging/order_history", 1) : 1) != 0);
}

}  // namespace

// Prepares logging, the clock, the uid rule and the subscribers, but opens no store: that is left
// to post_ctor. The configuration may be null; each setting then takes its default.
ib_api::ib_api(std::shared_ptr<config_handler> config) : config_(std::move(config)) {
    zorb_local_config_json* local = config_ ? config_->local() : nullptr;
    const std::string folder = zorb_env::get_log_folder(false, gtstring<char>()).str();
    zorbex::target_manager::init_logging(folder, core_level_name(local ? local->get_int("/general/loglevel", 2) : 2),
                                         false, qv_log::async());
    open_order_trail(local, folder);
    log_ = core::main_log();
    log_level_ = local ? local->get_int("/general/loglevel", 2) : 2;
    // Set before the subscribers are wired, since calling an empty std::function would throw.
    clock_ = &ib_detail::steady_ms;
    // No uid is handed out before a block is reserved in orders.db: a uid from a counter in memory could repeat
    // after a restart and book a new order's fills onto an old copy.
    tm_.set_uid_block_required(true);
    // The refusal record labels TWS codes from the IB layer's table.
    routing::tws_codes::install([](int code) -> std::optional<routing::tws_codes::entry> {
        const auto* r = ibapi::ib_msg_detail::find(code);
        if (!r) return std::nullopt;
        return routing::tws_codes::entry{r->cls, r->text};
    });
    wire_core_events();
}

ib_api::~ib_api() {
    // Most members are declared after tm_ and are therefore destroyed before it. The connections
    // have to end here, while everything their reports may use still exists.
    tm_.disconnect_all();
    routing::tws_codes::install(nullptr);
}

std::string ib_api::data_folder() const { return zorb_config_json::get_working_folder_app(gtstring<char>()).str(); }

// Only records and logs the outcome. When the open fails, registry_open_ stays false, which makes
// retry_uid_block try the open again.
void ib_api::open_registry(const std::string& folder) {
    const std::string orders = store_path(folder, "orders.db");
    registry_open_ = routing::registry().open(orders);
    if (registry_open_)
        ib_detail::say(log_, 3, "post_ctor", "order registry: %d order(s) loaded from %s",
                       static_cast<int>(routing::registry().size()), orders);
    else
        ib_detail::say(log_, 1, "post_ctor",
                       "order registry could not be opened <%s> - orders will not survive a restart", orders);
}

// Opens the stores one after the other. A store that cannot be opened is logged and the start goes
// on with the next. The registry comes first because the uid block is reserved in it.
void ib_api::post_ctor() {
    const std::string folder = data_folder();
    open_registry(folder);

    const std::string ignored = store_path(folder, "ignored.db");
    if (!routing::ignored_open(ignored))
        ib_detail::say(log_, 2, "post_ctor",
                       "ignore record could not be opened <%s> - orders that are not copied are still logged, but not "
                       "kept",
                       ignored);
    else if (const long n = routing::ignored_count(); n > 0)
        ib_detail::say(log_, 3, "post_ctor",
                       "ignore record: %d order(s) were not copied when this copier last ran - see the [IGNORED] lines",
                       static_cast<int>(n));

    const std::string keys = store_path(folder, "signal_output.db");
    if (!routing::signal_output::open(keys))
        ib_detail::say(log_, 1, "post_ctor",
                       "[SIGOUT] the access-key record <%s> could not be opened - no receiver is let in", keys);

    const std::string excluded = store_path(folder, "excluded.db");
    if (!routing::excluded_open(excluded))
        ib_detail::say(log_, 1, "post_ctor",
                       "[EXCLUDED] the record <%s> could not be opened - a position left out at one target is "
                       "forgotten at the next start",
                       excluded);
    else if (const long n = routing::excluded_count(); n > 0)
        ib_detail::say(log_, 3, "post_ctor", "[EXCLUDED] %d source position(s) stand excluded at a target",
                       static_cast<int>(n));

    const std::string rejected = store_path(folder, "rejected.db");
    if (!routing::rejected_open(rejected))
        ib_detail::say(log_, 2, "post_ctor",
                       "rejection record could not be opened <%s> - refusals are still logged, but not kept", rejected);
    else if (const int n = routing::rejected_count(); n > 0)
        ib_detail::say(log_, 3, "post_ctor",
                       "rejection record: %d order(s) stood refused when this copier last ran - see the [REJECTED] "
                       "lines",
                       n);

    // The performance ledger and its entry filter open here, after the routing engine's other stores; the copier
    // runs on without the ledger. Both close in the teardown (core::close_copier_stores), before SQLite is shut down.
    const std::string ledger = store_path(folder, "performance.db");
    if (routing::perf_open(ledger))
        ib_detail::say(log_, 3, "post_ctor", "performance ledger: %lld source event(s) on record in %s",
                       routing::perf_rows_at_open(), ledger);
    else
        ib_detail::say(log_, 2, "post_ctor",
                       "performance ledger could not be opened <%s> - source events are not being recorded", ledger);
    // Whether or not the ledger opened: without it nothing is stored, and hand blocks still hold in memory.
    routing::perf_filter_init();

    // The result needs no check here: on failure uid_block_ok_ stays false, which keeps the order
    // gates shut, and the slow chain takes over the retries.
    take_uid_block(folder, false);
    // The first retry is due a full interval after this attempt: set at 500000 ms, it runs no
    // earlier than 560000 ms.
    next_uid_retry_ms_ = ib_detail::steady_ms() + uid_retry_ms;

    // The copier runs on without the mapping store (nothing resolves).
    const std::string mappings = store_path(folder, "mappings.db");
    if (mapping::db().open(mappings)) ib_detail::say(log_, 3, "post_ctor", "mapping store: %s", mappings);
    else
        ib_detail::say(log_, 1, "post_ctor", "mapping store could not be opened <%s>: %s", mappings,
                       mapping::db().last_error());
    stopped_ = false;
}

// Works out this installation's uid range, reserves a block inside it and hands the block to the
// target manager together with a way to get the next one. True only when a block was installed.
// With `quiet_id` the failure lines and the line for a kept id are left out, so the retries do not
// fill the log.
bool ib_api::take_uid_block(const std::string& folder, bool quiet_id) {
    zorb_local_config_json* local = config_ ? config_->local() : nullptr;
    long long block = local ? local->get_int("/Routing/uid_block", 10000) : 10000;
    // A block holds at least 100 uids, whatever smaller, zero or negative number is configured.
    if (block < 101) block = 100;
    auto& reg = routing::registry();
    bool fresh = false;
    // The id belongs to a fingerprint of machine, user and folder. A data folder copied elsewhere
    // therefore gets a new id, and with it another uid range than the original.
    const long long id = reg.installation_id(
        routing::install::fingerprint(platform::machine_id(), platform::user_name(), folder), fresh);
    // Both bounds stay 0 when no id could be stored, which stands for the old shared range.
    range_ = {block, 0, 0};
    if (id > 0) {
        // Each id owns its own stretch of 2^32 numbers, so ranges of different ids cannot overlap:
        // id 3 starts at 12884901888, its upper bound is 17179869183, and id 4 starts one above
        // that.
        range_.lo = id << 32;
        range_.hi = range_.lo + 4294967295LL;
        if (!quiet_id || fresh)
            ib_detail::say(log_, fresh ? 2 : 3, "post_ctor", "installation id %lld (%s) - uids in [%lld, %lld)", id,
                           fresh ? "NEW - first start, or the data folder was moved or copied" : "kept", range_.lo,
                           range_.hi);
    } else if (!quiet_id) {
        ib_detail::say(log_, 1, "post_ctor",
                       "installation id could NOT be stored in orders.db - uids stay in the old shared range, and new "
                       "targets get the old clientId");
    }
    // The registry answers the end of the reserved block, not its start: with a block of 10000 and
    // an end of 50000, the uids 40000 to 49999 are ours.
    const long long end = reg.uid_block_reserve(block, range_.lo, range_.hi);
    if (end <= 0) {
        if (!quiet_id)
            ib_detail::say(log_, 1, "post_ctor",
                           "uid block could NOT be reserved - no order is copied until orders.db is writable (tried "
                           "again every minute)");
        return false;
    }
    // Copied for the lambda below, which then needs neither this object nor a lock on range_ when
    // the manager asks for the next block.
    const uid_range r = range_;
    tm_.set_uid_block(
        end - block, end,
        [r](long long current_end) -> long long {
            const long long next = routing::registry().uid_block_reserve(r.block, r.lo, r.hi);
            // A block that does not end beyond the current one could repeat uids already given
            // out, so it is answered as 0, like a failed reservation.
            return next > current_end ? next : 0;
        },
        range_.lo, range_.hi);
    // Set only after the manager holds the block, since the gates open on this flag.
    uid_block_ok_ = true;
    ib_detail::say(log_, 3, "post_ctor", "uid block reserved: [%lld, %lld) - uids cannot repeat across a restart",
                   end - block, end);
    return true;
}

// Does nothing once a block is installed or before the next retry is due.
void ib_api::retry_uid_block() {
    if (uid_block_ok_.load()) return;
    const long long now = ib_detail::steady_ms();
    if (now < next_uid_retry_ms_) return;
    // Moved on before the attempt, so a failed open or reservation also waits the full interval.
    next_uid_retry_ms_ = now + uid_retry_ms;
    const std::string folder = data_folder();
    // The block is stored in the registry, so an open that failed at the start has to succeed
    // first.
    if (!registry_open_) {
        registry_open_ = routing::registry().open(store_path(folder, "orders.db"));
        if (!registry_open_) return;
        ib_detail::say(log_, 3, "post_ctor", "order registry: %d order(s) loaded from %s",
                       static_cast<int>(routing::registry().size()), store_path(folder, "orders.db"));
    }
    take_uid_block(folder, true);
}

// The mark is set after the disconnect, so `stopped` answers true only when disconnect_all has
// returned.
void ib_api::api_stop() {
    tm_.disconnect_all();
    stopped_ = true;
}

// Clears the mark only; targets are not connected again here.
bool ib_api::api_start() {
    stopped_ = false;
    return true;
}

std::shared_ptr<qv_log_map> ib_api::ib_log_map() const { return core::log_map(); }

// The number is kept for the facade's own use, while the target manager takes the level by name.
void ib_api::set_core_log_level(int level) {
    log_level_ = level;
    tm_.set_log_level(core_level_name(level));
}

// ---- the active target and the gates ---------------------------------------------------------------------------

bool ib_api::target_verified(int target_id) const {
    if (target_id <= 0) return false;
    {
        // The lock covers just the set lookup and is released before the globals are asked.
        std::lock_guard<std::mutex> lk(verified_mutex_);
        if (verified_.count(target_id)) return true;
    }
    zorb_globals* g = globals();
    if (!g) return false;
    const auto t = g->target(target_id);
    // Reached when no check is on record: a target with a master account is refused until its
    // check has passed.
    if (t) return t->simulated || t->master_account.empty();
    // The load harness's targets live only in the manager and the list; one no list knows is not ours to trust.
    return false;
}

// With target 1 not ready and 2 and 5 ready, the answer is 2; when 1 is ready again, it is 1. With
// none ready the answer is still 1, so a caller must ask can_place_orders before it sends
// anything.
int ib_api::active_tid() {
    // Takes verified_mutex_ while active_mutex_ is held below, so code that holds verified_mutex_
    // must not call active_tid.
    auto ready = [this](int id) { return tm_.state(id) == zorbex::target_state::synced && target_verified(id); };
    int result = configured_tid_;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lk(active_mutex_);
        if (!ready(configured_tid_)) {
            int best = 0;
            for (int id : tm_.target_ids())
                if ((best == 0 || id < best) && ready(id)) best = id;
            if (best > 0) result = best;
        }
        // Compared and replaced in one step under the lock, so each change is seen by one caller
        // only. The value starts at 0, so the first call announces too.
        changed = std::exchange(announced_tid_, result) != result;
    }
    // Said outside the lock: the line goes on to the host's listeners, which the lock must not wait for.
    if (changed) ib_detail::say(log_, 3, "active_tid", "Single-target paths now use target %d", result);
    return result;
}

int ib_api::current_target() {
    const int t = core::order_target();
    // A target selected for the thread is returned even when it is not ready; the gate decides on
    // that.
    return t >= 1 ? t : active_tid();
}

// The cast is needed because working out the active target also records and logs a switch.
bool ib_api::can_place_orders() const { return can_place_orders(const_cast<ib_api*>(this)->active_tid()); }

bool ib_api::can_place_orders(int target_id) const {
    if (target_id <= 0 || !uid_block_ok_.load()) return false;
    return tm_.state(target_id) == zorbex::target_state::synced && target_verified(target_id);
}

// Works in two passes: the first settles what the manager and the verified set can answer, the
// second looks up the rest in the target list. Ids 1 (verified), 2 (simulated, no check on record)
// and 3 (not synced), with 1 and 2 synced, give 1, 2, 0 after the first pass and 1, 1, 0 at the
// end.
void ib_api::can_place_orders(std::span<const int> ids, std::span<uint8_t> out) const {
    // Everything starts refused, so the early return without a uid block already leaves the right
    // answers.
    std::fill(out.begin(), out.end(), uint8_t{0});
    if (!uid_block_ok_.load()) return;
    thread_kept_vector<zorbex::target_state, struct gate_states> kept_states;
    std::vector<zorbex::target_state>& states = *kept_states;
    states.resize(ids.size());
    tm_.states(ids, states);
    // As target_verified answers: verified since synced, else a listed target that is simulated or has no master
    // account (the list read once for them all). 2: synced, not verified yet.
    bool unverified = false;
    {
        std::lock_guard<std::mutex> lk(verified_mutex_);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] <= 0 || states[i] != zorbex::target_state::synced) continue;
            out[i] = verified_.count(ids[i]) ? 1 : 2;
            unverified = unverified || out[i] == 2;
        }
    }
    // The usual case once all synced targets are checked: the target list is not read.
    if (!unverified) return;
    zorb_globals* g = globals();
    const auto list = g ? g->targets() : decltype(g->targets()){};
    for (size_t i = 0; i < ids.size(); ++i) {
        if (out[i] != 2) continue;
        // The interim 2 must not reach the caller. Refused first, so a target in no list, or a
        // call without globals, stays at 0.
        out[i] = 0;
        if (!g) continue;
        for (const auto& t : list)
            if (t && t->target_id == ids[i]) {
                out[i] = t->simulated || t->master_account.empty() ? 1 : 0;
                break;
            }
    }
}

// Asks the same conditions as can_place_orders, but of every target the manager knows, and stops
// at the first that meets them.
bool ib_api::any_target_ready() const {
    if (!uid_block_ok_.load()) return false;
    for (int id : tm_.target_ids())
        if (tm_.state(id) == zorbex::target_state::synced && target_verified(id)) return true;
    return false;
}

int ib_api::update_connection_status(double share) {
    int status = 0;
    if (share >= 0.99) status = 3;
    else if (share >= 0.5) status = 2;
    else if (share > 0.05) status = 1;
    connection_status_ = status;
    if (status == 0) set_disconnected();
    return status;
}

void ib_api::set_disconnected() {
    account_info_ = false;
    // Releases only the facade's hold on the map; whoever got it from allocation_map keeps a valid
    // one.
    fa_map_.reset();
}

void ib_api::note_target_links() {
    for (int id : tm_.target_ids()) {
        if (tm_.state(id) != zorbex::target_state::synced) continue;
        // The key is "t" and the id, such as "t3". A line is written only when the call reports
        // that a streak of refused attempts has ended, so a target that simply stays connected is
        // not logged at each pass.
        const auto back = routing::link_noise().connected("t" + std::to_string(id), clock_());
        if (back.ended)
            routing::log_target_v(id, 2, "note_target_links",
                                  "target %s: TWS connected again after %s (%u refused attempts)",
                                  routing::target_tag(id).c_str(), routing::conn_duration(back.length_ms).c_str(),
                                  static_cast<unsigned>(back.refusals));
    }
}

void ib_api::set_clock(std::function<long long()> now_ms) {
    // An empty function brings the steady clock back, so clock_ can be called without a check.
    clock_ = now_ms ? std::move(now_ms) : &ib_detail::steady_ms;
}

// Asks the target manager's ids, not the configured list: a target that is configured but not held
// by the manager answers false.
bool ib_api::has_target_id(int target_id) const {
    for (int id : tm_.target_ids())
        if (id == target_id) return true;
    return false;
}
