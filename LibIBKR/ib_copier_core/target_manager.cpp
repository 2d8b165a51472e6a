// The target manager's targets, their connection and the delivery of what they report on the polling thread.
#include "LibIBKR/ib_copier_core/target_manager.h"

#include <google/protobuf/stubs/common.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "LibIBKR/ib_copier_core/ib_msg_codes.h"
#include "LibIBKR/ib_copier_core/target_manager_impl.h"
#include "LibIBKR/ib_copier_core/target_wire.h"

namespace zorbex {

// The values last given to init_logging or set_log_level, kept so that a target added later gets
// the same logging as those before it.
std::string g_logFolder;
std::string g_logLevel;
bool g_logConsole = false;
bool g_logAsync = true;

namespace {

// The four settings above are written at start and on a level change and read by add_target on any thread.
std::mutex& log_settings_mutex() {
    // A local static is built on first use, in a thread-safe way, so it does not depend on the
    // order in which globals are initialised.
    static std::mutex m;
    return m;
}

// The size and the number of the log files are the same for the shared log and for each target's
// own.
rororudu::logging::LogOptions log_options(const std::string& level, bool console, bool async) {
    rororudu::logging::LogOptions o;
    o.level = level;
    o.console = console;
    o.async = async;
    o.max_file_mb = 20;
    o.max_files = 10;
    return o;
}

// A target connection: the record's login and channels, everything else as the manager fixes it.
rororudu::RoRoruduConfig connection_config(const target_cfg& cfg) {
    rororudu::RoRoruduConfig c;
    c.host = cfg.host;
    c.port = cfg.port;
    c.client_id = cfg.client_id;
    c.channels = cfg.channels;
    c.use_fa = cfg.use_fa;
    c.fa_group = cfg.fa_group;
    c.summary_group = "All";
    c.next_valid_id_timeout_ms = 10000;
    c.fa_timeout_ms = 10000;
    c.reader_wait_ms = 500;
    // A target connection sends orders, so it is no observer, unlike a source's.
    c.observer = false;
    // Starts from the defaults, so a buffering field not set below keeps its own. Because
    // buffering is on, a connection that goes away may still hold actions; retire drops them.
    c.buffering = rororudu::BufferingOptions{};
    c.buffering.enabled = true;
    c.buffering.ttl_s = 300;
    c.buffering.max_pending = 1000;
    c.reconnect_interval_ms = 5000;
    return c;
}

}  // namespace

void release_log_pool() { rororudu::logging::shutdown(); }

// Frees protobuf's global objects for the whole process: no protobuf message may be used
// afterwards, so connections have to be gone by then.
void release_protobuf_pool() { google::protobuf::ShutdownProtobufLibrary(); }

// Several connection phases fold into one target state, so two different values in a row can map
// to the same result; report_state filters such repeats. A value not listed counts as
// disconnected.
target_state map_state(rororudu::CopierState s) {
    using rororudu::CopierState;
    switch (s) {
        case CopierState::CONNECTING:
        case CopierState::AWAIT_NEXT_VALID_ID:
        case CopierState::REQUESTING_FA:
        case CopierState::AWAIT_FA_GROUPS:
        case CopierState::OPENING_CHANNELS: return target_state::connecting;
        case CopierState::READY: return target_state::syncing;
        case CopierState::SYNCED: return target_state::synced;
        case CopierState::RECONNECT_WAIT: return target_state::reconnecting;
        case CopierState::ERROR: return target_state::error;
        default: return target_state::disconnected;
    }
}

// ---- impl ----------------------------------------------------------------------------------------------------

target_manager::impl::impl() : uids(std::make_shared<rororudu::UidAllocator>()) {}

// The callbacks capture this, and someone else may still hold a connection's shared pointer. Each
// connection is therefore stopped first and then stripped of its callbacks, so none can reach the
// destroyed impl.
target_manager::impl::~impl() {
    unbind_all_ext();
    std::map<int, api_ptr> gone;
    {
        std::unique_lock lock(apis_mutex);
        // The map is emptied under the lock, but the connections are stopped outside it, so a
        // callback that needs apis_mutex cannot block the stop.
        gone.swap(apis);
    }
    for (auto& [id, api] : gone) {
        api->disconnect();
        api->set_on_order_status({});
        api->set_on_execution({});
        api->set_on_account_value({});
        api->set_on_position({});
        api->set_on_error({});
        api->set_on_state({});
    }
}

// A non-empty newest_of marks a report that a later one with the same key replaces; with an empty
// one the report is delivered in any case. The hook is called after the lock is released, so it
// may queue or wake a poller itself.
void target_manager::impl::enqueue(const char* kind, int target_id, std::function<void()> run, std::string newest_of) {
    {
        std::lock_guard lock(queue_mutex);
        queue.push_back(queued{kind, target_id, std::move(run), std::move(newest_of)});
    }
    if (auto hook = queued_hook.load()) hook();
}

// A copy, so callers can make slow calls on the connections without holding the lock. The shared
// pointers keep a connection alive even if its target is removed meanwhile.
std::vector<std::pair<int, api_ptr>> target_manager::impl::all_api() const {
    std::shared_lock lock(apis_mutex);
    return {apis.begin(), apis.end()};
}

api_ptr target_manager::impl::api(int target_id) const {
    std::shared_lock lock(apis_mutex);
    auto it = apis.find(target_id);
    return it == apis.end() ? nullptr : it->second;
}

// Reads the state under the shared lock and so spares copying the pointer. nullopt tells an id
// without an IB connection from one that is disconnected.
std::optional<rororudu::CopierState> target_manager::impl::api_state(int target_id) const {
    std::shared_lock lock(apis_mutex);
    auto it = apis.find(target_id);
    if (it == apis.end() || !it->second) return std::nullopt;
    return it->second->state();
}

// Ties each callback to the target id, which the connection's reports do not carry. The id is
// fixed here: a connection keeps reporting under it even after a replacement took its place in the
// map.
void target_manager::impl::wire(rororudu::RoRoruduApi& api, int id) {
    api.set_on_order_status([this, id](const rororudu::OrderStatusInfo& o) { report_order(id, o); });
    api.set_on_execution([this, id](const rororudu::ExecutionInfo& x) { report_execution(id, x); });
    api.set_on_account_value([this, id](const rororudu::AccountValue& v) { report_value(id, v); });
    api.set_on_position([this, id](const rororudu::PositionInfo& p) { report_position(id, p); });
    // The connection is captured as a plain pointer, since a shared one would make it own itself
    // through its callback and never be freed. It is asked at report time whether the number is a
    // request id, which the error alone does not tell.
    api.set_on_error(
        [this, id, from = &api](const rororudu::ErrorInfo& x) { report_error(id, x, from->is_request_id(x.id)); });
    api.set_on_state([this, id](rororudu::CopierState s) { report_state(id, s); });
}

// The report functions convert a connection's record; the deliver functions take records already
// in the manager's form and queue them.
void target_manager::impl::report_order(int id, const rororudu::OrderStatusInfo& o) {
    deliver_order(order_event_of(id, o));
}

void target_manager::impl::report_execution(int id, const rororudu::ExecutionInfo& x) {
    deliver_execution(execution_event_of(id, x));
}

void target_manager::impl::report_value(int id, const rororudu::AccountValue& v) {
    deliver_value(id, acct_value_of(v));
}

void target_manager::impl::report_position(int id, const rororudu::PositionInfo& p) {
    deliver_position(id, position_row_of(p));
}

void target_manager::impl::report_error(int id, const rororudu::ErrorInfo& x, bool request) {
    error_event e = error_event_of(id, x);
    e.request = request;
    deliver_error(std::move(e));
}

void target_manager::impl::deliver_order(order_event e) {
    // Read before e is moved into the closure: arguments are evaluated in no fixed order, so
    // e.target_id inside the call could be read after the move. The other deliver functions taking
    // an event do the same.
    const int id = e.target_id;
    enqueue("order status", id, [this, e = std::move(e)] {
        if (order_sub) order_sub(e);
    });
}

void target_manager::impl::deliver_execution(execution_event e) {
    const int id = e.target_id;
    enqueue("execution", id, [this, e = std::move(e)] {
        if (execution_sub) execution_sub(e);
    });
}

void target_manager::impl::deliver_value(int id, acct_value v) {
    enqueue("account value", id, [this, id, v = std::move(v)] {
        if (value_sub) value_sub(id, v);
    });
}

void target_manager::impl::deliver_position(int id, position_row p) {
    // A position report carries the whole position of its account in the contract: a later one of the same target
    // supersedes it. Every login of an account is told of every fill in it, so under a burst of fills most reports
    // are superseded before the polling thread gets to them.
    std::string key = std::to_string(id) + '\x1f' + p.account + '\x1f' + std::to_string(p.con_id) + '\x1f' + p.symbol;
    enqueue(
        "position", id,
        [this, id, p = std::move(p)] {
            if (position_sub) position_sub(id, p);
        },
        std::move(key));
}

void target_manager::impl::deliver_error(error_event e) {
    const int id = e.target_id;
    enqueue("error", id, [this, e = std::move(e)] {
        if (error_sub) error_sub(e);
    });
}

void target_manager::impl::report_state(int id, rororudu::CopierState s) {
    // The comparison is made when the report runs, so delivered is touched on the polling thread
    // alone and needs no lock.
    enqueue("state", id, [this, id, state = map_state(s)] {
        // The first report of a target goes out whatever it is. After that, CONNECTING followed by
        // AWAIT_NEXT_VALID_ID reaches the subscriber once, as both map to connecting.
        auto [it, first] = delivered.try_emplace(id, state);
        if (!first && it->second == state) return;
        // Stored before the call, so a subscriber that throws does not get the same state again.
        it->second = state;
        if (state_sub) state_sub(id, state);
    });
}

// Keeps one throwing subscriber from ending the poll: the exception is logged and the reports
// behind it still run.
void target_manager::impl::run_guarded(const char* kind, int target_id, const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        RORO_LOG(rororudu::logging::get(), spdlog::level::err,
                 "{} of target {}: the subscriber threw: {} - going on with the next report", kind, target_id,
                 e.what());
    } catch (...) {
        RORO_LOG(rororudu::logging::get(), spdlog::level::err,
                 "{} of target {}: the subscriber threw - going on with the next report", kind, target_id);
    }
}

