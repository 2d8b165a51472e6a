// Bring-up, watching and reconnect of one login, all on the connection's orchestration thread.
#include <algorithm>
#include <chrono>

#include "LibIBKR/ib_copier_core/IbChannel.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"

namespace rororudu {

namespace {

constexpr std::int64_t kManagedAccountsWaitMs = 1000;
// How long wait_gate sleeps before it looks at the stop token again, and so roughly the longest
// delay of a stop there.
constexpr auto kGateSlice = std::chrono::milliseconds(50);
// Used by the first subscription and by the recovery of the account channel, so both ask for the
// same values. The $LEDGER:ALL entry adds the per-currency ledger rows.
constexpr const char* kSummaryTags =
    "NetLiquidation,MaintMarginReq,EquityWithLoanValue,TotalCashValue,AvailableFunds,$LEDGER:ALL";

// F…, f…, DF…, df… (the bring-up's test for a login without FA structure).
bool advisor_code(const std::string& a) {
    if (a.empty()) return false;
    if (a[0] == 'F' || a[0] == 'f') return true;
    // Needs two characters: "DF1" is an advisor code, "DU1" and a lone "D" are not.
    return a.size() > 1 && (a[0] == 'D' || a[0] == 'd') && (a[1] == 'F' || a[1] == 'f');
}

// The ledger subscriptions skip advisor codes, upper case only.
bool ledger_skips(const std::string& a) { return a.size() > 1 && (a[0] == 'F' || (a[0] == 'D' && a[1] == 'F')); }

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first caller to flip the flag sets the value and later ones return without effect, so an
// answer and a failure may both try to open the same gate. A promise that cannot take the value is
// ignored rather than ending the thread.
template <class T>
void fulfil_once(std::atomic<bool>& once, std::promise<T>& promise, T value) {
    if (once.exchange(true)) return;
    try {
        promise.set_value(std::move(value));
    } catch (const std::future_error&) {
    }
}

}  // namespace

// The first failure waits the plain interval and each further one doubles it: with 5000 ms,
// failures 1, 2 and 3 give 5000, 10000 and 20000, up to kReconnectMaxMs. An interval already at or
// above that limit is returned unchanged, and one of 0 or less gives 0. The 64-bit variable keeps
// the last doubling from overflowing.
std::int32_t RoRoruduApi::backoff_ms(std::int32_t interval_ms, std::int32_t failures) {
    if (interval_ms <= 0) return 0;
    if (interval_ms >= kReconnectMaxMs || failures < 2) return interval_ms;
    std::int64_t wait = interval_ms;
    for (int i = 1; i < failures && wait < kReconnectMaxMs; ++i) wait *= 2;
    return static_cast<std::int32_t>(std::min<std::int64_t>(wait, kReconnectMaxMs));
}

// Each round resets the gates, brings the login up, settles the buffered orders and then stays in
// monitor_connection until the order channel is lost. A failed bring-up and a lost connection both
// end in the same teardown and wait. The stop token is checked after each blocking step, and
// leaving the loop still tears the channels down.
void RoRoruduApi::orchestrate(std::stop_token stop) {
    failures_ = 0;
    while (!stop.stop_requested()) {
        reset_gates();
        const bool up = bring_up_once(stop);
        if (stop.stop_requested()) break;
        if (up) {
            // Also after the first bring-up: actions buffered while the connection was stopped or still coming
            // up wait there, and everything sent later would queue behind them for good. Not for another login,
            // though (TWS restarted under another user): its default account would take orders meant for the
            // account they were sized for, before the login's account is checked.
            if (const std::string changed = login_change(); !changed.empty()) {
                const std::size_t dropped = buffer_.drop_all("the login changed: " + changed);
                RORO_LOG(log(), spdlog::level::err,
                         "the login behind {}:{} changed ({}) - {} buffered order action(s) NOT sent", config_.host,
                         config_.port, changed, dropped);
            } else {
                replay_after_reconnect();
            }
            monitor_connection(stop);
            if (stop.stop_requested()) break;
            // A connection that had come up ends the run of failures, so the wait below is the
            // plain interval again.
            failures_ = 0;
            RORO_LOG(log(), spdlog::level::warn, "order channel lost — reconnecting in {} ms",
                     reconnect_interval_ms_.load());
        } else {
            const int n = ++failures_;
            const int wait = backoff_ms(reconnect_interval_ms_, n);
            if (n == 1)
                RORO_LOG(log(), spdlog::level::warn,
                         "bring-up did not complete — retrying in {} ms (further failures logged at info, wait grows "
                         "to {} ms)",
                         wait, kReconnectMaxMs);
            else
                RORO_LOG(log(), spdlog::level::info, "bring-up did not complete ({} in a row) — retrying in {} ms", n,
                         wait);
        }
        teardown_channels();
        set_state(CopierState::RECONNECT_WAIT);
        if (!interruptible_wait_ms(backoff_ms(reconnect_interval_ms_, failures_), stop)) break;
    }
    teardown_channels();
}

// A promise can be fulfilled only once, so each round needs new ones together with a cleared flag.
// This has to run before the order channel opens, or an early answer would go to the gate of the
// previous round.
void RoRoruduApi::reset_gates() {
    {
        std::lock_guard lock(gates_mutex_);
        next_valid_id_gate_.promise = std::promise<int>();
        next_valid_id_gate_.future = next_valid_id_gate_.promise.get_future();
        next_valid_id_gate_.once = false;
        fa_gate_.promise = std::promise<std::string>();
        fa_gate_.future = fa_gate_.promise.get_future();
        fa_gate_.once = false;
        accounts_gate_.promise = std::promise<std::string>();
        accounts_gate_.future = accounts_gate_.promise.get_future();
        accounts_gate_.once = false;
    }
    fa_mode_ = config_.use_fa;
    wake_flag_ = false;
    {
        std::unique_lock lock(data_mutex_);
        account_values_.clear();
        fx_rates_.clear();
        positions_.clear();
        // Emptied so that decide_fa judges only by what the new connection reports.
        // last_login_accounts_ is left alone because login_change compares against it across
        // reconnects.
        managed_accounts_.clear();
        last_reported_.clear();
    }
    order_up_ = false;
    account_up_ = false;
    positions_up_ = false;
    open_orders_answered_ = false;
    account_summary_answered_ = false;
    positions_answered_ = false;
    executions_answered_ = false;
}

// Logs the first failure of a run as an error and repeats as info; orchestrate raises failures_
// only afterwards, so 0 means the first. Opening both gates with 0 and an empty string releases
// anyone still waiting on them. The result is false so that callers can return this call directly.
bool RoRoruduApi::fail_bring_up(const std::string& text) {
    if (failures_.load() == 0) RORO_LOG(log(), spdlog::level::err, "bring-up failed: {}", text);
    else RORO_LOG(log(), spdlog::level::info, "bring-up failed again: {}", text);
    std::lock_guard lock(gates_mutex_);
    fulfil_once(next_valid_id_gate_.once, next_valid_id_gate_.promise, 0);
    fulfil_once(fa_gate_.once, fa_gate_.promise, std::string());
    return false;
}

// Gives the value, or nullopt on a stop or a time-out. The time is checked after each slice, so
// even a timeout of 0 waits up to one slice, and a longer one can run over by about as much. A
// ready future is used up by get(), so each gate is waited for once per round.
template <class T>
std::optional<T> RoRoruduApi::wait_gate(std::future<T>& future, std::int64_t timeout_ms, std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (stop.stop_requested()) return std::nullopt;
        if (future.valid() && future.wait_for(kGateSlice) == std::future_status::ready) return future.get();
        if (!future.valid()) std::this_thread::sleep_for(kGateSlice);
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms)) return std::nullopt;
    }
}

