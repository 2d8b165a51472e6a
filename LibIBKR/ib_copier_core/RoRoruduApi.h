#pragma once
// One connection of the copier to one TWS or IB Gateway login over one to three TWS API sockets (channels). An
// orchestration thread brings the login up, watches it and reconnects it; each channel's reader thread runs the TWS
// callbacks, which reach the hook_ operations below. The connection keeps the books TWS reports and hands every
// record to the callbacks its owner installed, on the thread that produced it and with no lock of the connection
// held, but one: a state is taken and told under the state's own lock, so that on_state hears the states in the
// order they were taken (its callback must not wait for another thread that moves the state). Nothing here throws
// for a TWS failure: the orchestration logs it and retries until the owner disconnects.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "LibIBKR/client/contract.h"
#include "LibIBKR/client/order.h"
#include "LibIBKR/ib_copier_core/FaGroups.h"
#include "LibIBKR/ib_copier_core/ICopierStore.h"
#include "LibIBKR/ib_copier_core/Log.h"
#include "LibIBKR/ib_copier_core/OrderBuffer.h"
#include "LibIBKR/ib_copier_core/OrderRef.h"
#include "LibIBKR/ib_copier_core/PlaceError.h"
#include "LibIBKR/ib_copier_core/UidAllocator.h"
#include "LibIBKR/ib_copier_core/connection_types.h"
#include "LibIBKR/ib_copier_core/records.h"

namespace rororudu {

class IbChannel;

// Upper bound of the reconnect back-off.
inline constexpr std::int32_t kReconnectMaxMs = 30000;

// The total of one tag over a login's account values (in key order): the summary row of `summary_group` (or
// "All") alone when TWS reported one, else one value per account, the first in key order, so that a second
// currency label of one account is not counted twice.
double tag_total(const std::vector<AccountValue>& values, const std::string& tag, const std::string& summary_group);
// tag_total of "NetLiquidation".
double net_liquidation_total(const std::vector<AccountValue>& values, const std::string& summary_group);

class RoRoruduApi {
public:
    using ContractCallback = std::function<void(int request_id, const std::vector<ContractDetail>& details, bool ok,
                                                const std::string& error)>;
    // The answer of a request a caller waits for (contract_details_now), handed over here instead of queued.
    struct ContractWait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool ok = false;
        std::vector<ContractDetail> details;
    };
    struct ContractReq {
        ContractCallback callback;
        std::vector<ContractDetail> details;
        std::shared_ptr<ContractWait> wait;  // set for contract_details_now
    };

    explicit RoRoruduApi(RoRoruduConfig config);
    ~RoRoruduApi();
    RoRoruduApi(const RoRoruduApi&) = delete;
    RoRoruduApi& operator=(const RoRoruduApi&) = delete;

    // ---- lifecycle -------------------------------------------------------------------------------------------
    // Start the orchestration thread; only from IDLE, ERROR or STOPPED (false, and nothing done, otherwise).
    bool start();
    bool connect();
    // Stop the thread and the channels; ends in STOPPED unless the state is ERROR.
    void disconnect();
    void stop();
    CopierState state() const { return state_.load(); }
    const RoRoruduConfig& config() const { return config_; }
    ConnectionStatus compute_status() const;
    ConnectionStatus connection_status() const { return compute_status(); }
    bool fully_synced_now() const;
    // READY becomes SYNCED once every channel is up and the four initial answers are in.
    bool maybe_mark_synced();
    void note_gate(const std::string& name);
    std::vector<std::string> managed_accounts() const;
    // In FA mode the accounts of the active group, else the managed accounts.
    std::vector<std::string> target_accounts() const;
    std::string active_group() const;
    bool fa_mode() const { return fa_mode_.load(); }
    const FaGroups& fa_groups() const { return fa_groups_; }
    bool wait_until_ready(std::int64_t ms);
    void set_reconnect_interval_ms(std::int32_t ms);
    static std::int64_t now_ms_steady();

    // ---- callbacks (each replaced under the callbacks mutex; none is called with a lock held) ---------------
    void set_on_order_status(std::function<void(const OrderStatusInfo&)> fn);
    void set_on_account_value(std::function<void(const AccountValue&)> fn);
    void set_on_position(std::function<void(const PositionInfo&)> fn);
    void set_on_execution(std::function<void(const ExecutionInfo&)> fn);
    void set_on_error(std::function<void(const ErrorInfo&)> fn);
    void set_on_state(std::function<void(CopierState)> fn);
    void set_on_status(std::function<void(const ConnectionStatus&)> fn);