// Expects a connection already taken out of apis, with apis_mutex not held, as it takes that lock
// itself.
void target_manager::impl::retire(api_ptr old, const char* why) {
    // Cleared before disconnecting: the id may already belong to a replacement, and the old
    // connection's stop would be reported as the new one's state.
    old->set_on_state({});
    old->disconnect();
    // Stopped first, so that no replay takes an action out meanwhile. The reports of the drop are queued for the
    // subscribers like any other: the copies are settled, not left working for good.
    old->drop_buffered(why);
    std::unique_lock lock(apis_mutex);
    // No longer in apis, the connection would be missed by poll; from here poll drains it one last
    // time.
    retired.push_back(std::move(old));
}

// Live connections are drained first, then retired ones, and the queue is taken after both, so
// whatever those calls queue is delivered in this same poll. Simulated replies come last.
void target_manager::impl::poll() {
    for (auto& [id, api] : all_api()) api->drain_events();
    std::vector<api_ptr> gone;
    {
        std::unique_lock lock(apis_mutex);
        // Each retired connection is drained in one poll and let go at its end. Swapping it out
        // keeps the lock short.
        gone.swap(retired);
    }
    for (auto& api : gone) api->drain_events();
    std::deque<queued> batch;
    {
        std::lock_guard lock(queue_mutex);
        // Reports queued while the batch runs, by a subscriber or another thread, wait for the
        // next poll.
        batch.swap(queue);
    }
    // The views point into the batch's own strings, which stay in place because the batch is
    // neither grown nor shrunk below.
    std::unordered_set<std::string_view> newer;
    // Walking backwards, the first report seen for a key is the newest. Of three positions of 100,
    // 200 and 300 under one key, 300 is kept and the other two lose their run. The 300 is
    // delivered at its own place in the queue, so the order against other reports holds.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        if (!it->newest_of.empty() && !newer.insert(it->newest_of).second) it->run = nullptr;
    for (auto& q : batch)
        if (q.run) run_guarded(q.kind, q.target_id, q.run);
    run_due_sim_replies();
}

