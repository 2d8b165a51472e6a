#pragma once
// The one object through which the copier reaches its targets (IB logins, MetaTrader terminal targets, simulated
// targets): it opens the copier's stores, connects the configured targets, checks each login's account, builds the
// account views, takes in what the targets report and closes, cancels and stops when an operator or the equity stop
// asks. The session owns exactly one, from the session open to the teardown.
//
// Threads: the constructor, post_ctor and CONNECT run on the main thread before the core thread exists; the
// callbacks, the slow-chain steps and VERIFY_TARGET_ACCOUNTS on the core thread; the gates (`can_place_orders`,
// `target_verified`, `active_tid`) and the queries from any thread. The facade's mutexes guard only their own
// containers and are never nested.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "liball/std/qv_mfc_str.h"
#include "src/accountbuffer/acc_protection_facade.h"
#include "src/contracts/fa_allocation_map.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/order_target.h"
#include "src/core/target_view.h"
#include "src/ib/mem_leak_test.h"
#include "src/routing/older_model/mtorder_links.h"

class config_handler;
class qv_log_map;
class qv_event;
class qv_ib_contract;
class zorbex_config_database;
class qv_log;
class zorb_globals;
class zorbb_acc_protection;

// The account-buffer key of an account-value tag; -1 for a tag the buffers do not keep.
int ib_acc_tag_to_key(const std::string& tag);

// The IB order type of an older order type text: "STPLMT" in any letter case is "STP LMT".
std::string core_order_type(const std::string& type);