    // ---- logging ---------------------------------------------------------------------------------------------
    void init_gateway_logger(const std::string& name, const std::string& folder, const logging::LogOptions& options);
    // Writes this connection's log to `logger` from now on (a null one changes nothing).
    void set_logger(std::shared_ptr<spdlog::logger> logger);
    void set_log_level(const std::string& level);
    std::shared_ptr<spdlog::logger> log() const { return logger_.load(); }

    // ---- bring-up pieces that others read --------------------------------------------------------------------
    // The wait before the next bring-up for a reconnect interval and a count of failures in a row.
    static std::int32_t backoff_ms(std::int32_t interval_ms, std::int32_t failures);
    std::string group_for_requests() const;
    std::string summary_group() const;
    std::string account_for_positions() const;
    // The managed accounts (advisor codes aside) whose positions the positions subscription does not cover: it asks
    // for the active FA group's accounts, else for the first managed account only.
    std::vector<std::string> accounts_outside_positions() const;
    bool managed_accounts_prove_non_fa() const;
    // Open orders and executions again on the order channel (also from the reader threads on a resync).
    void request_order_snapshot();
    std::shared_ptr<IbChannel> channel_for(ChannelRole role) const;
    std::int32_t next_order_id_value() const { return next_order_id_.load(); }

    // ---- orders ----------------------------------------------------------------------------------------------
    // The new uid (above 0) when the order was sent or buffered, else a negative PlaceError; never throws.
    // INVALID_CONTRACT also when a text of the contract or order holds a NUL byte, which no request carries.
    // `uid` above 0: the uid the caller took beforehand from this connection's allocator; 0 takes a new one.
    long long place_order(const tws::Contract& contract, const tws::Order& order, long long parent_uid,
                          long long uid = 0);
    // The same with the order's reference given whole (its uid is set here) rather than read from order.orderRef.
    // `opens`: the order opens or adds exposure, which withhold_openings drops while it waits unsent.
    long long place_order(const tws::Contract& contract, tws::Order&& order, OrderRef ref, long long parent_uid,
                          long long uid, bool opens = false);
    // For a stop: the waiting placements that open exposure, of the accounts `admits` lets through (every one when
    // it is empty), are dropped unsent, and with them the waiting placements that would open it alone once the
    // others are gone: those attached to a dropped one, and the stop losses and take profits of a dropped entry's
    // source and ticket. Each is settled as never sent (Inactive) as the buffer's other drops are; `dropped` counts
    // them all. `unconfirmed` holds the uids of the other placements of those accounts that TWS has not confirmed
    // yet (written, or still waiting), for the stop to cancel.
    struct Withheld {
        std::size_t dropped = 0;
        std::vector<long long> unconfirmed;
    };
    Withheld withhold_openings(const std::function<bool(const std::string& account)>& admits);
    // The uids of the placements TWS has not confirmed yet (written, or still waiting to be), which no open order
    // lists.
    std::vector<long long> unconfirmed_uids() const;
    // 0 when the modify was sent, held until TWS confirms the order, or buffered; else a negative PlaceError.
    // parent_uid above 0 attaches it to that parent: its order id from the uid map, else the parent TWS reported
    // for the order; PARENT_UNKNOWN when neither knows it. INVALID_CONTRACT as for a placement with a NUL byte.
    int modify_order(long long uid, const tws::Contract& contract, const tws::Order& order, long long parent_uid);
    int cancel_order(long long uid);
    PlaceError validate_order(const tws::Contract& contract, const tws::Order& order) const;
    // Writes the "REFUSED LOCALLY" line and returns the code.
    long long refused(PlaceError code, const char* action, long long uid, const std::string& detail) const;
    // Sends at once when nothing waits in the buffer and the order channel takes it, else buffers; 0, or -7/-8/-9.
    long long dispatch_or_buffer(ActionKind kind, long long uid, int order_id, OrderRole role,
                                 std::function<bool()> send);
    // The next TWS order id (skipping the ids of live requests), advanced by one.
    int next_order_id();
    // On a report of the order: sends the modify held for it unless the status is final. One the order channel
    // does not take waits in the buffer as a modify made in an outage does; when the buffer refuses it too, it is
    // reported lost (error 504 naming the order id). Not under the send lock.
    void release_held_modify(int order_id, const std::string& status);
    void set_uid_allocator(std::shared_ptr<UidAllocator> allocator);
    std::shared_ptr<UidAllocator> uid_allocator() const;
    std::optional<std::string> get_order_ref(long long uid, std::string_view key) const;
    int set_order_ref(long long uid, std::string_view key, std::string_view value);
    std::uint64_t replay_buffered_orders(const std::function<bool(long long)>& filter);
    // Takes every action waiting in the buffer out unsent, each settled as a lost one is (its error, a placement as
    // Inactive): for a connection its owner gives up, which would never replay them. Returns how many.
    std::size_t drop_buffered(const std::string& why);
    std::size_t buffered_actions() const { return buffer_.size(); }
    // The buffer's clock in seconds, by which waiting actions expire: the steady clock unless a test sets one.
    void set_buffer_clock(std::function<long()> clock) { buffer_.set_clock(std::move(clock)); }

