/*
 * Starts and stops the connection's orchestration thread, moves and reports its state, and keeps
 * the table of its channels. start runs orchestrate on a thread of its own, and disconnect joins
 * that thread before it takes the channels down. State moves made here go through set_state, which
 * tells the state callback first and the status callback after it. The status is worked out anew
 * from atomic flags each time it is asked for. Channels are handed out as shared pointers, so a
 * caller can go on using one that has just left the table.
 */
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"

#include <chrono>

#include "LibIBKR/ib_copier_core/IbChannel.h"

namespace rororudu {

const char* to_string(CopierState state) {
    switch (state) {
        case CopierState::IDLE: return "IDLE";
        case CopierState::CONNECTING: return "CONNECTING";
        case CopierState::AWAIT_NEXT_VALID_ID: return "AWAIT_NEXT_VALID_ID";
        case CopierState::REQUESTING_FA: return "REQUESTING_FA";
        case CopierState::AWAIT_FA_GROUPS: return "AWAIT_FA_GROUPS";
        case CopierState::OPENING_CHANNELS: return "OPENING_CHANNELS";
        case CopierState::READY: return "READY";
        case CopierState::SYNCED: return "SYNCED";
        case CopierState::RECONNECT_WAIT: return "RECONNECT_WAIT";
        case CopierState::ERROR: return "ERROR";
        case CopierState::STOPPED: return "STOPPED";
    }
    return "?";
}

const char* role_name(ChannelRole role) {
    switch (role) {
        case ChannelRole::ORDER: return "Order";
        case ChannelRole::ACCOUNT: return "Account";
        case ChannelRole::POSITIONS: return "Positions";
    }
    return "?";
}

// The hook captures this, which outlives the buffer because the buffer is a member and the
// connection cannot be copied. It drops the Lost reason, so expired and failed actions are settled
// alike, told apart only by the detail text.
RoRoruduApi::RoRoruduApi(RoRoruduConfig config) : config_(std::move(config)) {
    logger_.store(logging::get());
    uid_alloc_ = std::make_shared<UidAllocator>();
    buffer_.configure(config_.buffering);
    buffer_.set_lost_hook([this](ActionKind kind, long long order_id, long long uid, OrderBuffer::Lost,
                                 const std::string& detail) { on_buffered_action_lost(kind, order_id, uid, detail); });
    reconnect_interval_ms_ = config_.reconnect_interval_ms < 1 ? 0 : config_.reconnect_interval_ms;
    ready_gate_.future = ready_gate_.promise.get_future();
    reset_gates();
}

// Joins the orchestrator and the channels while the members they use still exist. The move to
// STOPPED still reaches the installed callbacks, so what they capture must be alive until here.
RoRoruduApi::~RoRoruduApi() { disconnect(); }

// The steady clock does not jump with the wall clock; only differences between two of these values
// mean anything.
std::int64_t RoRoruduApi::now_ms_steady() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Does nothing when no thread was started or it is already joined. It must not run on the
// orchestration thread, which cannot join itself, so a callback heard on that thread must not call
// start or disconnect.
void RoRoruduApi::stop_thread() {
    if (!orchestrator_.joinable()) return;
    orchestrator_.request_stop();
    { std::lock_guard lock(wake_mutex_); }
    // The mutex was taken and released after the stop request, so a thread that tested its
    // condition under it is by now really waiting and cannot miss this wake-up.
    wake_cv_.notify_all();
    orchestrator_.join();
}

bool RoRoruduApi::start() {
    const CopierState s = state_.load();
    if (s != CopierState::IDLE && s != CopierState::ERROR && s != CopierState::STOPPED) return false;
    // A run that ended by itself still leaves a joinable thread behind; it is joined before its
    // place is taken.
    stop_thread();
    // Set before the new thread exists, so that IDLE is heard ahead of any state the new run
    // takes.
    set_state(CopierState::IDLE);
    orchestrator_ = std::jthread([this](std::stop_token st) { orchestrate(st); });
    return true;
}

bool RoRoruduApi::connect() { return start(); }

void RoRoruduApi::disconnect() {
    // The orchestrator goes first: while it runs, it could open channels again behind the
    // teardown.
    stop_thread();
    teardown_channels();
    if (state_.load() != CopierState::ERROR) set_state(CopierState::STOPPED);
}

void RoRoruduApi::stop() { disconnect(); }

void RoRoruduApi::set_state(CopierState state) {
    {
        std::lock_guard moving(state_move_);
        state_.store(state);
        emit(on_state_, "on_state", state);
    }
    // The status is computed now, so it may already show a later state than the one set above.
    // When maybe_mark_synced is the caller, state_move_ is still held on this thread while the
    // status callback runs.
    notify_connection_status();
}

void RoRoruduApi::notify_connection_status() { emit(on_status_, "on_status", compute_status()); }

// Brings the configured number into 1 to 3: 0 or a negative value gives 1, and 7 gives 3.
std::int32_t RoRoruduApi::channel_count() const {
    if (config_.channels >= 3) return 3;
    return config_.channels >= 2 ? 2 : 1;
}

ConnectionStatus RoRoruduApi::compute_status() const {
    ConnectionStatus s;
    s.state = state_.load();
    const int n = channel_count();
    s.order_up = order_up_.load();
    s.account_up = n == 1 ? s.order_up : account_up_.load();
    // A role without a channel of its own takes the flag of the one that serves it. With one
    // channel all three follow order_up_; with two, the positions follow account_up_. The flags
    // are read one after another, so the result is no snapshot of a single instant.
    s.positions_up = n == 1 ? s.order_up : n == 2 ? account_up_.load() : positions_up_.load();
    s.open_orders_answered = open_orders_answered_.load();
    s.account_summary_answered = account_summary_answered_.load();
    s.positions_answered = positions_answered_.load();
    s.executions_answered = executions_answered_.load();
    s.fully_synced = s.order_up && s.account_up && s.positions_up && s.open_orders_answered &&
                     s.account_summary_answered && s.positions_answered && s.executions_answered;
    return s;
}

bool RoRoruduApi::fully_synced_now() const { return compute_status().fully_synced; }

bool RoRoruduApi::maybe_mark_synced() {
    // Looked at and moved under one lock: a bring-up that failed meanwhile is not marked synced.
    std::lock_guard moving(state_move_);
    // Only READY moves on, so when several answers arrive close together just one caller marks and
    // logs the sync.
    if (state_.load() != CopierState::READY || !fully_synced_now()) return false;
    RORO_LOG(log(), spdlog::level::info, "connection fully synced (all initial requests answered)");
    // set_state takes state_move_ a second time on this thread, which is why that mutex has to be
    // recursive.
    set_state(CopierState::SYNCED);
    return true;
}

void RoRoruduApi::note_gate(const std::string& name) {
    const std::int64_t ready = ready_ms_.load();
    // A ready time of 0 means none has been noted, and the delay is then logged as 0.
    RORO_LOG(log(), spdlog::level::info, "initial request answered: {} (+{} ms after ready)", name,
             ready == 0 ? 0 : now_ms_steady() - ready);
}

std::vector<std::string> RoRoruduApi::managed_accounts() const {
    std::shared_lock lock(data_mutex_);
    return managed_accounts_;
}

std::vector<std::string> RoRoruduApi::target_accounts() const {
    if (!fa_mode_.load()) return managed_accounts();
    std::vector<std::string> out;
    // active_group returns a copy and has released the data lock by now, so the group lookup runs
    // without it.
    fa_groups_.accounts_of(active_group(), out);
    return out;
}

std::string RoRoruduApi::active_group() const {
    std::shared_lock lock(data_mutex_);
    return active_group_;
}

bool RoRoruduApi::wait_until_ready(std::int64_t ms) {
    auto ready = [this] {
        const CopierState s = state_.load();
        return s == CopierState::READY || s == CopierState::SYNCED;
    };
    if (ready()) return true;
    std::future<void> future;
    {
        std::lock_guard lock(gates_mutex_);
        // The future is moved out so that the wait holds no lock. While one thread waits, or once
        // the gate has been consumed, there is no valid future here, and another caller gets the
        // present state at once instead of waiting.
        if (!ready_gate_.future.valid()) return ready();
        future = std::move(ready_gate_.future);
    }
    // A negative time counts as 0, which makes the call a plain poll.
    if (future.wait_for(std::chrono::milliseconds(ms < 0 ? 0 : ms)) == std::future_status::ready) {
        future.get();
    } else {
        std::lock_guard lock(gates_mutex_);
        ready_gate_.future = std::move(future);  // not ready yet: keep it for a later wait
    }
    // The state decides, not the gate: the connection may have gone down again since the gate
    // opened.
    return ready();
}

void RoRoruduApi::set_reconnect_interval_ms(std::int32_t ms) {
    reconnect_interval_ms_ = ms < 1 ? 0 : ms;
    RORO_LOG(log(), spdlog::level::info, "reconnect interval set to {} ms", reconnect_interval_ms_.load());
}

void RoRoruduApi::init_gateway_logger(const std::string& name, const std::string& folder,
                                      const logging::LogOptions& options) {
    // Stored first, so the line below already goes to the new logger. A thread that fetched the
    // old one keeps it alive until it is done.
    logger_.store(logging::create_gateway_logger(name, folder, options));
    RORO_LOG(log(), spdlog::level::info, "gateway logger initialized: name='{}' folder='{}'", name, folder);
}

void RoRoruduApi::set_logger(std::shared_ptr<spdlog::logger> logger) {
    if (logger) logger_.store(std::move(logger));
}

void RoRoruduApi::set_log_level(const std::string& level) {
    log()->set_level(logging::level_from_name(level, spdlog::level::info));
    RORO_LOG(log(), spdlog::level::info, "log level set to '{}'", level);
}

void RoRoruduApi::set_on_order_status(std::function<void(const OrderStatusInfo&)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    // The swap leaves the old function in the parameter, so it is destroyed after the lock is
    // released and its captures may run code of their own. A call already running on emit's copy
    // can outlast this setter, so what the old function uses must live on for it. The setters
    // below work the same way.
    on_order_status_.swap(fn);
}
void RoRoruduApi::set_on_account_value(std::function<void(const AccountValue&)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    on_account_value_.swap(fn);
}
void RoRoruduApi::set_on_position(std::function<void(const PositionInfo&)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    on_position_.swap(fn);
}
void RoRoruduApi::set_on_execution(std::function<void(const ExecutionInfo&)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    on_execution_.swap(fn);
}
void RoRoruduApi::set_on_error(std::function<void(const ErrorInfo&)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    on_error_.swap(fn);
}
void RoRoruduApi::set_on_state(std::function<void(CopierState)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    on_state_.swap(fn);
}
void RoRoruduApi::set_on_status(std::function<void(const ConnectionStatus&)> fn) {
    std::lock_guard lock(callbacks_mutex_);
    on_status_.swap(fn);
}

// ---- channels ------------------------------------------------------------------------------------------------

std::shared_ptr<IbChannel> RoRoruduApi::channel_for(ChannelRole role) const {
    const int n = channel_count();
    int slot = 0;
    if (role == ChannelRole::ACCOUNT && n >= 2) slot = 1;
    // Requests are mapped to slots by the channel count: with one, every role uses slot 0; with
    // two, orders use 0 and the rest 1; with three, each role has its own.
    if (role == ChannelRole::POSITIONS) slot = n >= 3 ? 2 : n == 2 ? 1 : 0;
    std::lock_guard lock(channels_mutex_);
    return channels_[slot];
}

std::shared_ptr<IbChannel> RoRoruduApi::connected_channel(ChannelRole role) const {
    auto ch = channel_for(role);
    // The channel may drop right after this test, so a caller still has to cope with a send that
    // fails.
    return ch && ch->is_connected() ? ch : nullptr;
}

std::shared_ptr<IbChannel> RoRoruduApi::own_channel(ChannelRole role) const {
    std::lock_guard lock(channels_mutex_);
    // The role's numeric value is the slot, so the values must agree with channel_for: orders 0,
    // account 1, positions 2.
    return channels_[static_cast<int>(role)];
}

bool RoRoruduApi::own_channel_up(ChannelRole role) const {
    auto ch = own_channel(role);
    return ch && ch->is_connected();
}

std::shared_ptr<IbChannel> RoRoruduApi::open_channel(ChannelRole role, std::int32_t client_id) {
    // The old channel is stopped and joined before its successor is built, so two never serve one
    // role at the same time.
    drop_channel(role);
    auto ch = std::make_shared<IbChannel>(*this, role, client_id, config_.reader_wait_ms);
    std::lock_guard lock(channels_mutex_);
    channels_[static_cast<int>(role)] = ch;
    return ch;
}

void RoRoruduApi::drop_channel(ChannelRole role) {
    std::shared_ptr<IbChannel> old;
    {
        std::lock_guard lock(channels_mutex_);
        // Taken out under the lock but stopped outside it: stop waits for the reader thread, and a
        // callback there that looks up a channel needs this same mutex.
        old.swap(channels_[static_cast<int>(role)]);
    }
    if (old) old->stop();  // joined here; a copy another thread still holds dies with its last user
}

void RoRoruduApi::teardown_channels() {
    // Comes first, while the channels are still in the table.
    cancel_account_ledgers();
    drop_channel(ChannelRole::POSITIONS);
    drop_channel(ChannelRole::ACCOUNT);
    drop_channel(ChannelRole::ORDER);
    // The answered flags are left alone here; with these three down, fully_synced is false
    // whatever they say.
    order_up_ = false;
    account_up_ = false;
    positions_up_ = false;
    // Their answers would have come on the socket that is gone: they never will.
    fail_pending_contract_requests("connection lost");
}

}  // namespace rororudu