class ib_api : public ib_contract_facade,
               public acc_protection_facade,
               public mtorder_facade,
               public std::enable_shared_from_this<ib_api> {
public:
    using text = qv_mfc_str;

    // One order the facade placed itself (a close, an older entry): the request sent and its target.
    struct pending_order {
        zorbex::order_request request;
        int target_id = 0;
    };

    // Where the facade finds the session's global state (installed by the session; none: no targets, no views).
    static void set_globals_source(std::function<zorb_globals*()> source);
    static zorb_globals* globals();

    explicit ib_api(std::shared_ptr<config_handler> config);
    // Disconnects every target, then releases the members (the target manager last).
    virtual ~ib_api();
    ib_api(const ib_api&) = delete;
    ib_api& operator=(const ib_api&) = delete;

    // ---- the object and its stores ----------------------------------------------------------------------------
    // Opens the copier's stores in the data folder, takes the installation id and the first uid block.
    void post_ctor();
    // Disconnects every target and marks the facade stopped (first shutdown step).
    void api_stop();
    bool api_start();
    bool stopped() const { return stopped_.load(); }
    void set_core_log_level(int level);
    static std::string core_level_name(int level);
    // The log map the facade's IB logs live in: the application's (empty when none is installed).
    std::shared_ptr<qv_log_map> ib_log_map() const;
    // Slow chain, once a minute while no uid block is installed: opens the registry again when it failed and
    // reserves the block; on success copying resumes.
    void retry_uid_block();
    bool uid_block_ready() const { return uid_block_ok_.load(); }

    zorbex::target_manager& manager() { return tm_; }
    const zorbex::target_manager& manager() const { return tm_; }

    // ---- the active target and the gates ------------------------------------------------------------------------
    // Target 1 while it is synced and verified, else the smallest such target, else target 1; each change is
    // logged once.
    int active_tid();
    int any_synced_target() override { return active_tid(); }
    // The thread's order target when one is selected, else the active target.
    int current_target() override;
    using target_scope = core::order_target_scope;
    // The one gate of every order path: the target's master account is checked since it last became synced, or
    // it has none, or it is simulated.
    bool target_verified(int target_id) const;
    bool can_place_orders() const override;
    bool can_place_orders(int target_id) const;
    // can_place_orders of each target (out[i], 1 or 0, for ids[i]; out is as long as ids), the manager's and the
    // facade's locks taken once for them all: the routing run asks of every target of an event.
    void can_place_orders(std::span<const int> ids, std::span<uint8_t> out) const;
    bool any_target_ready() const override;
    int update_connection_status(double share);
    void set_disconnected();
    // Slow-chain step "target links".
    void note_target_links();

    // ---- connection of the targets ----------------------------------------------------------------------------
    int CONNECT(const text& host, int port, int client_id, int channels, int unused);
    // Connects the target as its record stands: a connection the id holds that was made for another login or
    // another kind of target is made anew.
    bool CONNECT_TARGET(int target_id);
    int DISCONNECT_TARGET(int target_id);
    // The target was deleted: its connection is stopped and forgotten (the target manager's entry, a MetaTrader
    // target's backend, its master-account check) with its account snapshot and protection, so that a target given
    // the id later is connected, shown and protected from its own record alone.
    void forget_target(int target_id);
    // What the target's snapshot holds came from a login the target no longer stands for (another endpoint or
    // master account, a login of another account): its account values, fills and day reference are forgotten.
    void forget_login(int target_id);
    int SET_SIM_TARGETS(int count, int delay_ms);
    int SIM_TARGET_COUNT() const { return tm_.sim_target_count(); }
    void SET_SIM_REPLY_DELAY(int ms) { tm_.set_sim_reply_delay(ms); }
    // Slow-chain step "master account check".
    void VERIFY_TARGET_ACCOUNTS();
    int TARGET_STATE(int target_id) const override;
    double TARGET_NLV(int target_id) const override { return tm_.net_liquidation(target_id); }
    // An account: its own NetLiquidation. An FA group: the sum over the group's accounts, 0 while any of them has
    // none above 0; the login's total while the login names no account of the group. No name: the login's total.
    double allocation_nlv(int target_id, int alloc_type, const ib_contract_facade::text& alloc_name) const override;
    void TARGET_OPEN_ITEMS(int target_id, int& positions, int& orders) const;
    int DISCONNECT(long long);
    text GET_ACC_NAME(int index);
    double GET_ACC_VAL(int code, const text& account);
    int REQ_ACC_UPDATE(const text&, int, int) { return 0; }

    // ---- what the targets report: the target manager calls these on the core thread --------------------------
    void on_target_error(const zorbex::error_event& e);
    void on_account_value(int target_id, const zorbex::acct_value& v);
    void on_position(int target_id, const zorbex::position_row& row);

    // ---- errors of the targets -----------------------------------------------------------------------------
    void clear_error_counts();
    int target_error_count(int target_id) const;
    int error_count_all() const;
    // The clock of the "not reachable" streaks and the link notes (steady milliseconds); tests install their own.
    void set_clock(std::function<long long()> now_ms);

    // ---- account views --------------------------------------------------------------------------------------
    // Slow-chain step "account snapshot".
    void poll_account_snapshot();
    void publish_account_page();
    // The factor from the first currency into the second, from the current target's ledger; 1.0 when missing.
    double exchange_rate(const ib_contract_facade::text& from, const ib_contract_facade::text& to) override;
    void warn_fx_missing(const std::string& currency);
    int connected() const override;
    int connection_status() const { return connection_status_.load(); }
    double position(long long conid, const text& account);
    int position_vec(std::vector<zorbex::position_row>& rows, long long conid, const text& accounts);
    double acc_val(int key);
    double position_upl(long long conid, const text& account);
    double position_value(long long conid, const text& account);

    // ---- contract store: cache, mappings.db, contract map; search and learning ------------------------------
    // A search's answer: (contract, 0) per passing contract, then (none, 0) once, its end (alone when none passes);
    // or (none, -1) once when the search was refused or failed.
    using search_callback = std::function<void(std::shared_ptr<qv_ib_contract>, int)>;

    // The cached contract of the conId; none (after asking an IB target once) while it is not known.
    std::shared_ptr<qv_ib_contract> LOAD_CONTRACT(int32_t uid) override;
    // Caches the contract and saves it into mappings.db (a stored value stays where the contract has none).
    bool UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract> contract) override;
    bool UPDATE_CONTRACT_CUSTOM_FIELD(int32_t uid, const ib_contract_facade::text& custom_field) override;
    // Takes the old contract table over once, then puts every stored contract into the contract map (event 14);
    // the number of stored contracts counted.
    int REFLECT_CONTRACTS_VEC(const ib_contract_facade::text& unused) override;
    int REFLECT_CONTRACTS(const text& unused) { return REFLECT_CONTRACTS_VEC(unused); }
    // Takes the contracts out of the contract map and deletes their unused rows; false when a row stays.
    bool REMOVE_CONTRACTS(const std::vector<int32_t>& uids);
    bool UPDATE_CONTRACT_DB(int32_t uid) { return UPDATE_CONTRACT(LOAD_CONTRACT(uid)); }
    text CONTRACTUID_LIST_SQL(const text&) { return text(); }
    // The configuration database (config.zorbdb), when the configuration handler has it.
    std::shared_ptr<zorbex_config_database> contract_db() const;
    void migrate_contracts_from_config();
    static std::shared_ptr<qv_ib_contract> build_native_from_detail(const zorbex::contract_detail& detail);

    // True when the copier knows the contract (or there is nothing to learn); false while TWS is asked.
    bool LEARN_CONTRACT(int32_t uid);
    // One contract-details request from the tag text ("UDL=ES#SET=FUT#..."); true when it was sent.
    bool QUERY_CONTRACT_CUSTOM_CB(search_callback callback, const text& request);
    std::shared_ptr<qv_ib_contract> QUERY_SINGLE_CONTRACT(const text& symbol, const text& sec_type,
                                                          const text& exchange, int32_t uid);
    bool QUERY_CONTRACT_VECTOR(std::shared_ptr<std::vector<std::shared_ptr<qv_ib_contract>>> list,
                               std::shared_ptr<qv_event> done, const text& symbol);
    // The IB target that contract requests go to: the lowest-numbered synced IB target, 0 when none is synced.
    int contract_target() const;

    // The next later future of the same symbol, type and currency among the cached contracts; none (a search
    // for its successors is started) when none is cached.
    std::shared_ptr<qv_ib_contract> ROLL_FUTURE(int32_t uid) override;
    int TestRollFuture(int) { return 0; }
    int SET_API_PARAM(int, int, int, const text&) { return 0; }
    text GET_API_PARAM(int, int, int, const text& fallback) { return fallback; }
    int PLAY_SOUND(const text& file, int loop, int wait);
    // ---- end of the contract store -----------------------------------------------------------------------------

    // ---- closing, cancels and the emergency stop ----------------------------------------------------------------
    ib_contract_facade::text CLOSE_POSITION(int32_t uid, const ib_contract_facade::text& account_filter,
                                            const ib_contract_facade::text& reference, int unused) override;
    // One market order against the position, booked as "exit"; its uid, 0 when nothing was sent. CLOSE_POSITION
    // answers the uids of the closing orders sent, joined by ","; conid 0 closes every contract.
    long long place_closing_order(long long conid, const std::string& account, double position, const char* label);
    // The (account, contract) positions closed so far by one close over several targets: logins that trade one
    // account (several targets on it) each report its positions, and each closing them turned the position over.
    using closed_positions = std::set<std::pair<std::string, long long>>;
    // CLOSE_POSITION at the current target, leaving out the positions `done` holds and adding those it closes. What
    // the closes working in a position's account and contract (the copier's own or a source's, at this target or at
    // another of the account) still have to fill is not closed again: closed twice, both fill and turn it over; only
    // the rest, if any, is closed. With a fill booked in an account at or after the target's last positions report
    // (a close that filled moments ago, here or at another target of the account), the positions are asked anew
    // first (waiting up to 3 s); a position they could not be asked anew for is not closed. The uids in `cancelled`
    // (the caller's own cancels just before) are not asked about.
    // `asked_anew`: the caller has just asked for the positions anew (a stop, within its own deadline).
    std::string close_positions_once(int32_t conid, const std::string& accounts, const std::string& sectype,
                                     closed_positions& done, const std::set<int64_t>& cancelled = {},
                                     bool asked_anew = false);
    // The cash (forex) positions of the accounts the filter admits, of one symbol (empty: every symbol); answered
    // as CLOSE_POSITION answers.
    ib_contract_facade::text CLOSE_CASH_POSITION(const ib_contract_facade::text& symbol,
                                                 const ib_contract_facade::text& account_filter, int unused);
    // The contract's positions in the accounts of the allocation (none: every account): an FA group's member
    // accounts as the current target's login reports them, else the named account. A group whose members are not
    // known closes nothing: closing every account instead could close another customer's position.
    ib_contract_facade::text CLOSE_FA_POSITION(int32_t conid, std::shared_ptr<ibapi::fa_allocation> allocation,
                                               int unused);
    std::shared_ptr<ibapi::fa_allocation_map> allocation_map() const override { return fa_map_; }
    std::shared_ptr<ibapi::fa_allocation_map> UPDATE_ALLOCATION_MAP();
    // 0 when the cancel was sent; -1 when no target can be named without a guess.
    int CANCEL_ORDER(long long uid, int unused) override;
    int GET_OPEN_ORDER_VECTOR(long long conid, std::vector<zorbex::order_event>& out, bool unused);
    void GET_TARGET_OPEN_ORDERS(int target_id, std::vector<zorbex::order_event>& out) const;
    bool TARGET_IS_FA(int target_id) const;
    // "All" or the target's summary group, without regard to case: a row of that name is the login's total over its
    // accounts, not one more account.
    bool is_summary_account(int target_id, const std::string& account) const;
    // The copies of the current target whose account the filter admits, as a stop cancels them: its waiting
    // placements that open exposure are dropped unsent; the working copies and the placements TWS has not confirmed
    // yet are cancelled, their uids into `sent`.
    // An order that names no account (a copy whose connector allocates none) is the login's own, in its account: it
    // is among those of the accounts when the login is no FA login and they hold its master account, or when they
    // hold every account the login trades; an empty text holds every order. `refused` (when given) gets the number
    // of cancels the target refused: those orders still work.
    int cancel_working_orders(const std::string& accounts, const char* label, std::vector<long long>* sent = nullptr,
                              int* refused = nullptr);
    int CANCEL_LIST(const text& uids, int unused);
    int CANCEL_CONTRACT_ORDERS(long long conid, int unused);
    // The emergency stop: every target's cancels, then its closes, all within wait_ms; `failed` gets the number of
    // targets left untouched, `left` (when given) the positions of the reached IB targets that no close was sent
    // for and none sent earlier still works on (each account's and contract's once; they are logged), `orders_left`
    // (when given) the orders of the reached IB targets that may still work at the broker: cancels the target
    // refused and cancels not finished by the deadline (each is logged). Returns the cancels sent.
    int CANCEL_AND_CLOSE_ALL_TARGETS(int wait_ms, int* failed, int* left = nullptr, int* orders_left = nullptr);
    int UPDATE_FA_INFORMATION(int unused);
    int target_position_count(int target_id) const { return static_cast<int>(tm_.positions(target_id).size()); }
    double target_net_liquidation(int target_id) const { return tm_.net_liquidation(target_id); }
    cancel_close_result CANCEL_AND_CLOSE(int n) override;
    cancel_close_result CANCEL_AND_CLOSE_ACCOUNT(const qv_mfc_str& account, int n) override;
    cancel_close_result CANCEL_AND_CLOSE_TARGET(int target, int n) override;
    // The equity stop of a target's master account, made on first demand; none without a master account. A target
    // whose master account was changed gets the stop of its new account (the former account's stop is stored as it
    // stood, and no longer acts).
    std::shared_ptr<zorbb_acc_protection> protection(int target_id);
    // Whether the target's account protection has triggered (and is on): the stop flattened the account, and no new
    // opening may go to it until the protection is armed again. Asks only the stops made so far (one that triggered
    // was made to be fed); any thread.
    bool openings_stopped(int target_id) const;
    void protection_all(std::vector<std::shared_ptr<zorbb_acc_protection>>& out);

    // ---- the older order entry ------------------------------------------------------------------------------
    long long PLACE_ORDER(int conid, long long uid, const text& action, const text& order_type, int quantity,
                          double lmt, double aux, int unused, int transmit, const text& reference, long long parent,
                          const text& fields) override;
    bool build_order_request(int conid, const text& action, const text& order_type, int quantity, double lmt,
                             double aux, int transmit, const text& reference, long long parent, const text& fields,
                             zorbex::order_request& request);
    static void apply_order_ref(zorbex::order_request& request, const text& reference);
    static void apply_ov(zorbex::order_request& request, int code, const text& value);
    static void apply_order_val_string(zorbex::order_request& request, const text& fields);
    static void log_modify_result(int rc, const char* function, long long uid, int target_id,
                                  const zorbex::order_request& request);
    int GET_ORDER_STATUS(long long uid) override;
    text GET_ORDER_VAL(long long, int, const text&) override { return text(); }
    int SET_ORDER_VAL(long long uid, int code, const text& value, int transmit) override;
    int SET_ORDER_VAL_ARR(long long uid, const text& list, int transmit) override;
    int SET_FA_PARAMETER(long long uid, const text& account, const text& group, const text& method_pct, int transmit);
    int TRANSMIT(long long uid) override;
    std::optional<int> fa_allocation(const mtorder_source* source) override;
    // Neutral answers of this build: no account manager, no contract list, no market data is requested.
    std::shared_ptr<ibapi::account_manager> account_manager(bool) const { return nullptr; }
    std::shared_ptr<std::vector<std::shared_ptr<qv_ib_contract>>> get_contract_vec(int) const { return nullptr; }
    int REQ_MARKET_DATA(int, const text&, int) { return 0; }
    int CANCEL_MARKET_DATA(int) { return 0; }
    int REQ_MARKET_DEPTH(int, int) { return 0; }
    int CANCEL_MARKET_DEPTH(int) { return 0; }
    // Puts n new objects under the keys 0 to n-1, replacing what a key held; nothing for no map or n below 1.
    static void test_mem_leak_test(const std::shared_ptr<mem_leak_map>& map, int n);
    int WAIT_FOR_FILLED(long long, int) { return 0; }
    int WAIT_FOR_CANCELLED(long long, int) { return 0; }