    // ---- orders and executions as TWS reports them ----------------------------------------------------------
    std::vector<OrderStatusInfo> open_orders() const;
    bool uid_at_broker(long long uid) const;
    bool order_confirmed(int order_id) const;
    // The order's status in the book; none while the book has no entry for it.
    std::optional<std::string> booked_status(int order_id) const;
    void persist_order_if_enabled(const OrderStatusInfo& info);
    void attach_store(ICopierStore* store, bool persist_open_orders);
    // Hourly: finished orders last reported over a day ago leave the book (their uids stay in the uid map), exec
    // ids over a day old are forgotten. The clock is the steady clock unless a test sets one.
    void prune_books_if_due();
    void set_book_clock(std::function<std::int64_t()> clock);
    // Raises the next order id to id + 1 unless it is above id already; never lowers it.
    void note_known_order_id(int id);

    // ---- account values, positions, P&L, contract details ---------------------------------------------------
    std::vector<AccountValue> account_values() const;
    std::vector<PositionInfo> positions() const;
    double total_net_liquidation() const;
    std::optional<double> net_liquidation(const std::string& account) const;
    double fx_rate_to_base(const std::string& currency) const;
    void request_pnl(const std::string& account, long con_id);
    void cancel_pnl(const std::string& account, long con_id);
    PnLInfo position_pnl(const std::string& account, long con_id) const;
    // Asks TWS for the positions again and waits, at most timeout_ms, until TWS has sent them all
    // (positionMultiEnd); false when the request was not sent or the answer did not end in time. Once it ended, the
    // positions held are those of the answer: one it left out is held as 0 (and heard as such by on_position).
    bool renew_positions(int timeout_ms);
    int request_contract_details(const tws::Contract& contract, ContractCallback callback);
    // Asks TWS for the contract's details and waits, at most timeout_ms, until the answer ended; the connection's
    // own threads take it, so the polling thread may wait here too. False when nothing was sent, TWS answered with an
    // error or the answer did not end in time (what comes later is dropped).
    bool contract_details_now(const tws::Contract& contract, int timeout_ms, std::vector<ContractDetail>& out);
    void cancel_contract_details(int req_id);
    bool complete_contract_request(int req_id, bool ok, const std::string& error);

    // ---- hooks: called by the channels' receivers on their reader threads ------------------------------------
    void hook_next_valid_id(ChannelRole role, int client_id, int id);
    void hook_managed_accounts(ChannelRole role, const std::string& list);
    void hook_receive_fa(ChannelRole role, int kind, const std::string& xml);
    void hook_connection_closed(ChannelRole role, int client_id);
    void hook_error(const ErrorInfo& error);
    void hook_open_order_end();
    void hook_exec_details_end(int req_id);
    void hook_account_summary_end(int req_id);
    void hook_position_multi_end(int req_id);
    void hook_open_order(const OrderStatusInfo& report);
    void hook_order_status(const OrderStatusInfo& report);
    void hook_exec_details(const ExecutionInfo& report);
    void hook_account_summary(const AccountValue& value);
    // hook_position_multi and hook_position_multi_end drop what a positions subscription other than the current one
    // sends.
    void hook_position_multi(int req_id, const PositionInfo& position);
    void hook_pnl_single(int req_id, double unrealized_pnl, double realized_pnl, double value);
    void hook_contract_details(int req_id, const ContractDetail& detail);
    void hook_contract_details_end(int req_id);