// True means the full time passed, false that a stop was requested, on which callers leave their
// loop. Negative times count as 0.
bool RoRoruduApi::interruptible_wait_ms(std::int64_t ms, std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    std::unique_lock lock(wake_mutex_);
    // A notification without a stop request does not end the sleep early.
    wake_cv_.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

// The order of the steps matters: order ids must be known before orders can go out, and the FA
// group must be settled before the subscriptions that name it. READY is set only after these have
// been sent. On any false return orchestrate closes whatever channels were opened.
bool RoRoruduApi::bring_up_once(std::stop_token stop) {
    const auto& c = config_;
    RORO_LOG(log(), spdlog::level::info, "bring-up: connecting {}:{} clientId={} ({} channel(s))", c.host, c.port,
             c.client_id, c.channels);
    set_state(CopierState::CONNECTING);
    auto order = open_channel(ChannelRole::ORDER, c.client_id);
    if (!order->connect_and_start(c.host, c.port))
        return fail_bring_up(
            fmt::format("order channel eConnect failed to {}:{} clientId={} - nothing listening on "
                        "that port, or that client id is already in use",
                        c.host, c.port, c.client_id));
    order_up_ = true;
    ++order_channel_gen_;
    set_state(CopierState::AWAIT_NEXT_VALID_ID);

    std::future<int> id_future;
    {
        // The future is moved out so that the wait runs without gates_mutex_, which fail_bring_up
        // also takes to open the gates.
        std::lock_guard lock(gates_mutex_);
        id_future = std::move(next_valid_id_gate_.future);
    }
    const auto id = wait_gate(id_future, c.next_valid_id_timeout_ms, stop);
    if (!id) return fail_bring_up("timeout waiting for nextValidId");
    // nextValidId is the first free id, so the one before it counts as the highest in use: 501
    // notes 500.
    note_known_order_id(*id - 1);
    order_ids_known_ = true;
    RORO_LOG(log(), spdlog::level::info, "nextValidId received ({}); global next order id = {}", *id,
             next_order_id_.load());

    request_order_snapshot();
    if (c.observer) {
        if (c.client_id == 0) order->client().reqAutoOpenOrders(true);
        else
            RORO_LOG(log(), spdlog::level::warn,
                     "observer on clientId {}: reqAutoOpenOrders is documented for clientId 0 only and was NOT sent. "
                     "This connection sees the snapshot; whether it is pushed later orders depends on this being the "
                     "Master Client ID - verify before relying on it",
                     c.client_id);
    }
    if (c.use_fa) {
        if (!decide_fa(stop)) return false;
    } else {
        fa_mode_ = false;
    }

    const std::string group = group_for_requests();
    {
        // Has to be set before send_subscriptions, because summary_group and account_for_positions
        // both read active_group_.
        std::unique_lock lock(data_mutex_);
        active_group_ = group;
    }
    if (!group.empty()) RORO_LOG(log(), spdlog::level::info, "active FA allocation group = '{}'", group);
    else
        RORO_LOG(log(), spdlog::level::info, "non-FA connection — account summary group '{}', positions account '{}'",
                 summary_group(), account_for_positions());

    set_state(CopierState::OPENING_CHANNELS);
    if (channel_count() >= 2) {
        if (!open_channel(ChannelRole::ACCOUNT, c.client_id + 1)->connect_and_start(c.host, c.port))
            return fail_bring_up("account channel eConnect failed");
        account_up_ = true;
    }
    if (channel_count() >= 3) {
        if (!open_channel(ChannelRole::POSITIONS, c.client_id + 2)->connect_and_start(c.host, c.port))
            return fail_bring_up("positions channel eConnect failed");
        positions_up_ = true;
    }
    if (stop.stop_requested()) return fail_bring_up("stop requested during bring-up");

    send_subscriptions();
    ready_ms_ = now_ms_steady();
    set_state(CopierState::READY);
    {
        std::lock_guard lock(gates_mutex_);
        // reset_gates does not renew this gate, so it opens at the first READY; the flag keeps a
        // reconnect from setting the promise a second time, which would throw.
        if (!ready_gate_.once.exchange(true)) ready_gate_.promise.set_value();
    }
    RORO_LOG(log(), spdlog::level::info, "copier READY");
    maybe_mark_synced();
    return true;
}

// Step 10 of the bring-up: is this an FA login, and which groups does it have? False when it failed.
bool RoRoruduApi::decide_fa(std::stop_token stop) {
    const auto& c = config_;
    std::future<std::string> accounts_future;
    bool accounts_known = false;
    {
        // When the account list is already in, the wait below is skipped; the flag and the future
        // are taken under one lock so that they belong together.
        std::lock_guard lock(gates_mutex_);
        accounts_known = accounts_gate_.once.load();
        accounts_future = std::move(accounts_gate_.future);
    }
    if (!accounts_known) wait_gate(accounts_future, kManagedAccountsWaitMs, stop);  // a time-out is no failure
    if (managed_accounts_prove_non_fa()) {
        fa_mode_ = false;
        RORO_LOG(log(), spdlog::level::info, "single managed account — no FA structure, skipping requestFA");
        return true;
    }
    set_state(CopierState::REQUESTING_FA);
    if (auto order = own_channel(ChannelRole::ORDER)) order->client().requestFA(tws::GROUPS);
    last_fa_request_ns_ = steady_ns();
    set_state(CopierState::AWAIT_FA_GROUPS);
    std::future<std::string> fa_future;
    {
        std::lock_guard lock(gates_mutex_);
        fa_future = std::move(fa_gate_.future);
    }
    if (!wait_gate(fa_future, c.fa_timeout_ms, stop)) return fail_bring_up("timeout waiting for receiveFA(GROUPS)");
    // Read again because the mode can be switched off during the wait. That is no failure: the
    // bring-up goes on, and group_for_requests then returns an empty group.
    if (fa_mode_.load())
        RORO_LOG(log(), spdlog::level::info, "receiveFA(GROUPS) processed; {} group(s) parsed",
                 fa_groups_.group_names().size());
    else RORO_LOG(log(), spdlog::level::info, "TWS reports a non-FA account — continuing without FA groups");
    return true;
}

// Proof needs exactly one account that is not an advisor code: {"U1"} is enough, while {"F1"},
// {"U1", "U2"} and an empty list are not, and decide_fa then asks TWS for the groups.
bool RoRoruduApi::managed_accounts_prove_non_fa() const {
    std::shared_lock lock(data_mutex_);
    return managed_accounts_.size() == 1 && !managed_accounts_.front().empty() &&
           !advisor_code(managed_accounts_.front());
}

// Empty stands for a login without FA. With FA but no group that can be resolved, the configured
// summary group takes its place.
std::string RoRoruduApi::group_for_requests() const {
    if (!fa_mode_.load()) return {};
    if (auto g = fa_groups_.resolve_group(config_.fa_group)) return *g;
    return config_.summary_group;
}

std::string RoRoruduApi::summary_group() const {
    std::shared_lock lock(data_mutex_);
    return active_group_.empty() ? config_.summary_group : active_group_;
}

// The active group comes first, then the first managed account, then an empty string. Without a
// group only that one account is subscribed; accounts_outside_positions names the others. It locks
// data_mutex_, so callers must not hold it.
std::string RoRoruduApi::account_for_positions() const {
    std::shared_lock lock(data_mutex_);
    if (!active_group_.empty()) return active_group_;
    return managed_accounts_.empty() ? std::string() : managed_accounts_.front();
}

// Covered are the members of the active group or, without a group, the first managed account. With
// F1, U1, U2 and U3 managed and a group of U1 and U2, the result is U3: F1 is left out as an
// advisor code, which holds no positions to ask for here.
std::vector<std::string> RoRoruduApi::accounts_outside_positions() const {
    std::vector<std::string> managed;
    std::string group;
    {
        std::shared_lock lock(data_mutex_);
        managed = managed_accounts_;
        group = active_group_;
    }
    std::vector<std::string> covered;
    if (!group.empty()) fa_groups_.accounts_of(group, covered);
    else if (!managed.empty()) covered.push_back(managed.front());
    std::vector<std::string> out;
    for (const auto& a : managed)
        if (!a.empty() && !advisor_code(a) && std::find(covered.begin(), covered.end(), a) == covered.end())
            out.push_back(a);
    return out;
}

void RoRoruduApi::request_order_snapshot() {
    auto order = connected_channel(ChannelRole::ORDER);
    if (!order) return;
    // Armed before the requests go out, so that no answer can arrive ahead of it.
    arm_snapshot();
    if (config_.observer) order->client().reqAllOpenOrders();
    else order->client().reqOpenOrders();
    tws::ExecutionFilter filter;
    filter.clientId = config_.observer ? 0 : config_.client_id;
    order->client().reqExecutions(kExecutionsReq, filter);
}

void RoRoruduApi::send_subscriptions() {
    if (auto ch = channel_for(ChannelRole::ACCOUNT))
        ch->client().reqAccountSummary(kAccountSummaryReq, summary_group(), kSummaryTags);
    if (auto ch = channel_for(ChannelRole::POSITIONS))
        ch->client().reqPositionsMulti(positions_req_.load(), account_for_positions(), "");
    subscribe_account_ledgers();
}

// True only when the end of the new answer arrived in time. The one deadline covers both the wait
// for another renewal and the wait for the answer. The two ids alternate, 9002 to 9004 and back,
// so renewals must not overlap: a second switch would make the first one's rows look outdated.
bool RoRoruduApi::renew_positions(int timeout_ms) {
    auto ch = channel_for(ChannelRole::POSITIONS);
    if (!ch) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    std::unique_lock one_at_a_time(renew_mutex_, std::defer_lock);
    if (!one_at_a_time.try_lock_until(deadline)) return false;
    // The subscription is made again under the other id, so TWS sends every position anew and ends the answer,
    // and what the old one still sends is dropped. Only an end counted after the switch is this answer's.
    int old_req = 0, new_req = 0;
    std::uint64_t before = 0;
    {
        std::unique_lock data(data_mutex_);
        old_req = positions_req_.load();
        new_req = old_req == kPositionsReq ? kPositionsAgainReq : kPositionsReq;
        positions_renewing_ = true;
        positions_renewed_.clear();
        positions_req_ = new_req;
        // Taken inside data_mutex_, so the id switch and the count form one step. Code that needs
        // both locks has to take them in this order.
        std::lock_guard ends(positions_end_mutex_);
        before = positions_ends_;
    }
    ch->client().cancelPositionsMulti(old_req);
    if (!ch->client().reqPositionsMulti(new_req, account_for_positions(), "")) return false;
    std::unique_lock lock(positions_end_mutex_);
    // Comparing counts, not waiting for a signal, also catches an end that arrived before this
    // wait began.
    return positions_end_cv_.wait_until(lock, deadline, [&] { return positions_ends_ > before; });
}

// Ids are given only to accounts that are subscribed, so they have no gaps: with F1, U1 and U2
// managed, U1 gets 9100 and U2 gets 9101. The new list replaces ledger_ids_, from which
// cancel_account_ledgers works.
void RoRoruduApi::subscribe_account_ledgers() {
    auto ch = channel_for(ChannelRole::ACCOUNT);
    if (!ch) return;
    std::vector<int> sent;
    int req = kFirstLedgerReq;
    for (const auto& account : managed_accounts()) {
        if (account.empty() || ledger_skips(account)) continue;
        ch->client().reqAccountUpdatesMulti(req, account, "", true);
        RORO_LOG(log(), spdlog::level::info, "reqAccountUpdatesMulti req={} account='{}' (ledger per account)", req,
                 account);
        sent.push_back(req++);
    }
    std::lock_guard lock(ledger_mutex_);
    ledger_ids_ = std::move(sent);
}

void RoRoruduApi::cancel_account_ledgers() {
    std::vector<int> ids;
    {
        std::lock_guard lock(ledger_mutex_);
        // The swap empties the list, so a second call cancels nothing, and the cancels are sent
        // without the lock.
        ids.swap(ledger_ids_);
    }
    if (auto ch = channel_for(ChannelRole::ACCOUNT))
        for (int id : ids) ch->client().cancelAccountUpdatesMulti(id);
}

// Returns only on a stop or when the order channel is lost, which makes orchestrate reconnect
// everything. Lost account or positions channels are repaired here while the order channel stays
// open.
void RoRoruduApi::monitor_connection(std::stop_token stop) {
    // Set back by one interval so that the first loss is repaired at once, without waiting.
    std::int64_t recovery_clock = now_ms_steady() - reconnect_interval_ms_.load();
    const int n = channel_count();
    auto data_channel_down = [&] {
        return !own_channel_up(ChannelRole::ACCOUNT) || (n >= 3 && !own_channel_up(ChannelRole::POSITIONS));
    };
    for (;;) {
        if (stop.stop_requested()) return;
        {
            std::unique_lock lock(wake_mutex_);
            // Woken by the channel-closed hook (a close by TWS or by the liveness probe) or a stop; the slices only
            // re-check the order channel in case a notice was missed.
            while (!stop.stop_requested() && own_channel_up(ChannelRole::ORDER) && !wake_flag_.load())
                wake_cv_.wait_for(lock, stop, std::chrono::seconds(1), [&] { return wake_flag_.load(); });
        }
        if (stop.stop_requested()) return;
        if (!own_channel_up(ChannelRole::ORDER)) {
            RORO_LOG(log(), spdlog::level::warn, "order channel down — full reconnect");
            return;
        }
        // Cleared before the data channels are checked: a channel that closes during the check
        // sets the flag again and starts another round.
        wake_flag_ = false;
        if (n == 1) continue;
        while (!stop.stop_requested() && own_channel_up(ChannelRole::ORDER) && data_channel_down()) {
            const std::int64_t now = now_ms_steady();
            const std::int64_t interval = reconnect_interval_ms_.load();
            if (now - recovery_clock >= interval) {
                // Set before the attempt, so attempts are spaced from start to start. With an
                // interval of 5000 ms and 1200 ms gone, the branch below waits the remaining 3800.
                recovery_clock = now;
                recover_lost_data_channels();
            } else if (!interruptible_wait_ms(interval - (now - recovery_clock), stop)) {
                return;
            }
        }
    }
}

// A channel that fails to connect is left down; monitor_connection still sees it as down and calls
// again after the interval. Subscriptions end with their connection, so each new channel has to
// send its own again.
void RoRoruduApi::recover_lost_data_channels() {
    const int n = channel_count();
    if (n < 2) return;
    const auto& c = config_;
    if (!own_channel_up(ChannelRole::ACCOUNT)) {
        RORO_LOG(log(), spdlog::level::warn, "account channel down — reconnecting + re-subscribing (no replay)");
        auto ch = open_channel(ChannelRole::ACCOUNT, c.client_id + 1);
        if (ch->connect_and_start(c.host, c.port)) {
            ch->client().reqAccountSummary(kAccountSummaryReq, summary_group(), kSummaryTags);
            // With two channels the account channel also carries the positions. The current id is
            // read because renew_positions may have switched it, and hook_position_multi drops
            // rows under the other one.
            if (n == 2) ch->client().reqPositionsMulti(positions_req_.load(), account_for_positions(), "");
            account_up_ = true;
            RORO_LOG(log(), spdlog::level::info, "account channel recovered");
        }
    }
    if (n == 2) return;
    if (!own_channel_up(ChannelRole::POSITIONS)) {
        RORO_LOG(log(), spdlog::level::warn, "positions channel down — reconnecting + re-subscribing (no replay)");
        auto ch = open_channel(ChannelRole::POSITIONS, c.client_id + 2);
        if (ch->connect_and_start(c.host, c.port)) {
            ch->client().reqPositionsMulti(positions_req_.load(), account_for_positions(), "");
            positions_up_ = true;
            RORO_LOG(log(), spdlog::level::info, "positions channel recovered");
        }
    }
}

// Returns a description when the accounts differ from those of the last bring-up, otherwise an
// empty string. Both lists are sorted, so "U2, U1" after "U1, U2" is no change, while U3 after U1
// gives "accounts U1 before, U3 now". The first call only records. Each call replaces the record,
// so a second one in the same round would report nothing.
std::string RoRoruduApi::login_change() {
    std::vector<std::string> now = managed_accounts();
    // An empty list proves nothing, so the earlier record is kept for the next bring-up to compare
    // with.
    if (now.empty()) return {};
    std::sort(now.begin(), now.end());
    std::string changed;
    const auto joined = [](const std::vector<std::string>& list) {
        std::string out;
        for (const auto& a : list) out += (out.empty() ? "" : ",") + a;
        return out;
    };
    if (!last_login_accounts_.empty() && now != last_login_accounts_)
        changed = "accounts " + joined(last_login_accounts_) + " before, " + joined(now) + " now";
    last_login_accounts_ = std::move(now);
    return changed;
}

void RoRoruduApi::replay_after_reconnect() {
    {
        // Under the send lock: a sender that found the channel down has either buffered its action by now (and
        // the replay takes it) or comes later and finds the new channel.
        std::lock_guard lock(send_mutex_);
        if (buffer_.size() == 0) return;
    }
    // send_mutex_ is already released here, so this method does not hold up senders for the length
    // of the replay.
    RORO_LOG(log(), spdlog::level::info, "reconnected — replaying buffered order actions");
    buffer_.replay_all([this](long long uid) { return uid_at_broker(uid); });
}

}  // namespace rororudu
