#pragma once
// The one door of the copier to its targets. The manager holds every target by its id, of three kinds: IB logins
// (each through one RoRoruduApi connection), simulated targets (which answer every order themselves after a
// delay, for load tests) and external targets (a MetaTrader terminal, through an ext_backend). It places,
// modifies and cancels orders at them from any thread, hands out the copier's uids from reserved blocks, answers
// the queries of every kind, and delivers what the targets report to its subscribers on the thread that calls
// poll() (the core thread). Reports are only queued where they arrive; the queued hook tells the core thread that
// there is something to poll.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_records.h"

namespace zorbex {

// The IB layer's log settings that every new IB target takes; set by init_logging and set_log_level.
extern std::string g_logFolder;
extern std::string g_logLevel;
extern bool g_logConsole;
extern bool g_logAsync;

// Ends the IB layer's log pool (after SQLite has been shut down, last of the teardown).
void release_log_pool();
// Shuts the protocol-buffer library down (first of the final teardown): frees what it holds for every message set
// of the process, the TWS client's and the signal feed's. Called once per process, after every thread that
// encodes or decodes a message (IB connections, the remote TLS port, the feed's link threads) has stopped.
void release_protobuf_pool();

class target_manager {
public:
    using contract_callback = std::function<void(int request_id, const std::vector<contract_detail>& details, bool ok,
                                                 const std::string& error)>;

    target_manager();
    // Disconnects every target, then destroys them.
    ~target_manager();
    target_manager(const target_manager&) = delete;
    target_manager& operator=(const target_manager&) = delete;

    // ---- logging ---------------------------------------------------------------------------------------------
    // The IB layer's core log in `folder` (20 MiB files, 10 kept); the settings are kept for later targets.
    static void init_logging(const std::string& folder, const std::string& level, bool console, bool async);
    void set_log_level(const std::string& level);

    // ---- subscribers: set once, before the first target is added; called on the polling thread only --------
    void on_order_status(std::function<void(const order_event&)> fn);
    void on_execution(std::function<void(const execution_event&)> fn);
    void on_account_value(std::function<void(int target_id, const acct_value&)> fn);
    void on_position(std::function<void(int target_id, const position_row&)> fn);
    void on_error(std::function<void(const error_event&)> fn);
    void on_state(std::function<void(int target_id, target_state)> fn);
    // Called (on the reporting thread, no lock held) after each report is queued.
    void on_event_queued(void (*hook)());

    // ---- targets ---------------------------------------------------------------------------------------------
    // Adds an IB target, or replaces the one of that id (the old connection is stopped once nobody uses it); with
    // `simulated` set, adds or replaces a simulated target instead. It does not connect.
    void add_target(const target_cfg& cfg);
    // Takes the target out, whatever its kind: an IB target's connection is stopped as a replaced one is, an
    // external target's backend unbound, a simulated one removed. The id is unknown afterwards until a target is
    // added under it again.
    void remove_target(int target_id);
    // Whether the target is an IB target whose connection was made for the record's host, port and client id.
    bool same_login(const target_cfg& cfg) const;
    // IB: the connection; external: the backend; simulated: nothing.
    void connect(int target_id);
    void disconnect(int target_id);
    // IB targets only.
    void connect_all();
    // IB targets, then external backends.
    void disconnect_all();
    // IB targets, then simulated, then external, each kind in ascending order.
    std::vector<int> target_ids() const;
    // How many ids target_ids lists, without making the list (the routing run asks with every event).
    size_t target_count() const;
    // The live state; a simulated target is always synced; disconnected for an unknown id.
    target_state state(int target_id) const;
    // state of each target (out[i] for ids[i]; out is as long as ids), each kind's lock taken once for them all
    // instead of once a target (the routing run asks of every target of an event).
    void states(std::span<const int> ids, std::span<target_state> out) const;
    // On the core thread: each connection's own queued work, every queued report in order (a report queued
    // meanwhile waits for the next poll), then the simulated replies that are due. A subscriber that throws costs
    // only its own record.
    void poll();

    // ---- simulated targets ----------------------------------------------------------------------------------
    // Removes the target and its pending replies.
    void remove_sim_target(int target_id);
    void remove_all_sim_targets();
    // Every existing simulated target's delay; below 1 means 0. Targets added later take their own record's.
    void set_sim_reply_delay(int ms);
    int sim_target_count() const;

    // ---- external targets ------------------------------------------------------------------------------------
    // Binds the backend to a sink of the manager. False (nothing bound) for an id below 1, a null backend, or an
    // id an IB, simulated or external target already has.
    bool add_ext_target(int target_id, std::shared_ptr<ext_backend> backend);
    // Null unless the target is external.
    std::shared_ptr<ext_backend> ext(int target_id) const;
    // True for a target with a TWS connection (neither simulated nor external): only such a target answers
    // contract-details requests.
    bool is_ib(int target_id) const;
    // The backend's close-all answer; -1 when the target is not external.
    int flatten_ext(int target_id);

    // TWS message codes: 0 notice, 1 warning, 2 error; a code missing from the table is a warning from 2100 to
    // 2199 and an error otherwise.
    static int classify(int code);
    static bool is_notice(int code);