    // ---- event queue: contract-details completions for the core thread -------------------------------------
    void enqueue_event(std::function<void()> fn);
    // Runs the queued functions (each guarded), then the periodic FA refresh.
    void drain_events();
    void maybe_refresh_fa_groups();
    // Requests open orders and executions again, at most once every 5 s; false when it was too soon.
    bool resync_orders(const std::string& reason);

    // True when id names one of this login's own requests (subscriptions), which TWS reports in the same error field
    // as order ids; an order never takes such an id.
    bool is_request_id(int id) const;

private:
    template <class T>
    struct Gate {
        std::promise<T> promise;
        std::future<T> future;
        std::atomic<bool> once{false};
    };

    // bring-up and reconnect
    void orchestrate(std::stop_token stop);
    void reset_gates();
    bool bring_up_once(std::stop_token stop);
    bool fail_bring_up(const std::string& text);
    bool decide_fa(std::stop_token stop);
    template <class T>
    std::optional<T> wait_gate(std::future<T>& future, std::int64_t timeout_ms, std::stop_token stop);
    bool interruptible_wait_ms(std::int64_t ms, std::stop_token stop);
    void monitor_connection(std::stop_token stop);
    void recover_lost_data_channels();
    void replay_after_reconnect();
    // After a bring-up: how the login's accounts differ from those of the last login that reported any (empty when
    // they are the same, or either is not known); the login's accounts become the last ones.
    std::string login_change();
    void send_subscriptions();
    void subscribe_account_ledgers();
    void cancel_account_ledgers();
    void teardown_channels();
    void stop_thread();
    std::int32_t channel_count() const;
    std::shared_ptr<IbChannel> connected_channel(ChannelRole role) const;
    // The channel built for exactly that role (empty when there is none), unlike channel_for's request table.
    std::shared_ptr<IbChannel> own_channel(ChannelRole role) const;
    bool own_channel_up(ChannelRole role) const;
    std::shared_ptr<IbChannel> open_channel(ChannelRole role, std::int32_t client_id);
    void drop_channel(ChannelRole role);

    // state and status
    void set_state(CopierState state);
    void notify_connection_status();
    void initial_answer(std::atomic<bool>& flag, const char* name);
    template <class Fn, class... Args>
    void emit(const Fn& slot, const char* name, const Args&... args);

    // orders
    bool is_booked_order_id(int id) const;
    // The id of a new contract-details request: one no order is booked under.
    int take_contract_request_id();
    long long buffer_refusal(ActionKind kind, long long uid, OrderRole role);
    long long dispatch_locked(ActionKind kind, long long uid, int order_id, OrderRole role,
                              const std::function<bool()>& send);
    // Under the send lock: the buffer's half of the dispatch, for an action whose send found the channel down.
    long long buffer_locked(ActionKind kind, long long uid, int order_id, OrderRole role,
                            const std::function<bool()>& send);
    // The send of a modify: at once once TWS has confirmed the order, else held until it does; nothing for an order
    // TWS reports finished. Either way it drops a modify held for the order before it: the newest terms win. False
    // when it was to go out and the order channel did not take it.
    std::function<bool()> modify_gate(int order_id, long long uid, OrderRole role, std::function<bool()> inner);
    std::function<bool()> make_place_send(const tws::Contract& contract, std::shared_ptr<const tws::Order> order,
                                          int order_id);
    void on_buffered_action_lost(ActionKind kind, long long order_id, long long uid, const std::string& detail);
    // A placement left the buffer unsent: the waiting placements that would go out without it and open the position
    // it was to open or protect (those attached to it; for an entry, the stop losses and take profits of its source
    // and ticket) are dropped and settled as it is.
    void drop_waiting_legs(long long order_id, const OrderRef& ref);
    void settle_lost_placement(OrderStatusInfo dead, const std::string& why);
    // TWS refuses some placements with an error alone, no status (an unknown contract, an id it holds, a price off
    // the tick): a refusal of a placement TWS has not confirmed settles it as Inactive, or the owner would hold it as
    // working until the order channel reconnects. A status TWS sends after all books the order again.
    void settle_refused_placement(const ErrorInfo& error);
    std::optional<std::string> resolve_ref(long long uid) const;