// ---- target_manager ------------------------------------------------------------------------------------------

target_manager::target_manager() : impl_(std::make_unique<impl>()) {}

// Everything is stopped while impl still exists; resetting it then runs its own teardown.
target_manager::~target_manager() {
    disconnect_all();
    impl_.reset();
}

void target_manager::init_logging(const std::string& folder, const std::string& level, bool console, bool async) {
    rororudu::logging::init(folder, log_options(level, console, async));
    // The settings are stored after the log itself is set up. A target added before this gets the
    // defaults, with an empty folder and level.
    std::lock_guard lock(log_settings_mutex());
    g_logFolder = folder;
    g_logLevel = level;
    g_logConsole = console;
    g_logAsync = async;
}

// Reaches three places: the stored level for targets added later, the shared log, and the log of
// each existing connection. The settings lock is released before the calls.
void target_manager::set_log_level(const std::string& level) {
    {
        std::lock_guard lock(log_settings_mutex());
        g_logLevel = level;
    }
    rororudu::logging::set_level(level);
    for (auto& [id, api] : impl_->all_api()) api->set_log_level(level);
}

// Subscribers are stored without a lock and read on the polling thread, so they must be set before
// polling begins or on that thread.
void target_manager::on_order_status(std::function<void(const order_event&)> fn) { impl_->order_sub = std::move(fn); }
void target_manager::on_execution(std::function<void(const execution_event&)> fn) {
    impl_->execution_sub = std::move(fn);
}
void target_manager::on_account_value(std::function<void(int, const acct_value&)> fn) {
    impl_->value_sub = std::move(fn);
}
void target_manager::on_position(std::function<void(int, const position_row&)> fn) {
    impl_->position_sub = std::move(fn);
}
void target_manager::on_error(std::function<void(const error_event&)> fn) { impl_->error_sub = std::move(fn); }
void target_manager::on_state(std::function<void(int, target_state)> fn) { impl_->state_sub = std::move(fn); }
void target_manager::on_event_queued(void (*hook)()) { impl_->queued_hook.store(hook); }

