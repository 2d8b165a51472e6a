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
#include <set>
#include <string>
#include <vector>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "liball/std/qv_mfc_str.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/order_target.h"
#include "src/core/target_view.h"

class config_handler;
class qv_log;
class zorb_globals;
class zorbb_acc_protection;

// What the copier has of FA allocations in this build: nothing. Callers always work without one.
namespace ibapi {
struct fa_allocation {
    std::string account_names() const { return {}; }
};
struct fa_allocation_map {
    std::shared_ptr<fa_allocation> find_allocation(int, const std::string&) const { return {}; }
};
}  // namespace ibapi

// The account-buffer key of an account-value tag; -1 for a tag the buffers do not keep.
int ib_acc_tag_to_key(const std::string& tag);

class ib_api : public ib_contract_facade {
public:
    using text = qv_mfc_str;

    // Where the facade finds the session's global state (installed by the session; none: no targets, no views).
    static void set_globals_source(std::function<zorb_globals*()> source);
    static zorb_globals* globals();

    // How a MetaTrader target's backend is made; without one a MetaTrader target cannot be connected.
    static void set_mt_backend_factory(std::function<std::shared_ptr<zorbex::ext_backend>(int)> factory);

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
    int current_target();
    using target_scope = core::order_target_scope;
    // The one gate of every order path: the target's master account is checked since it last became synced, or
    // it has none, or it is simulated.
    bool target_verified(int target_id) const;
    bool can_place_orders() const;
    bool can_place_orders(int target_id) const;
    bool any_target_ready() const;
    int update_connection_status(double share);
    void set_disconnected();
    // Slow-chain step "target links".
    void note_target_links();

    // ---- connection of the targets ----------------------------------------------------------------------------
    int CONNECT(const text& host, int port, int client_id, int channels, int unused);
    bool CONNECT_TARGET(int target_id);
    int DISCONNECT_TARGET(int target_id);
    int SET_SIM_TARGETS(int count, int delay_ms);
    int SIM_TARGET_COUNT() const { return tm_.sim_target_count(); }
    void SET_SIM_REPLY_DELAY(int ms) { tm_.set_sim_reply_delay(ms); }
    // Slow-chain step "master account check".
    void VERIFY_TARGET_ACCOUNTS();
    int TARGET_STATE(int target_id) const override;
    double TARGET_NLV(int target_id) const { return tm_.net_liquidation(target_id); }
    void TARGET_OPEN_ITEMS(int target_id, int& positions, int& orders) const;
    int DISCONNECT(long long);
    text GET_ACC_NAME(int index);
    double GET_ACC_VAL(int code, const text& account);
    int REQ_ACC_UPDATE(const text&, int, int) { return 0; }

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

    // ---- contract store (the contract-store issue fills this block) ------------------------------------------
    std::shared_ptr<qv_ib_contract> LOAD_CONTRACT(int32_t uid) override;
    bool UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract> contract) override;
    bool UPDATE_CONTRACT_CUSTOM_FIELD(int32_t uid, const ib_contract_facade::text& custom_field) override;
    std::shared_ptr<qv_ib_contract> ROLL_FUTURE(int32_t uid) override;
    int REFLECT_CONTRACTS_VEC(const ib_contract_facade::text& filter) override;
    // ---- end of the contract store -----------------------------------------------------------------------------

    // ---- closing, cancels and the emergency stop ----------------------------------------------------------------
    ib_contract_facade::text CLOSE_POSITION(int32_t uid, const ib_contract_facade::text& account_filter,
                                            const ib_contract_facade::text& reference, int unused) override;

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
    // Installs the target manager's subscribers; reports reach them on the core thread.
    void wire_core_events();

    std::atomic<bool> stopped_{false};
    zorbex::target_manager tm_;
    const int configured_tid_ = 1;
    std::atomic<int> announced_tid_{0};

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

    std::shared_ptr<qv_log> log_;
    std::shared_ptr<config_handler> config_;
};