    // books
    std::int64_t book_now_ms() const;
    void arm_snapshot();
    void snapshot_end(bool orders_done, bool execs_done);
    // What a new execution adds to its order's executed shares (under exec_mutex_): a correction its difference to
    // the version it replaces, an older version than one seen nothing.
    double executed_delta_locked(const ExecutionInfo& r, std::int64_t now);
    void prune_books(std::int64_t now);
    void fail_pending_contract_requests(const std::string& why);
    // The book's key of an order. A target connection keys by order id (its own client's). An observer sees every
    // client of the login, whose order ids overlap (and orders typed into TWS all carry 0), so it keys by the perm
    // id when TWS gives one, else by client id and order id (a negative key); an entry first booked without its
    // perm id moves to it when a later report brings one. Under the data lock.
    std::int64_t book_key_locked(const OrderStatusInfo& report);
    std::int64_t exec_key(const ExecutionInfo& report) const;
    struct Booked {
        std::int64_t key;
        OrderStatusInfo merged;
    };
    // Books a report under the data lock: a new order takes the report as it is, a known one `merge`s it.
    Booked book_report(const OrderStatusInfo& report, void (*merge)(OrderStatusInfo&, const OrderStatusInfo&));
    void report_merged(std::int64_t key, const OrderStatusInfo& merged);
    void learn_uid(long long uid, int order_id, bool log_it);
    // Whether a report is of another API client's order (TWS tells its master client of every client's orders):
    // order ids are counted per client, so such a report may name one of ours. Logged once per client.
    bool foreign_report(int client_id, const char* what);

    const RoRoruduConfig config_;

    mutable std::mutex channels_mutex_;
    std::shared_ptr<IbChannel> channels_[3];

    std::atomic<CopierState> state_{CopierState::IDLE};
    // Taken by every move of the state, held while on_state hears it: the bring-up and a reader thread marking the
    // connection synced move it at once. Recursive: an on_state callback may move it again on its own thread.
    std::recursive_mutex state_move_;
    std::jthread orchestrator_;
    std::atomic<std::int32_t> reconnect_interval_ms_{0};
    std::atomic<std::int32_t> failures_{0};

    std::atomic<bool> wake_flag_{false};
    // Answers of the positions request that ended (positionMultiEnd), for renew_positions.
    std::mutex positions_end_mutex_;
    std::condition_variable positions_end_cv_;
    std::uint64_t positions_ends_ = 0;
    // The id of the positions subscription in force; one renewal at a time.
    std::atomic<int> positions_req_{kPositionsReq};
    std::timed_mutex renew_mutex_;
    std::mutex wake_mutex_;
    std::condition_variable_any wake_cv_;

    std::atomic<bool> order_up_{false}, account_up_{false}, positions_up_{false};
    std::atomic<bool> open_orders_answered_{false}, account_summary_answered_{false}, positions_answered_{false},
        executions_answered_{false};
    std::atomic<std::int64_t> ready_ms_{0};

    // Start-up gates; promises are renewed before each attempt and fulfilled on the reader threads.
    std::mutex gates_mutex_;
    Gate<int> next_valid_id_gate_;
    Gate<std::string> fa_gate_;
    Gate<std::string> accounts_gate_;
    Gate<void> ready_gate_;

    std::atomic<std::int32_t> next_order_id_{0};
    std::atomic<bool> order_ids_known_{false};  // a nextValidId arrived at least once
    // Order ids are taken and their sends handed on under this lock, so that they reach TWS in order.
    std::mutex send_mutex_;
    // A modify waiting for TWS to confirm its order, with what the buffer needs of it should the order channel be
    // down once it is released.
    struct HeldModify {
        std::function<bool()> send;
        long long uid = 0;
        OrderRole role = OrderRole::UNKNOWN;
    };
    std::mutex held_mutex_;
    std::map<int, HeldModify> held_;  // by TWS order id
    mutable std::mutex alloc_mutex_;
    std::shared_ptr<UidAllocator> uid_alloc_;
    std::atomic<ICopierStore*> store_{nullptr};
    std::atomic<bool> persist_{false};
    // Placements TWS has not confirmed yet, with the order channel they were written to (0: not written).
    struct Unconfirmed {
        OrderStatusInfo info;
        std::uint64_t written_on = 0;
        bool opens = false;
    };
    mutable std::mutex unconfirmed_mutex_;
    std::map<int, Unconfirmed> unconfirmed_;
    std::atomic<std::uint64_t> order_channel_gen_{0};
    FaGroups fa_groups_;
    std::atomic<std::int64_t> last_fa_request_ns_{0};
    std::atomic<bool> fa_mode_{false};
    OrderBuffer buffer_;
    std::atomic<std::int64_t> last_resync_ms_{0};

