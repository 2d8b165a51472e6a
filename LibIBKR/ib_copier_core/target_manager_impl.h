#pragma once
// The target manager's inner state, shared by its source files.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"

namespace zorbex {

using api_ptr = std::shared_ptr<rororudu::RoRoruduApi>;

target_state map_state(rororudu::CopierState state);

struct target_manager::impl {
    // One queued report: run on the polling thread; kind and target name it when it throws. A report with a
    // `newest_of` key is passed over when a later report of the same poll carries the same key.
    struct queued {
        const char* kind;
        int target_id;
        std::function<void()> run;
        std::string newest_of;
    };

    struct sim_target {
        std::string name;
        std::vector<std::string> accounts;
        double net_liquidation = 1000000.0;
        std::vector<position_row> positions;
        std::int64_t next_order_id = 1;
        std::int32_t reply_delay_ms = 0;
    };
    struct sim_pending {
        std::int64_t due_ms;
        int target_id;
        std::function<void()> reply;
    };
    class target_sink;

    impl();
    // Unbinds every backend and stops every connection, taking its callbacks away first: the queue they report
    // into dies with this.
    ~impl();

    // Appends under the queue mutex, then calls the queued hook with no lock held. Any thread.
    void enqueue(const char* kind, int target_id, std::function<void()> run, std::string newest_of = {});
    // The connections in ascending id order, each held for the caller, so that no lock is held while one is used.
    std::vector<std::pair<int, api_ptr>> all_api() const;
    api_ptr api(int target_id) const;
    // The state of the target's connection, if it has one: read under the lock, without holding the connection
    // (the routing run asks it for every command, and the copy's shared count is contended by the send threads).
    std::optional<rororudu::CopierState> api_state(int target_id) const;
    // Installs the six callbacks of a new connection of this target; each only builds its record and queues it.
    void wire(rororudu::RoRoruduApi& api, int target_id);
    void report_order(int target_id, const rororudu::OrderStatusInfo& report);
    void report_execution(int target_id, const rororudu::ExecutionInfo& report);
    void report_value(int target_id, const rororudu::AccountValue& value);
    void report_position(int target_id, const rororudu::PositionInfo& position);
    void report_error(int target_id, const rororudu::ErrorInfo& error, bool request = false);
    // The state is mapped here and delivered in poll only when it differs from the last one delivered.
    void report_state(int target_id, rororudu::CopierState state);
    // Queue a record for its subscriber; IB connections and external sinks both report through these.
    void deliver_order(order_event event);
    void deliver_execution(execution_event event);
    void deliver_value(int target_id, acct_value value);
    void deliver_position(int target_id, position_row row);
    void deliver_error(error_event event);
    // Stops a connection that no longer speaks for its target (its state is not passed on) and keeps it for the
    // next poll; the order actions waiting in its buffer are settled as never sent (`why`), as it replays none.
    // Any thread; off the connections lock, as a send thread or a poll may still be inside it.
    void retire(api_ptr old, const char* why);
    // Each connection's own queued work (a retired connection's once more), the queued reports in order, then the
    // simulated replies that are due; each guarded. A position report superseded by a later one of the same target,
    // account and contract in the same poll is not delivered.
    void poll();
    // Runs one report or reply; an exception is logged with its kind and target and goes no further.
    static void run_guarded(const char* kind, int target_id, const std::function<void()>& run);

    // simulated targets
    void add_sim(const target_cfg& cfg);
    bool is_sim(int target_id) const;
    // Queues a reply due at that moment of the steady clock (ms), run by the first poll after it.
    void sim_reply(int target_id, std::int64_t due_ms, std::function<void()> reply);
    void run_due_sim_replies();
    // Nothing for an id that is no simulated target; else the uid, or -1 when none could be had.
    std::optional<long long> sim_place(int target_id, const order_request& request);
    // A modify (with the request) or a cancel (without); nothing for an id that is no simulated target.
    std::optional<int> sim_answer(int target_id, long long uid, const order_request* request);

    // external targets
    std::shared_ptr<ext_backend> ext_of(int target_id) const;
    // Every backend in target-id order.
    std::vector<std::shared_ptr<ext_backend>> all_ext() const;
    void unbind_all_ext();
    // Unbinds the target's backend and forgets it.
    void remove_ext(int target_id);

    std::shared_ptr<rororudu::UidAllocator> uids;

    mutable std::shared_mutex apis_mutex;
    std::map<int, api_ptr> apis;
    // Connections replaced or removed, already stopped: the next poll runs what they queued (a contract request
    // they failed or answered) and releases them. Under apis_mutex.
    std::vector<api_ptr> retired;

    std::function<void(const order_event&)> order_sub;
    std::function<void(const execution_event&)> execution_sub;
    std::function<void(int, const acct_value&)> value_sub;
    std::function<void(int, const position_row&)> position_sub;
    std::function<void(const error_event&)> error_sub;
    std::function<void(int, target_state)> state_sub;

    std::map<int, target_state> delivered;  // polling thread only

    std::mutex queue_mutex;
    std::deque<queued> queue;
    std::atomic<void (*)()> queued_hook{nullptr};

    // Taken before the connections lock where both are held.
    mutable std::recursive_mutex sim_mutex;
    std::map<int, sim_target> sims;
    std::deque<sim_pending> pending;

    mutable std::mutex ext_mutex;
    std::map<int, std::shared_ptr<ext_backend>> exts;
    std::map<int, std::unique_ptr<target_sink>> sinks;
    // The sinks of removed backends: a backend's thread may still be reporting through one it read before it was
    // unbound, so they live as long as the manager.
    std::vector<std::unique_ptr<target_sink>> removed_sinks;
};

// Every report is stamped with the sink's target id: a backend reports for its own target only, so a fill can
// never be booked to another target's copy.
class target_manager::impl::target_sink final : public ext_sink {
public:
    target_sink(impl& owner, int target_id) : owner_(owner), id_(target_id) {}
    void order(const order_event& event) override {
        order_event e = event;
        e.target_id = id_;
        owner_.deliver_order(std::move(e));
    }
    void execution(const execution_event& event) override {
        execution_event e = event;
        e.target_id = id_;
        owner_.deliver_execution(std::move(e));
    }
    void account(const acct_value& value) override { owner_.deliver_value(id_, value); }
    void position(const position_row& row) override { owner_.deliver_position(id_, row); }
    void error(const error_event& event) override {
        error_event e = event;
        e.target_id = id_;
        owner_.deliver_error(std::move(e));
    }
    void after_reports(std::function<void()> then) override { owner_.enqueue("backend state", id_, std::move(then)); }

private:
    impl& owner_;
    const int id_;
};

}  // namespace zorbex
