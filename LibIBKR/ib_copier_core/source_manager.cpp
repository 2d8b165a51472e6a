/*
 * Watches several logins at once and turns what their connections report on their own threads into
 * one ordered stream on the polling thread. Each connection's callbacks copy a report into a plain
 * record and put it in a shared queue, then call the hook. poll takes the whole queue, runs the
 * records through the subscribers, and afterwards compares each connection's state with the one
 * last reported. The source map and the queue have a mutex each, and neither is held while a
 * subscriber runs. Subscribers have to be set before the first source is added, and the
 * connections have to stop before the shared state goes away.
 */
#include "LibIBKR/ib_copier_core/source_manager.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/ib_copier_core/target_wire.h"

namespace zorbex {

namespace {

// Works on the numeric values of CopierState, so a renumbering there has to be followed here. A
// value outside the listed ones, such as 9, 11 or a negative one, counts as error.
source_state map_source_state(rororudu::CopierState s) {
    const int v = static_cast<int>(s);
    if (v == 0 || v == 10) return source_state::disconnected;
    if (v >= 1 && v <= 5) return source_state::connecting;
    if (v == 6) return source_state::syncing;
    if (v == 7) return source_state::synced;
    if (v == 8) return source_state::reconnecting;
    return source_state::error;
}

// The report does not say which source it came from, so the id is passed in. The result owns its
// strings and can wait in the queue after the callback's argument is gone.
source_order order_of(long long id, const rororudu::OrderStatusInfo& o) {
    source_order r;
    r.source_id = id;
    r.perm_id = o.perm_id;
    r.order_id = o.order_id;
    r.client_id = o.client_id;
    r.parent_id = o.parent_id;
    r.account = o.account;
    r.con_id = o.con_id;
    r.symbol = o.symbol;
    r.action = o.action;
    r.order_type = o.order_type;
    r.total_qty = o.total_qty;
    r.lmt_price = o.lmt_price;
    r.aux_price = o.aux_price;
    r.status = o.status;
    r.filled = o.filled;
    r.remaining = o.remaining;
    r.order_ref = o.order_ref;
    r.tif = o.tif;
    r.outside_rth = o.outside_rth;
    r.display_size = o.display_size;
    r.algo_strategy = o.algo_strategy;
    r.algo_params = o.algo_params;
    r.algo_id = o.algo_id;
    return r;
}

// Like order_of: a full copy, stamped with the id of the source.
source_fill fill_of(long long id, const rororudu::ExecutionInfo& x) {
    source_fill f;
    f.source_id = id;
    f.exec_id = x.exec_id;
    f.perm_id = x.perm_id;
    f.account = x.account;
    f.con_id = x.con_id;
    f.symbol = x.symbol;
    f.sec_type = x.sec_type;
    f.currency = x.currency;
    f.exchange = x.exchange;
    f.side = x.side;
    f.shares = x.shares;
    f.price = x.price;
    f.cum_shares = x.cum_shares;
    f.time = x.time;
    f.order_ref = x.order_ref;
    f.from_request = x.from_request;
    return f;
}

}  // namespace

const char* to_string(source_state state) {
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added state.
    switch (state) {
        case source_state::disconnected: return "disconnected";
        case source_state::connecting: return "connecting";
        case source_state::reconnecting: return "reconnecting";
        case source_state::syncing: return "syncing";
        case source_state::synced: return "synced";
        case source_state::error: return "error";
    }
    return "?";
}

struct source_manager::impl {
    struct entry {
        source_cfg cfg;
        std::shared_ptr<rororudu::RoRoruduApi> api;
        // True while the current synced phase has been reported; poll clears it when it sees the
        // connection in another state.
        bool synced_reported = false;
        source_state last = source_state::error;  // so the first poll reports the state unless it is error
    };
    struct queued {
        long long source_id;
        // Names the record in the log when its subscriber throws. The pointer is kept as it is, so
        // it must be a string literal or live as long.
        const char* kind;
        std::function<void()> run;
    };

    // Runs on whichever thread reports. The hook is called after the lock is released, so it may
    // itself queue a record or wake a poller without blocking on queue_mutex.
    void enqueue(long long id, const char* kind, std::function<void()> run) {
        {
            std::lock_guard lock(queue_mutex);
            queue.push_back(queued{id, kind, std::move(run)});
        }
        if (auto h = hook.load()) h();
    }

    // Hands out a shared pointer, so the connection stays alive for the caller even if the source
    // is removed right after. Null for an unknown id.
    std::shared_ptr<rororudu::RoRoruduApi> api(long long id) const {
        std::lock_guard lock(sources_mutex);
        auto it = sources.find(id);
        return it == sources.end() ? nullptr : it->second.api;
    }

    // Sources are added, removed and polled on the core thread; the lock only keeps a query from another thread
    // safe, and is never held while a connection is stopped or a subscriber runs.
    mutable std::mutex sources_mutex;
    std::map<long long, entry> sources;