    // uid -> TWS order id; only grows
    mutable std::mutex uid_map_mutex_;
    std::map<long long, int> uid_map_;

    // P&L subscriptions
    mutable std::mutex pnl_mutex_;
    std::map<std::string, int> pnl_ids_;
    std::map<int, PnLInfo> pnl_;
    std::atomic<int> next_pnl_id_{90000};

    // The data lock guards the active group, the managed accounts and the books.
    mutable std::shared_mutex data_mutex_;
    std::string active_group_;
    std::vector<std::string> managed_accounts_;
    // Sorted; of the last bring-up whose login reported accounts. The orchestrating thread's alone.
    std::vector<std::string> last_login_accounts_;
    std::map<std::string, AccountValue> account_values_;
    std::map<std::string, double> fx_rates_;
    std::map<std::string, PositionInfo> positions_;
    // While a renewal's answer comes: the keys it sent so far.
    bool positions_renewing_ = false;
    std::set<std::string> positions_renewed_;
    // Keyed by book_key_locked: the order id on a target connection.
    std::map<std::int64_t, OrderStatusInfo> book_;
    std::map<std::int64_t, OrderStatusInfo> last_reported_;
    std::map<std::int64_t, std::int64_t> book_touched_ms_;
    std::map<std::pair<int, int>, std::int64_t> observed_keys_;  // observer: (client id, order id) -> book key
    bool snapshot_armed_ = false;
    // The answers still to come of the snapshot's requests on its channel (each request's end is counted off).
    int snapshot_orders_pending_ = 0;
    int snapshot_execs_pending_ = 0;
    std::uint64_t snapshot_gen_ = 0;
    std::set<std::int64_t> snapshot_seen_;
    std::mutex foreign_mutex_;
    std::set<int> foreign_noted_;  // the clients whose reports were passed over, under foreign_mutex_

    mutable std::mutex callbacks_mutex_;
    std::function<void(const OrderStatusInfo&)> on_order_status_;
    std::function<void(const AccountValue&)> on_account_value_;
    std::function<void(const PositionInfo&)> on_position_;
    std::function<void(const ExecutionInfo&)> on_execution_;
    std::function<void(const ErrorInfo&)> on_error_;
    std::function<void(CopierState)> on_state_;
    std::function<void(const ConnectionStatus&)> on_status_;

    std::atomic<std::shared_ptr<spdlog::logger>> logger_;

    mutable std::mutex exec_mutex_;
    std::unordered_map<std::string, std::int64_t> exec_ids_;  // exec id -> when it was first seen
    std::map<std::int64_t, double> exec_shares_;              // book key -> shares of its executions
    // An execution (its id up to the final period) -> its newest version seen: a correction replaces the shares
    // of the version before it instead of adding to them.
    struct exec_version_seen {
        long number = 0;
        double shares = 0;
        std::int64_t seen_ms = 0;
    };
    std::unordered_map<std::string, exec_version_seen> exec_versions_;

    mutable std::mutex clock_mutex_;
    std::function<std::int64_t()> book_clock_;
    std::atomic<std::int64_t> last_prune_ms_{0};

    std::atomic<int> next_contract_id_{1000000};
    mutable std::mutex contract_mutex_;
    std::map<int, ContractReq> contract_reqs_;

    std::mutex events_mutex_;
    std::deque<std::function<void()>> events_;

    mutable std::mutex ledger_mutex_;
    std::vector<int> ledger_ids_;
};

}  // namespace rororudu

namespace rororudu {

// Copies the slot under the callbacks mutex and calls the copy with no lock held; an exception from the owner's
// function is logged with the callback's name and goes no further.
template <class Fn, class... Args>
void RoRoruduApi::emit(const Fn& slot, const char* name, const Args&... args) {
    Fn copy;
    {
        std::lock_guard lock(callbacks_mutex_);
        copy = slot;
    }
    if (!copy) return;
    try {
        copy(args...);
    } catch (const std::exception& e) {
        RORO_LOG(log(), spdlog::level::err, "{} callback threw: {}", name, e.what());
    } catch (...) {
        RORO_LOG(log(), spdlog::level::err, "{} callback threw", name);
    }
}

}  // namespace rororudu