private:
    struct uid_range {
        long long block = 10000;
        long long lo = 0;
        long long hi = 0;
    };
    void open_registry(const std::string& folder);
    bool take_uid_block(const std::string& folder, bool quiet_id);
    std::string data_folder() const;
    bool has_target_id(int target_id) const;
    // The id's connection leaves the target manager (a MetaTrader backend with it) and its check is forgotten.
    void forget_connection(int target_id);
    // Installs the target manager's subscribers; reports reach them on the core thread.
    void wire_core_events();
    // At the target's first synced state of this run: the order rows its broker did not list are settled.
    void settle_unlisted_rows(int target_id);
    void count_error(int target_id);
    // A name of the source whose raw instance hash (as the order registry keeps it) is given: its short identity
    // for a broker note, its label for a refusal; empty when no such source is registered.
    std::string source_name(long long source_hash, bool short_identity) const;
    // Whether an order of the target that names no account is among those of the accounts the filter admits (as
    // cancel_working_orders says).
    bool admits_unnamed(int target_id, const std::vector<std::string>& filter) const;
    // One target's cancel-and-close for the equity stop: nothing for a login not verified. A MetaTrader terminal
    // trades one account, the one whose money the stop read: whatever the accounts, its terminal closes everything.
    cancel_close_result cancel_and_close(int target_id, const std::string& accounts, const char* label);
    // The terminal's close of every order and position of its account; `label` begins the log line.
    cancel_close_result close_all_metatrader(int target_id, const char* label);
    // After the target's cancels: waits until they are finished (or the deadline), renews the positions, asks the
    // target for the contracts of those it holds that the copier has not loaded (within the deadline) and closes.
    // `cancelled` holds the uids the whole stop cancelled, of this target and of others; `still_working` (when
    // given) gets the number of this target's cancelled orders still working at the deadline.
    std::string close_after_cancels(int target_id, const std::set<int64_t>& cancelled, const std::string& accounts,
                                    long long deadline_ms, closed_positions& done, int* still_working = nullptr);
    void send_amended(pending_order& order, long long uid, int transmit, const char* function);

    std::atomic<bool> stopped_{false};
    zorbex::target_manager tm_;
    const int configured_tid_ = 1;
    // Held while the active target is worked out and announced: a caller that worked it out from an older state
    // would otherwise announce a switch back to it after a newer caller announced the current one.
    std::mutex active_mutex_;
    int announced_tid_ = 0;

    // Reported currencies of the missing-rate warning.
    mutable std::mutex fx_mutex_;
    std::set<std::string> fx_reported_;

    // Targets whose master account was checked since they last became synced; written on the core thread.
    mutable std::mutex verified_mutex_;
    std::set<int> verified_;

    std::atomic<int> connection_status_{0};
    std::shared_ptr<ibapi::fa_allocation_map> fa_map_;
    bool account_info_ = false;

    std::atomic<bool> uid_block_ok_{false};
    bool registry_open_ = false;
    long long next_uid_retry_ms_ = 0;
    uid_range range_;

    std::vector<core::views::target_view> told_;
    bool told_once_ = false;

    // Errors counted per target.
    mutable std::mutex errors_mutex_;
    std::map<int, int> error_counts_;
    std::function<long long()> clock_;
    std::atomic<int> log_level_{2};

    // The live order map: uid to the order the facade placed itself.
    std::mutex pending_mutex_;
    std::map<long long, pending_order> pending_;

    mutable std::mutex protection_mutex_;
    std::map<int, std::shared_ptr<zorbb_acc_protection>> protections_;
    // True when this NetLiquidation report of the account is a new reading of the login's total: the report of the
    // login's summary row when it has one; else the report after which every account holding a NetLiquidation has
    // reported since the last reading, or a second report of one account before that.
    bool ends_account_update(int target_id, const std::string& account);
    std::mutex update_mutex_;
    std::map<int, std::set<std::string>> reported_since_reading_;  // per target

    // ---- contract store state (contract_mutex_ guards the five containers, never held while calling out) ---
    void request_contract_by_conid(int32_t uid);
    // The cached contract, else asked of the IB target, waited for (at most timeout_ms) and cached; none when it
    // cannot be had in that time.
    std::shared_ptr<qv_ib_contract> load_contract_waiting(int32_t uid, int target_id, int timeout_ms);
    // The lowest IB target's id and state text for a refusal ("still connecting" / "not connected").
    std::pair<int, const char*> contract_target_refusal() const;
    mutable std::mutex contract_mutex_;
    std::map<int32_t, std::shared_ptr<qv_ib_contract>> contract_cache_;
    std::set<int32_t> conid_pending_;
    std::set<int32_t> learn_pending_;
    std::map<std::string, std::shared_ptr<qv_ib_contract>> symbol_cache_;
    std::set<std::string> symbol_pending_;
    // ---- end of the contract store state ---------------------------------------------------------------------

    std::shared_ptr<qv_log> log_;
    std::shared_ptr<config_handler> config_;
};