// Creates and registers the target but does not connect it; that takes connect or connect_all. A
// known id gets a new connection, and the old one is retired.
void target_manager::add_target(const target_cfg& cfg) {
    if (cfg.simulated) return impl_->add_sim(cfg);
    auto api = std::make_shared<rororudu::RoRoruduApi>(connection_config(cfg));
    // One allocator serves all connections and the simulated targets, so a uid is not handed out
    // twice across targets.
    api->set_uid_allocator(impl_->uids);
    rororudu::logging::LogOptions options;
    std::string folder;
    {
        std::lock_guard lock(log_settings_mutex());
        // Copied under the lock, so the logger is set up from one consistent set of settings
        // without holding it.
        options = log_options(g_logLevel, g_logConsole, g_logAsync);
        folder = g_logFolder;
    }
    api->init_gateway_logger(cfg.log_name.empty() ? "target_" + std::to_string(cfg.id) : cfg.log_name, folder, options);
    // Done before the connection is put in the map, as another thread may connect it from then on
    // and its first reports need their callbacks.
    impl_->wire(*api, cfg.id);
    api_ptr old;
    {
        std::unique_lock lock(impl_->apis_mutex);
        // For a new id the map supplies a null entry, so old stays null and nothing is retired.
        // The swap is one step, so a reader finds the old connection or the new one, never a gap.
        old = std::exchange(impl_->apis[cfg.id], std::move(api));
    }
    // Outside the lock, because retire takes apis_mutex itself and waits for the disconnect.
    if (old) impl_->retire(std::move(old), "the target's connection was replaced");
}

// A simulated target is looked for first. For other ids both the IB connection and the external
// backend are removed, whichever exists; an unknown id passes through without effect on the IB
// side.
void target_manager::remove_target(int target_id) {
    if (impl_->is_sim(target_id)) return remove_sim_target(target_id);
    api_ptr old;
    {
        std::unique_lock lock(impl_->apis_mutex);
        if (auto it = impl_->apis.find(target_id); it != impl_->apis.end()) {
            old = std::move(it->second);
            impl_->apis.erase(it);
        }
    }
    if (old) impl_->retire(std::move(old), "the target was removed");
    impl_->remove_ext(target_id);
}

// Compares what identifies a login: a change of the channels or the FA settings still counts as
// the same one. An id without an IB connection gives false.
bool target_manager::same_login(const target_cfg& cfg) const {
    const auto api = impl_->api(cfg.id);
    if (!api) return false;
    const auto& c = api->config();
    return c.host == cfg.host && c.port == cfg.port && c.client_id == cfg.client_id;
}

// The IB connection takes precedence over an external backend. A simulated or unknown id matches
// neither, so nothing happens.
void target_manager::connect(int target_id) {
    if (auto api = impl_->api(target_id)) api->connect();
    else if (auto backend = impl_->ext_of(target_id)) backend->connect();
}

