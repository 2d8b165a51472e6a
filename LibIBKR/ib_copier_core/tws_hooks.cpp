// The connection's side of the TWS callbacks: start-up gates, managed accounts, FA groups, lost channels, errors,
// the four initial answers and the event queue. Everything but the drain runs on a channel's reader thread.
#include <chrono>

#include "LibIBKR/ib_copier_core/IbChannel.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"

namespace rororudu {

namespace {

constexpr std::int64_t kResyncGapMs = 5000;
// 30 minutes are 1,800,000,000,000 ns, beyond 32 bits; the LL makes the whole product 64-bit.
constexpr std::int64_t kFaRefreshNs = 30LL * 60 * 1000 * 1000 * 1000;

// Blanks inside the text stay. Text of blanks alone returns early, so the second search always
// finds a character.
std::string trimmed(const std::string& s) {
    constexpr const char* blanks = " \t\n\r";
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void RoRoruduApi::hook_next_valid_id(ChannelRole role, int, int id) {
    if (role != ChannelRole::ORDER) return;
    std::lock_guard lock(gates_mutex_);
    // A promise can be set only once and throws on a second try, so the flag lets the first id
    // through and drops later ones.
    if (next_valid_id_gate_.once.exchange(true)) return;
    next_valid_id_gate_.promise.set_value(id);
}

// Splits the list at commas, trims each piece and drops empty ones: "DU1, DU2," gives DU1 and DU2.
// Each call replaces the stored list, but only the first opens the gate.
void RoRoruduApi::hook_managed_accounts(ChannelRole role, const std::string& list) {
    if (role != ChannelRole::ORDER) return;
    std::vector<std::string> accounts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        std::string piece = trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) accounts.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    {
        // Stored before the gate opens, so whoever waits on the gate finds the accounts in place.
        std::unique_lock lock(data_mutex_);
        managed_accounts_ = std::move(accounts);
    }
    std::lock_guard lock(gates_mutex_);
    if (accounts_gate_.once.exchange(true)) return;
    try {
        accounts_gate_.promise.set_value(list);
    } catch (const std::future_error&) {
    }
}

void RoRoruduApi::hook_receive_fa(ChannelRole, int kind, const std::string& xml) {
    if (kind != tws::GROUPS) return;
    // Parsed on every answer and before the gate opens: a periodic refresh updates the groups too,
    // and the first waiter finds them ready.
    fa_groups_.parse(xml);
    bool first = false;
    {
        std::lock_guard lock(gates_mutex_);
        // Claiming the gate here keeps a 321 rejection in hook_error from setting the same promise
        // while the summary is being logged.
        first = !fa_gate_.once.exchange(true);
    }
    std::string summary;
    const auto names = fa_groups_.group_names();
    for (const auto& name : names) {
        std::vector<std::string> accounts;
        fa_groups_.accounts_of(name, accounts);
        if (!summary.empty()) summary += " | ";
        summary += name + ": ";
        for (std::size_t i = 0; i < accounts.size(); ++i) summary += (i ? "," : "") + accounts[i];
    }
    RORO_LOG(log(), spdlog::level::info, "receiveFA(GROUPS) {} - {} group(s): {}",
             first ? "initial (answer to requestFA)" : "AGAIN (after the initial one)", names.size(),
             summary.empty() ? "-" : summary);
    if (!first) return;
    std::lock_guard lock(gates_mutex_);
    fa_gate_.promise.set_value(xml);
}

void RoRoruduApi::hook_connection_closed(ChannelRole role, int client_id) {
    RORO_LOG(log(), spdlog::level::warn, "connection closed on {} channel (clientId {})", role_name(role), client_id);
    switch (role) {
        case ChannelRole::ORDER: order_up_ = false; break;
        case ChannelRole::ACCOUNT: account_up_ = false; break;
        case ChannelRole::POSITIONS: positions_up_ = false; break;
    }
    notify_connection_status();
    {
        // The flag is set under the mutex so that a waiter testing it under the same mutex cannot
        // miss the wake-up between its test and its sleep.
        std::lock_guard lock(wake_mutex_);
        wake_flag_ = true;
    }
    wake_cv_.notify_all();
}

// Limits repeated snapshot requests; 0 means none has been made. After one at 10000 ms, a call at
// 14999 is refused and one at 15000 goes through. Returns whether a request was made.
bool RoRoruduApi::resync_orders(const std::string& reason) {
    const std::int64_t now = now_ms_steady();
    std::int64_t last = last_resync_ms_.load();
    if (last != 0 && now - last < kResyncGapMs) return false;
    // If two threads pass the time check together, only one swaps in its time and sends the
    // request.
    if (!last_resync_ms_.compare_exchange_strong(last, now)) return false;
    RORO_LOG(log(), spdlog::level::warn, "{} - open orders and executions requested again", reason);
    request_order_snapshot();
    return true;
}

void RoRoruduApi::hook_error(const ErrorInfo& e) {
    const CopierState s = state_.load();
    // Code 321 counts as an FA rejection only while the start-up is at the FA step; in other
    // states it is handled as an ordinary error.
    if (e.code == 321 && (s == CopierState::REQUESTING_FA || s == CopierState::AWAIT_FA_GROUPS)) {
        RORO_LOG(log(), spdlog::level::warn, "requestFA rejected (321: {}) — treating this connection as non-FA",
                 e.message);
        // Cleared before the gate opens with an empty text, so the waiting start-up already sees a
        // non-FA connection.
        fa_mode_ = false;
        std::lock_guard lock(gates_mutex_);
        if (!fa_gate_.once.exchange(true)) {
            try {
                fa_gate_.promise.set_value(std::string());
            } catch (const std::future_error&) {
            }
        }
    }
    // 1101 and 1102 report that the link to IBKR is back, so order changes may have been missed
    // meanwhile. 103 (duplicate order id) and 10147 (order to cancel not found) lead to a resync
    // only for an order held as confirmed.
    if (e.code == 1101 || e.code == 1102) resync_orders("TWS reconnected to IBKR");
    else if ((e.code == 103 || e.code == 10147) && e.id > 0 && order_confirmed(e.id))
        resync_orders("TWS does not hold an order we hold as working");
    // Ahead of the error, so that the owner knows the copy that holds the order id when the error reaches it.
    settle_refused_placement(e);
    // A refused contract request ends after its error is told: until then the id is one of a request
    // (is_request_id), which the owner asks to tell it from an order's id.
    emit(on_error_, "on_error", e);
    if (e.id > 0) {
        bool pending = false;
        {
            // Only the lookup runs under contract_mutex_; the completion is called after it is
            // released.
            std::lock_guard lock(contract_mutex_);
            pending = contract_reqs_.count(e.id) > 0;
        }
        if (pending) complete_contract_request(e.id, false, e.message);
    }
}

void RoRoruduApi::initial_answer(std::atomic<bool>& flag, const char* name) {
    // Raised before the synced check, so that whichever initial answer comes last can complete the
    // start-up. If the check returns false, the status is still reported.
    flag = true;
    note_gate(name);
    if (!maybe_mark_synced()) notify_connection_status();
}

void RoRoruduApi::hook_open_order_end() {
    initial_answer(open_orders_answered_, "openOrderEnd");
    snapshot_end(true, false);
}

void RoRoruduApi::hook_exec_details_end(int) {
    initial_answer(executions_answered_, "execDetailsEnd");
    snapshot_end(false, true);
}
void RoRoruduApi::hook_account_summary_end(int) { initial_answer(account_summary_answered_, "accountSummaryEnd"); }
void RoRoruduApi::hook_position_multi_end(int req_id) {
    // A renewal's answer is whole: a position it left out is no longer held (TWS need not send a flat one).
    std::vector<PositionInfo> gone;
    {
        std::unique_lock lock(data_mutex_);
        // The end of another subscription changes nothing, not even the initial-answer flag.
        if (req_id != positions_req_.load()) return;
        // Counted under the data lock, where a renewal switches the id and reads the count: the end of a
        // cancelled subscription never passes for the renewal's.
        {
            std::lock_guard ends(positions_end_mutex_);
            ++positions_ends_;
        }
        if (positions_renewing_) {
            for (auto& [key, p] : positions_)
                if (p.position != 0 && !positions_renewed_.count(key)) {
                    p.position = 0;
                    p.avg_cost = 0;
                    gone.push_back(p);
                }
            positions_renewing_ = false;
            positions_renewed_.clear();
        }
    }
    // Reported from copies after the data lock is released, so a callback may read positions;
    // waiters are woken only after these reports.
    for (const auto& p : gone) {
        RORO_LOG(log(), spdlog::level::info, "position {} of '{}' left out of the renewed positions - held as 0",
                 p.con_id, p.account);
        emit(on_position_, "on_position", p);
    }
    initial_answer(positions_answered_, "positionMultiEnd");
    positions_end_cv_.notify_all();
}

void RoRoruduApi::enqueue_event(std::function<void()> fn) {
    std::lock_guard lock(events_mutex_);
    events_.push_back(std::move(fn));
}

void RoRoruduApi::drain_events() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(events_mutex_);
        // Swapping the queue out lets events run without events_mutex_, so one may enqueue another
        // without deadlock; that one waits for the next drain.
        batch.swap(events_);
    }
    for (auto& fn : batch) {
        if (!fn) continue;
        // One failing completion must not cost the others behind it their callbacks.
        try {
            fn();
        } catch (const std::exception& e) {
            RORO_LOG(log(), spdlog::level::err, "queued event threw: {} - going on with the next", e.what());
        } catch (...) {
            RORO_LOG(log(), spdlog::level::err, "queued event threw - going on with the next");
        }
    }
    maybe_refresh_fa_groups();
}

void RoRoruduApi::maybe_refresh_fa_groups() {
    if (!fa_mode_.load()) return;
    auto order = connected_channel(ChannelRole::ORDER);
    // Without an order channel the time stays untouched, so an overdue refresh goes out on the
    // first drain after the channel returns.
    if (!order) return;
    const std::int64_t now = steady_ns();
    const std::int64_t last = last_fa_request_ns_.load();
    // The first pass only starts the clock, so the first refresh comes at least 30 minutes later.
    if (last == 0) {
        last_fa_request_ns_ = now;
        return;
    }
    if (now - last < kFaRefreshNs) return;
    last_fa_request_ns_ = now;
    RORO_LOG(log(), spdlog::level::info,
             "requestFA(GROUPS) - periodic refresh (every 30 min; TWS does not report an edited group by itself)");
    order->client().requestFA(tws::GROUPS);
}

}  // namespace rororudu
