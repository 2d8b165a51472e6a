#pragma once
// zorb_metatrader: one copy source of any kind - a MetaTrader terminal whose source EA talks to the bridge, an IBKR
// login, a Signal API client or a channel another copier publishes - built from its stored row (table mtinstance)
// and held by the registry of sources under its instance hash.
//
// A source has two numbers, and each is used only where it belongs:
// - the instance hash `mtinstance_hash()`: FNV-1a 64 of the identity text, fixed at first use, unsigned; stored as
//   int64 it is negative for about half of the sources and printed with "%llu". The registry's key, the routing
//   event's source, the order registry's source id and the order reference's "s".
// - the source id `mtinstance_hash_signed()`: that hash read as signed and made non-negative. The row's uid, the
//   connectors' source_uid, routes, exclusions, ignore notes and the performance ledger.
// The one way from the hash to the id is mtinstance_hash_signed (and the registry's hash2uidDB); never a cast.
//
// Threads: the bridge's message thread (hello, intake, stacking), the source's own dispatch thread, the core thread
// (routing, operations), send threads and frontends (names, state). Three recursive locks guard the fields, nested
// in this order when they nest: the state lock (copy mode, unknown message types, the dispatch thread's start), the
// identity lock (names, token, log folder, cached hash), the money lock (balance, equity). The stack of held
// commands has a lock of its own, shared by the bridge thread and the dispatch thread; the sync lock guards the
// source's reports and the armed repair run and is never held across a call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "liball/std/process_info_qv.h"
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_protected_queue.h"
#include "liball/std/qv_shared_ptr_queue.h"
#include "liball/std/qv_type_to_type.h"
#include "liball/std/qv_uid.h"
#include "src/dbinterface/mt_instance_record.h"
#include "src/globals/ea_messages.h"
#include "src/mapping/mapping_sizing.h"
#include "src/mtinstance/number_block_operator.h"
#include "src/routing/run/executor_slot.h"
#include "src/routing/older_model/mtorder_links.h"
#include "src/routing/run/position_book.h"
#include "src/routing/links/routed_source.h"

class config_handler;
class mt_ib_order;
class qv_log;
class qv_mt_protocol;
class qv_zorb_execution;
class zorb_order_stack;
class zorbex_mt_database;
class zorb_contract;
struct zorbex_route;
namespace ibapi {
class fa_allocation;
class fa_allocation_map;
}  // namespace ibapi
namespace routing {
class executor;
struct actual_action;
struct command;
struct mt_event;
}  // namespace routing

// A position report waiting for the dispatch thread, with the moment the copier received it (Unix ms): a repair
// run on it judges no copy filled after that.
struct waiting_sync_report {
    qv_mfc_str report;
    int64_t received_ms = 0;
};

// One held trade command of a source (see stack_mt_message).
struct stacked_mt_cmd {
    std::shared_ptr<qv_mt_protocol> message;
    std::chrono::steady_clock::time_point arrival;
    // The order or position it belongs to: the ticket on MetaTrader 4, else the position id (the ticket when
    // that is 0); 0 on a netting account, whose commands are never netted.
    unsigned long long key = 0;
    // routing::classify of the message, 0..8.
    int kind = 0;
};