    // An empty subscriber is allowed: records of its kind are then dropped when poll runs them.
    std::function<void(const source_fill&)> fill_sub;
    std::function<void(const source_order&)> order_sub;
    std::function<void(const source_error&)> error_sub;
    std::function<void(long long)> synced_sub;
    std::function<void(long long, source_state)> state_sub;
    // Atomic because it is set on one thread and read on the reporting ones. Null means no one is
    // told.
    std::atomic<void (*)()> hook{nullptr};

    std::mutex queue_mutex;
    std::deque<queued> queue;
};

source_manager::source_manager() : impl_(std::make_unique<impl>()) {}

// The connections' callbacks hold a plain pointer to impl, so they are stopped while it still
// exists. Records left in the queue are discarded with it.
source_manager::~source_manager() { remove_all(); }

// The order is check, configure, set callbacks, store, connect. The check and the later insertion
// take the lock separately, which is enough because sources are added on the core thread.
void source_manager::add_source(const source_cfg& cfg) {
    if (cfg.id == 0) return;
    {
        std::lock_guard lock(impl_->sources_mutex);
        if (impl_->sources.count(cfg.id)) return;
    }
    rororudu::RoRoruduConfig c;
    c.host = cfg.host;
    c.port = cfg.port;
    c.client_id = cfg.client_id;
    c.channels = 1;
    c.use_fa = cfg.use_fa;
    c.fa_group = cfg.fa_group;
    c.observer = true;
    auto api = std::make_shared<rororudu::RoRoruduApi>(c);
    if (cfg.logger) api->set_logger(cfg.logger);
    // A plain pointer: the manager outlives its connections, as its destructor stops them first.
    impl* self = impl_.get();
    const long long id = cfg.id;
    // The callbacks are in place before connect, so the first report already has somewhere to go.
    // The record is converted here, on the reporting thread; the subscriber is looked up later,
    // when poll runs it.
    api->set_on_execution([self, id](const rororudu::ExecutionInfo& x) {
        self->enqueue(id, "fill", [self, f = fill_of(id, x)] {
            if (self->fill_sub) self->fill_sub(f);
        });
    });
    api->set_on_order_status([self, id](const rororudu::OrderStatusInfo& o) {
        self->enqueue(id, "order", [self, r = order_of(id, o)] {
            if (self->order_sub) self->order_sub(r);
        });
    });
    api->set_on_error([self, id](const rororudu::ErrorInfo& e) {
        self->enqueue(id, "error", [self, r = source_error{id, e.id, e.code, e.message}] {
            if (self->error_sub) self->error_sub(r);
        });
    });
    {
        std::lock_guard lock(impl_->sources_mutex);
        // Stored before connecting, so a poll or a state query finds the source from its first
        // moment on.
        impl_->sources[id] = impl::entry{cfg, api};
    }
    api->connect();
}

// The entry leaves the map first, so queries and poll no longer see the source while disconnect,
// which may take a while, runs without the lock.
void source_manager::remove_source(long long id) {
    std::shared_ptr<rororudu::RoRoruduApi> api;
    {
        std::lock_guard lock(impl_->sources_mutex);
        auto it = impl_->sources.find(id);
        if (it == impl_->sources.end()) return;
        api = std::move(it->second.api);
        impl_->sources.erase(it);
    }
    api->disconnect();
}

// Swapping empties the map in one step under the lock; the connections are then stopped one after
// the other outside it.
void source_manager::remove_all() {
    std::map<long long, impl::entry> gone;
    {
        std::lock_guard lock(impl_->sources_mutex);
        gone.swap(impl_->sources);
    }
    for (auto& [id, e] : gone) e.api->disconnect();
}

void source_manager::set_log_level(const std::string& level) {
    std::vector<std::shared_ptr<rororudu::RoRoruduApi>> apis;
    {
        std::lock_guard lock(impl_->sources_mutex);
        // The copied pointers keep the connections alive while the level is set without the lock.
        for (auto& [id, e] : impl_->sources) apis.push_back(e.api);
    }
    for (auto& api : apis) api->set_log_level(level);
}

void source_manager::poll() {
    // Looked at before the records are taken: a connection synced by then queued every record of its bring-up ahead
    // of this batch. One that turns synced while the batch runs may have queued more behind it: the next poll hands
    // those over and reports it synced after them.
    std::vector<std::shared_ptr<rororudu::RoRoruduApi>> synced_before;
    {
        std::lock_guard lock(impl_->sources_mutex);
        for (auto& [id, e] : impl_->sources)
            if (e.api) synced_before.push_back(e.api);
    }
    // Read outside the lock and before the queue is taken; doing it after the swap would let a
    // source count as synced whose last records are still queued.
    std::erase_if(synced_before, [](const auto& api) { return api->state() != rororudu::CopierState::SYNCED; });
    std::deque<impl::queued> batch;
    {
        std::lock_guard lock(impl_->queue_mutex);
        // Taking the whole queue keeps the reporting threads from waiting on subscribers. What is
        // queued from now on belongs to the next poll.
        batch.swap(impl_->queue);
    }
    for (auto& q : batch) {
        // One subscriber's failure must not cost the records behind it: those would never be copied.
        try {
            q.run();
        } catch (const std::exception& e) {
            RORO_LOG(rororudu::logging::get(), spdlog::level::err,
                     "{} of source {}: the subscriber threw: {} - going on with the next record", q.kind, q.source_id,
                     e.what());
        } catch (...) {
            RORO_LOG(rororudu::logging::get(), spdlog::level::err,
                     "{} of source {}: the subscriber threw - going on with the next record", q.kind, q.source_id);
        }
    }

    // Collected afresh, since a subscriber may have added or removed sources while the batch ran.
    std::vector<std::pair<long long, std::shared_ptr<rororudu::RoRoruduApi>>> apis;
    {
        std::lock_guard lock(impl_->sources_mutex);
        for (auto& [id, e] : impl_->sources)
            if (e.api) apis.emplace_back(id, e.api);
    }
    for (auto& [id, api] : apis) {
        const rororudu::CopierState copier = api->state();
        // Say source 7 is still syncing when poll starts and becomes synced while the batch runs:
        // it is skipped here, its state left as last reported. The next poll finds it in
        // synced_before, delivers its records and then reports it.
        if (copier == rororudu::CopierState::SYNCED &&
            std::find(synced_before.begin(), synced_before.end(), api) == synced_before.end())
            continue;
        const source_state now = map_source_state(copier);
        bool changed = false, synced = false;
        {
            std::lock_guard lock(impl_->sources_mutex);
            auto it = impl_->sources.find(id);
            // Comparing the pointers also catches an id that was removed and added again
            // meanwhile: this reading belongs to the old connection and must not be booked on the
            // new entry.
            if (it == impl_->sources.end() || it->second.api != api) continue;  // removed by a subscriber
            auto& e = it->second;
            if (now != e.last) {
                e.last = now;
                changed = true;
            }
            if (copier != rororudu::CopierState::SYNCED) {
                e.synced_reported = false;
            } else if (!e.synced_reported) {
                // Marked before the subscriber is called, so one that throws is not told a second
                // time.
                e.synced_reported = true;
                synced = true;
            }
        }
        try {
            // The state goes out before "synced", and both outside the lock, so a subscriber may
            // query or remove sources.
            if (changed && impl_->state_sub) impl_->state_sub(id, now);
            if (synced && impl_->synced_sub) impl_->synced_sub(id);
        } catch (const std::exception& e) {
            RORO_LOG(rororudu::logging::get(), spdlog::level::err,
                     "state of source {}: the subscriber threw: {} - going on with the next source", id, e.what());
        } catch (...) {
            RORO_LOG(rororudu::logging::get(), spdlog::level::err,
                     "state of source {}: the subscriber threw - going on with the next source", id);
        }
    }
}

// The subscribers are stored without a lock, which is why they have to be in place before any
// source can report.
void source_manager::on_fill(std::function<void(const source_fill&)> fn) { impl_->fill_sub = std::move(fn); }
void source_manager::on_order(std::function<void(const source_order&)> fn) { impl_->order_sub = std::move(fn); }
void source_manager::on_error(std::function<void(const source_error&)> fn) { impl_->error_sub = std::move(fn); }
void source_manager::on_synced(std::function<void(long long)> fn) { impl_->synced_sub = std::move(fn); }
void source_manager::on_state(std::function<void(long long, source_state)> fn) { impl_->state_sub = std::move(fn); }
void source_manager::on_event_queued(void (*hook)()) { impl_->hook.store(hook); }

// Asks the connection itself, so the answer can be ahead of the state that poll last reported.
source_state source_manager::state(long long id) const {
    auto api = impl_->api(id);
    return api ? map_source_state(api->state()) : source_state::disconnected;
}

// Ascending, as the map is ordered by id.
std::vector<long long> source_manager::source_ids() const {
    std::lock_guard lock(impl_->sources_mutex);
    std::vector<long long> ids;
    for (const auto& [id, e] : impl_->sources) ids.push_back(id);
    return ids;
}

std::vector<std::string> source_manager::managed_accounts(long long id) const {
    auto api = impl_->api(id);
    return api ? api->managed_accounts() : std::vector<std::string>{};
}

std::vector<std::string> source_manager::accounts_outside_positions(long long id) const {
    auto api = impl_->api(id);
    return api ? api->accounts_outside_positions() : std::vector<std::string>{};
}

std::vector<position_row> source_manager::positions(long long id) const {
    std::vector<position_row> out;
    if (auto api = impl_->api(id))
        for (const auto& p : api->positions()) out.push_back(position_row_of(p));
    return out;
}

}  // namespace zorbex