void target_manager::disconnect(int target_id) {
    if (auto api = impl_->api(target_id)) api->disconnect();
    else if (auto backend = impl_->ext_of(target_id)) backend->disconnect();
}

void target_manager::connect_all() {
    for (auto& [id, api] : impl_->all_api()) api->connect();
}

// Stops the connections but keeps the targets, so they can be connected again.
void target_manager::disconnect_all() {
    for (auto& [id, api] : impl_->all_api()) api->disconnect();
    for (auto& backend : impl_->all_ext()) backend->disconnect();
}

// All three locks are held together, so the list is one consistent picture. They are taken in the
// order sim_mutex, apis_mutex, ext_mutex, as in target_count; code that nests them differently
// could deadlock.
std::vector<int> target_manager::target_ids() const {
    std::vector<int> ids;
    std::lock_guard sim_lock(impl_->sim_mutex);
    {
        std::shared_lock lock(impl_->apis_mutex);
        std::lock_guard ext_lock(impl_->ext_mutex);
        // Asked before every routed event: one allocation, not one per doubling.
        ids.reserve(impl_->apis.size() + impl_->sims.size() + impl_->exts.size());
        for (const auto& [id, api] : impl_->apis) ids.push_back(id);
        for (const auto& [id, sim] : impl_->sims) ids.push_back(id);
        for (const auto& [id, backend] : impl_->exts) ids.push_back(id);
    }
    return ids;
}

size_t target_manager::target_count() const {
    std::lock_guard sim_lock(impl_->sim_mutex);
    std::shared_lock lock(impl_->apis_mutex);
    std::lock_guard ext_lock(impl_->ext_mutex);
    return impl_->apis.size() + impl_->sims.size() + impl_->exts.size();
}

// out needs room for at least as many entries as ids, and out[i] answers ids[i]. With 3 simulated,
// 8 an IB target and 9 unknown, the first pass sets 3 to synced, the second fills in 8, and the
// last gives 9 disconnected.
void target_manager::states(std::span<const int> ids, std::span<target_state> out) const {
    // As state asks: simulated first, then an IB connection, then an external backend. The locks are not nested,
    // as state takes them one after the other; a backend is asked outside the lock (ext_of), as state does.
    constexpr auto unknown = static_cast<target_state>(-1);
    {
        std::lock_guard lock(impl_->sim_mutex);
        // The value -1 stands for "not answered yet"; it must stay outside the real states, or a
        // found target would be looked up again.
        for (size_t i = 0; i < ids.size(); ++i) out[i] = impl_->sims.count(ids[i]) > 0 ? target_state::synced : unknown;
    }
    bool rest = false;
    {
        std::shared_lock lock(impl_->apis_mutex);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (out[i] != unknown) continue;
            const auto it = impl_->apis.find(ids[i]);
            if (it != impl_->apis.end() && it->second) out[i] = map_state(it->second->state());
            else rest = true;
        }
    }
    // Spares the lookups of external backends when the first two passes answered every id.
    if (!rest) return;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (out[i] != unknown) continue;
        const auto backend = impl_->ext_of(ids[i]);
        out[i] = backend ? backend->state() : target_state::disconnected;
    }
}

// A simulated target has no connection that could drop, so it counts as synced as long as it
// exists.
target_state target_manager::state(int target_id) const {
    if (impl_->is_sim(target_id)) return target_state::synced;
    if (const auto s = impl_->api_state(target_id)) return map_state(*s);
    if (auto backend = impl_->ext_of(target_id)) return backend->state();
    return target_state::disconnected;
}

void target_manager::poll() { impl_->poll(); }

// The message table decides first. For codes it does not list, 2100 to 2199 give class 1 and the
// rest class 2: an unlisted 2150 gives 1, an unlisted 2200 gives 2.
int target_manager::classify(int code) {
    if (const auto* row = ibapi::ib_msg_detail::find(code)) return row->cls;
    return code >= 2100 && code <= 2199 ? 1 : 2;
}

// Goes by the table alone: a code it does not list is no notice, even one that classify puts in
// class 1 by its range.
bool target_manager::is_notice(int code) {
    const auto* row = ibapi::ib_msg_detail::find(code);
    return row && row->cls == 0;
}

}  // namespace zorbex