class zorb_metatrader : public qv_uid::uidm_<int>,
                        public std::enable_shared_from_this<zorb_metatrader>,
                        public ea_instance,
                        public routing::routed_source,
                        public mtorder_source,
                        public mapping::sizing_source {
public:
    using text = qv_mfc_str;
    using clock = std::chrono::steady_clock;
    using order_status_map = qv_type_to_type<long long, int>;

    // Source kinds; any other value is a MetaTrader source.
    static constexpr int kind_metatrader = 0;
    static constexpr int kind_ibkr = 1;
    static constexpr int kind_signal = 2;
    static constexpr int kind_remote = 3;

    zorb_metatrader(const mt_instance_record& row, std::shared_ptr<config_handler> config,
                    std::shared_ptr<order_status_map> shared_map);
    // Stops the dispatch thread first.
    ~zorb_metatrader() override;
    zorb_metatrader(const zorb_metatrader&) = delete;
    zorb_metatrader& operator=(const zorb_metatrader&) = delete;

    // --- stored row and identity from the EA ---
    // Magic lists, FA allocation, kind and IB address from the row; names, token, switches and the hash stay.
    void update_from_db_record(const mt_instance_record& row);
    // Copy mode, versions, company and account of an EA's registration, when the registry admits its copy mode.
    // Needs a shared owner (it raises a source event carrying the source).
    bool update_from_parser(std::shared_ptr<qv_mt_protocol> message);
    void set_source_token(const text& token);
    // Opens the per-instance orders database once; always true (the database reports its own failures).
    bool create_database();

    // Guarded copies (identity lock).
    text location() const override;
    void location(const text& folder);
    text exename() const;
    text company() const;
    text mt_account() const override;
    text source_token() const;
    text remote_key() const;
    text label() const;
    void set_label(const text& name);
    // The peer address of the EA's terminal as the bridge saw it at registration; empty for a local terminal.
    text peer_ip() const;
    void set_peer_ip(const text& address);

    int version() const { return version_.load(); }
    int mt_version() const override { return version_.load(); }
    int source_kind() const override { return source_kind_.load(); }
    bool active() const override { return active_.load(); }
    void set_active(bool on) { active_.store(on); }
    bool visible() const { return visible_.load(); }
    void set_visible(bool on) { visible_.store(on); }
    bool published() const { return published_.load(); }
    void set_published(bool on) { published_.store(on && source_kind() != kind_remote); }
    bool deleted() const { return deleted_.load(); }
    void mark_deleted() { deleted_.store(true); }
    text ib_host() const;
    int ib_port() const;
    int ib_client_id() const;
    text ib_account() const;
    // The IB master account the login is checked against at its next connect; the identity keeps the old one.
    void set_ib_account(const text& account);
    int ea_version() const { return ea_version_.load(); }
    int dll_version() const { return dll_version_.load(); }
    int ea_copy_mode() const { return ea_copy_mode_.load(); }
    int copy_mode() const;

    // --- money ---
    double balance() const;
    double equity() const;
    // The factor by which the routing engine scales a source order for one connector (its multiplier, times the
    // net liquidation value the connector trades against over the source balance when the balance factor is armed
    // and both are known: the named account's or FA group's, else the target login's).
    double route_size_factor(const zorbex_route& route) const override;
    // Source lots to target units for the current target: the mapping's factor of the symbol on that connector
    // when the mapping decides, else the contract's lot factor. A positive factor scales (|lots| x factor x the
    // source's lot multiplier, rounded half up, at least 1); a negative one is a fixed size of its magnitude; 0, no
    // contract or 0 lots give 0.
    int32_t LotsToShares(const std::shared_ptr<zorb_contract>& contract, const text& symbol, double lots);
    double lot_multiplier() const { return lot_multiplier_.load(); }

    // --- FA allocation ---
    std::shared_ptr<ibapi::fa_allocation> get_allocation(std::shared_ptr<ibapi::fa_allocation_map> map, bool refresh);
    std::shared_ptr<ibapi::fa_allocation> set_allocation(int type, const text& name,
                                                         std::shared_ptr<ibapi::fa_allocation_map> map);
    int alloc_type() const override;
    text alloc_name() const override;
    // The stored source keeps no allocation method or percentage: empty and 0 (the placement then sends "NetLiq").
    text active_alloc_method() const override { return text(); }
    double alloc_pct() const override { return 0; }

    std::shared_ptr<zorb_order_stack> order_stack() const override;
    std::shared_ptr<mtorder_source> shared_source() override { return shared_from_this(); }
    void release_order_stack();
    std::shared_ptr<zorbex_mt_database> dbhandler() const override;
    std::shared_ptr<config_handler> configuration() const override { return config_; }
    std::shared_ptr<order_status_map> shared_map() const { return shared_map_; }
    void allow_order_status_broadcast(bool on) { order_status_broadcast_.store(on); }
    bool allow_order_status_broadcast() const override { return order_status_broadcast_.load(); }

    // --- magic-number lists ---
    int blocked_by_magic(unsigned long long n) const { return magic_filter_.block_code(n); }
    void positive_magic(const text& list) { magic_filter_.from_positive_list(list); }
    void negative_magic(const text& list) { magic_filter_.from_negative_list(list); }
    text positive_magic() const { return magic_filter_.to_positive_list(); }
    text negative_magic() const { return magic_filter_.to_negative_list(); }

    // --- identity and names ---
    uint64_t mtinstance_hash() const override;
    int64_t mtinstance_hash_signed() const override;
    // The one rule from an instance hash to a source id: the hash read as signed, made non-negative (-2^63 stays).
    static int64_t source_id_of(uint64_t hash);
    bool running() const;
    bool valid() const;
    text kind_name() const;
    text source_label() const;
    std::string display_name() const override;
    text fingerprint(const text& separator) const;
    text fingerprint_short() const override;
    // True the first time this source reports the EA message type.
    bool note_unknown_msgt(int msgt);

    // --- logs ---
    bool create_instance_loggers();
    text desired_log_name() const;
    text log_name() const override;
    std::shared_ptr<qv_log> logger() const override;
    // The source's own log, else the main log.
    std::shared_ptr<qv_log> log_or_main() const;
    std::shared_ptr<qv_log> db_logger() const;
    std::shared_ptr<qv_log> exec_logger() const;
    text path_instance_log() const;
    text path_route_trail(int route) const;
    // Texts are written as they are, never read as formats.
    bool log_order(const std::shared_ptr<mt_ib_order>& order, const text& text1, const text& text2, int level,
                   const text& ticket) override;
    void log_mt_msg(std::shared_ptr<qv_mt_protocol> message, const text& line, int level);
    bool log_execution(std::shared_ptr<qv_zorb_execution> execution, const text& replaces) override;
    void log_admin_msg(const text&, int) {}

    // --- EA message intake and boarding ---
    void push_message(std::shared_ptr<qv_mt_protocol> msg, bool no_hold);
    void begin_boarding();
    void end_boarding(bool reported);
    bool boarding_active();
    bool boarding() const { return boarding_.load(); }
    // Steady-clock milliseconds at which the quiet period after the last boarding ends; 0 before any.
    int64_t boarding_ended_ms() const { return boarding_ended_.load(); }
    bool boarding_or_quiet() const override;
    bool set_new_message_event();
    bool orders_report(std::string& out) const;
    // Stores an orders report received for this source (a remote source's, from its sender), stamped now.
    void set_orders_report(const text& orders);
    int64_t orders_report_time() const;
    bool net_report(std::string& out) const;
    void timeout_seconds(unsigned seconds);
    // No terminal processes are watched on this platform.
    bool process_running() const { return false; }
    size_t queued_messages();
    // Drops every trade message still queued or stacked, for a source that is being deleted: a deleted source's
    // messages are never routed. A stop alone keeps them for the next start. The number dropped.
    size_t discard_waiting_messages();

    // --- stacked commands ---
    int stack_mt_message(std::shared_ptr<qv_mt_protocol> msg);
    // Moves every message still waiting in the queue onto the stack, in its order.
    void stack_waiting_queue();
    std::shared_ptr<qv_mt_protocol> pop_next_stacked_message(std::set<unsigned long long>& expired);
    const char* stacked_command_drop_reason(const stacked_mt_cmd& cmd, const clock::time_point& now,
                                            std::set<unsigned long long>& expired) const;
    size_t stacked_count() const;
    // A trade message as the routing run will classify it: kind, mode, ticket and position (no symbol or prices).
    routing::mt_event trade_event_of(qv_mt_protocol& msg) const;
    // Whether the event cancels or closes an order of this source that the order registry holds a copy of (booked
    // under the raw instance hash and the order's position key). Such an event must reach the routing run, which
    // withdraws the copy whatever became of the stack or of the symbol's mapping since it was placed.
    bool withdraws_booked_copy(const routing::mt_event& e) const;

    // --- dispatch thread ---
    bool start_thread();
    // Never from the dispatch thread itself.
    bool stop_thread();
    void wait_for_new_message();
    bool dispatch_mt_message(std::shared_ptr<qv_mt_protocol> msg);
    bool note_refused(std::shared_ptr<qv_mt_protocol> msg, int reason, long long ticket);
    bool has_sync_command();
    // Takes every waiting position report and answers the newest ("#" when none waits), with the moment it was
    // received into *received_ms when given (0 with "#").
    text pop_next_sync_command(int64_t* received_ms = nullptr);

    // --- the routing engine's members ---
    int routing_take_over(std::shared_ptr<qv_mt_protocol> msg, std::vector<routing::command>* commands);
    // The routing run of one event (virtual: tests stand in for the engine).
    virtual bool routing_run_event(const routing::mt_event& event, int mt_ordertype,
                                   std::vector<routing::command>* commands);
    int routing_drain();
    // Writes into the source's log where the planned commands and the actions another order path took differ
    // (the "[DIVERGENCE]" lines); nothing without a log or when both lists are empty.
    void routing_compare(const std::vector<routing::command>& planned, const std::vector<routing::actual_action>& done,
                         double tolerance);

    // --- position reports ---
    // Handles one position report: the reported net, the book check and, when Maintain Source Positions is armed,
    // the repair run. received_ms is when the copier received the report (Unix ms; 0: now); it is kept with the
    // report, and the run leaves alone the copies filled after it. Answers the quantity the run queued to be squared
    // off (0 when not armed).
    int process_sync_command(const text& report, int64_t received_ms = 0);
    void set_net_report(const text& report);
    // Replaces the reported net (symbols trimmed and upper case, exact zeros left out) and marks it received.
    void set_reported_net(const std::map<std::string, double>& report);
    bool reported_net(std::map<std::string, double>& out) const;
    // The net report's items, summed per symbol as received; false (and nothing) when none came.
    bool net_report_map(std::map<std::string, double>& out) const;
    // Drops the book's symbols the report shows flat and warns where the net differs; answers the positions dropped.
    int position_book_reconcile_report(const std::map<std::string, double>& report);
    // Withdraws the copies of resting entries (booked as pending orders: a limit or stop price above 0) that the
    // order list (received at report_ms) no longer names; answers the tickets withdrawn. Market copies are never
    // judged by it: MetaTrader does not list them.
    int reconcile_orders_report(const text& orders, long long report_ms);

    // --- Maintain Source Positions ---
    // Arms the run for one target (below 1: every target) and starts it as far as the source allows. On the core
    // thread: a Signal API or Client Mode source with a report runs at once, on this thread; a MetaTrader source
    // asks its EA for a report, or queues its last one for its dispatch thread.
    void request_position_sync(int target_id);
    // Disarms; true (with the chosen targets) when the source was armed.
    bool take_position_sync_request(std::set<int>& targets);
    bool position_sync_armed() const { return position_sync_armed_.load(); }
    // Closes, on the targets in scope (0: every target), what this copier holds for the source where `positions`
    // shows the source flat; opens nothing. Answers the quantity queued. A symbol whose lots are not finite is left
    // alone. When report_ms (when the copier received the report `positions` comes from, Unix ms) is above 0, a
    // position whose newest fill was booked after it is left alone too: the report cannot have seen that fill.
    int square_off_own_positions(const std::map<std::string, double>& positions, const std::set<int>& targets,
                                 bool user_run, const char* reason, int64_t report_ms = 0);
    // Warns once per symbol and connector where the source holds a position that a target in scope does not.
    int report_unmatched_positions(const std::map<std::string, double>& positions, const std::set<int>& targets);
    // An IBKR source's repair run (through the IBKR sources): -1 when they cannot run it.
    int ibkr_source_reconcile(int target_id);

    // --- copy mode and messages to the EA ---
    int mode(int m);
    text copy_mode_str() const;
    void b2mt_send_mode();
    void b2mt_detach_expert();
    void b2mt_send_all_information();
    void b2mt_send_account_data(bool with_positions);
    void b2mt_send_send_loglevel(int);
    text CreateOCAName(unsigned long long ticket) const override;
    // Marks the position as closed by the copier at its targets.
    void addPosidClosed(uint64_t position_id) override;
    bool posid_closed(uint64_t position_id) const;

    // --- bridge connection (the registry binds and releases it) ---
    long socket_id() const override { return socket_.load(); }
    long ea_socket() const override { return socket_.load(); }
    bool registered() const override { return socket_.load() != 0; }
    void socket(long id) { socket_.store(id); }

    // --- source position book (the routing engine keeps it) ---
    void position_book_clear() { position_book_.clear(); }
    routing::position_book& position_book() { return position_book_; }
    routing::position_book& book() override { return position_book_; }
    routing::executor_slot& exec_slot() override { return exec_slot_; }

    // The terminal's folder and program names, for the registry's process list.
    qv_process_info process_info{gtstring<char>(), gtstring<char>()};

private:
    void dispatch_loop();
    void wake();
    // Writes the trail's line of the message's arrival, with the moment the intake took it.
    void trail_received(qv_mt_protocol& msg);
    // Stacks a message that is held, after the messages still waiting in the dispatch queue (they came first).
    void stack_after_queued(std::shared_ptr<qv_mt_protocol> msg);
    void read_magic_lists(const mt_instance_record& row);
    void copy_address(const mt_instance_record& row);
    text identity_text() const;
    text folder_name() const;
    void post_to_ea(const text& message);

    // Reports (sync lock) and boarding.
    mutable std::mutex sync_mutex_;
    text orders_report_;
    int64_t orders_report_time_ = 0;
    bool orders_report_received_ = false;
    text net_report_;
    bool net_report_received_ = false;
    text last_sync_report_;
    int64_t last_sync_report_ms_ = 0;
    std::atomic<bool> position_sync_armed_{false};
    std::set<int> position_sync_targets_;
    std::set<int> unknown_msgt_seen_;
    std::atomic<bool> boarding_{false};
    std::atomic<int64_t> boarding_started_ns_{0};
    std::atomic<int64_t> boarding_ended_{0};
    unsigned timeout_seconds_ = 0;

    // Dispatch thread and its wake-up.
    std::unique_ptr<std::thread> dispatch_thread_;
    std::atomic<bool> stop_requested_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_cv_;
    bool new_message_ = false;

    std::shared_ptr<config_handler> config_;
    std::shared_ptr<order_status_map> shared_map_;
    std::shared_ptr<qv_log> instance_log_, db_log_, exec_log_;
    text log_folder_in_use_, log_name_in_use_;
    qv_shared_ptr_queue<qv_mt_protocol> message_queue_{"qv_shared_ptr_queue", true};
    mutable std::mutex stack_mutex_;
    std::deque<stacked_mt_cmd> stacked_commands_;
    // The market entries the stack's replay dropped as too old: their later changes and closes on the stack are
    // dropped with them, also when a report or a stop interrupts the replay and it goes on later (a stop ends the
    // dispatch thread, and the next start's goes on). Only the dispatch thread touches it.
    std::set<unsigned long long> stack_expired_;
    qv_protected_queue<waiting_sync_report> sync_commands_;

    std::shared_ptr<ibapi::fa_allocation> allocation_;
    int alloc_type_ = 0;
    text alloc_name_;
    std::shared_ptr<zorbex_mt_database> database_;
    std::shared_ptr<zorb_order_stack> order_stack_;
    std::atomic<bool> order_status_broadcast_{true};
    std::atomic<int> ea_copy_mode_{0};
    int copy_mode_ = 1;

    // Identity.
    text location_, exename_, company_, account_;
    std::atomic<int> version_{0};
    mutable text fingerprint_short_cache_;
    text source_token_;
    std::atomic<int> source_kind_{0};
    text ib_host_;
    int ib_port_ = 0;
    int ib_client_id_ = 0;
    text ib_account_;
    text label_;
    text remote_key_;
    text peer_ip_;
    std::atomic<bool> visible_{true};
    std::atomic<bool> published_{false};
    std::atomic<bool> active_{true};
    std::atomic<bool> deleted_{false};
    std::atomic<long> socket_{0};
    // Set once under identity_mutex_, read without it: the routing run asks for it several times per target.
    mutable std::atomic<uint64_t> instance_hash_cache_{0};
    std::atomic<int> ea_version_{0};
    std::atomic<int> dll_version_{0};

    routing::position_book position_book_;
    routing::executor_slot exec_slot_;
    std::set<uint64_t> closed_position_ids_;

    double balance_ = 0;
    double equity_ = 0;
    number_block_operator magic_filter_;

    mutable std::recursive_mutex state_mutex_;
    mutable std::recursive_mutex identity_mutex_;
    mutable std::recursive_mutex money_mutex_;
    std::atomic<double> lot_multiplier_{1.0};
};