    // ---- orders: any thread; -1 for an id that names no target -----------------------------------------------
    // The new uid (above 0) or a negative refusal code; the request's own uid when it carries one.
    long long place_order(int target_id, const order_request& request);
    // 0 when sent, held or buffered; else a negative code.
    int modify_order(int target_id, long long uid, const order_request& request);
    int cancel_order(int target_id, long long uid);
    // For a stop, at an IB target (nothing for the others): its placements that open exposure (order_request::opens)
    // and still wait unsent for the order channel, of the accounts `admits` lets through (every one when it is
    // empty), are dropped and settled as never sent, with the waiting legs of the entries among them (attached, or
    // of the same source and ticket); `dropped` says how many in all. `unconfirmed` holds the uids of its
    // other placements of those accounts that TWS has not confirmed yet (written, or still waiting), which no list
    // of open orders holds yet: the stop cancels them besides the working orders.
    struct withheld {
        int dropped = 0;
        std::vector<long long> unconfirmed;
    };
    withheld withhold_openings(int target_id, const std::function<bool(const std::string& account)>& admits = {});
    // A reduced placement for IB targets: no order reference, time in force DAY.
    long long place_order(int target_id, const std::string& symbol, const std::string& sec_type,
                          const std::string& exchange, const std::string& currency, const std::string& action,
                          double quantity, const std::string& order_type, double lmt_price, const std::string& account);
    // The request id, or -1 (callback never called) when the id is no IB target. The callback runs in poll().
    int request_contract_details(int target_id, const std::string& symbol, const std::string& sec_type,
                                 const std::string& exchange, const std::string& currency, long con_id,
                                 contract_callback callback);
    // The contract's details asked of the IB target and waited for, at most timeout_ms: the connection's own threads
    // take the answer, so the polling thread may wait here too. False for no IB target, an error or a time-out.
    bool contract_details_now(int target_id, long con_id, int timeout_ms, std::vector<contract_detail>& out);

    // ---- uids ------------------------------------------------------------------------------------------------
    // Installs the reserved block [start, end) (nothing when start is not in 1..end-1), the function that
    // reserves the next block (given the block end, it returns the new one; not above it: none) and the range.
    void set_uid_block(long long start, long long end, std::function<long long(long long)> reserve_block,
                       long long range_begin, long long range_end);
    // Never hands out `uid` or anything below it again (inside the range, when there is one).
    void seed_uid_at_least(long long uid);
    long long peek_uid() const;
    // Takes the next uid for a placement that carries it (order_request::uid); 0 when none can be had.
    long long take_uid();
    // The end (exclusive) of the uid block in use; 0 or less while none is installed.
    long long uid_block_end() const;
    // While set and no block is installed, no uid is handed out (IB: NO_UID); set_uid_block ends it.
    void set_uid_block_required(bool required);

    // ---- queries: copies; an empty list, text, 0 or false for an id no kind the query asks has -----------------
    // external, IB
    std::vector<acct_value> account_values(int target_id) const;
    std::vector<position_row> positions(int target_id) const;
    // simulated, IB, external
    double net_liquidation(int target_id) const;
    // Every IB and external target; simulated ones are not counted.
    double net_liquidation_all() const;
    // external, IB: the value of the tag. With an empty account the login's summary row when it reports one, else
    // one value per account (a second currency label of an account is not added); with an account, its value.
    double account_value(int target_id, const std::string& tag, const std::string& account) const;
    // external, IB (without limit and stop prices)
    std::vector<order_event> open_orders(int target_id) const;
    // IB only: the uids of the placements TWS has not confirmed yet (in no open order); empty for other targets.
    std::vector<long long> unconfirmed_uids(int target_id) const;
    // IB only
    std::vector<std::string> fa_groups(int target_id) const;
    std::string active_group(int target_id) const;
    std::string summary_group(int target_id) const;
    std::string fa_raw_xml(int target_id) const;
    std::vector<std::string> fa_group_accounts(int target_id, const std::string& group) const;
    bool is_fa(int target_id) const;
    // simulated, external, IB
    std::vector<std::string> target_accounts(int target_id) const;
    // external, IB
    std::vector<std::string> managed_accounts(int target_id) const;
    // IB only
    double fx_rate_to_base(int target_id, const std::string& currency) const;
    // Asks the login for its positions again and waits, at most timeout_ms, until it has sent them all, so that
    // positions() reflects fills reported since; false for no IB target, an unsent request or a time-out. The
    // connection's own threads take the answer, so the polling thread may wait here too.
    bool renew_positions(int target_id, int timeout_ms);
    void request_pnl(int target_id, const std::string& account, long con_id);
    void cancel_pnl(int target_id, const std::string& account, long con_id);
    // Sets the three numbers to 0 first; for an IB target copies its figures and flag and returns the flag.
    // Without one it returns false and leaves `received` alone.
    bool position_pnl(int target_id, const std::string& account, long con_id, double& unrealized_pnl,
                      double& realized_pnl, double& value, bool& received) const;

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace zorbex
