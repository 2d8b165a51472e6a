#pragma once
// The target manager's inner state, shared by its source files.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/ib_copier_core/target_manager.h"

namespace zorbex {

using api_ptr = std::shared_ptr<rororudu::RoRoruduApi>;

target_state map_state(rororudu::CopierState state);

struct target_manager::impl {
    // One queued report: run on the polling thread; kind and target name it when it throws.
    struct queued {
        const char* kind;
        int target_id;
        std::function<void()> run;
    };

    impl();
    // Stops every connection and takes its callbacks away first: the queue they report into dies with this.
    ~impl();

    // Appends under the queue mutex, then calls the queued hook with no lock held. Any thread.
    void enqueue(const char* kind, int target_id, std::function<void()> run);
    // The connections in ascending id order, each held for the caller, so that no lock is held while one is used.
    std::vector<std::pair<int, api_ptr>> all_api() const;
    api_ptr api(int target_id) const;
    // Installs the six callbacks of a new connection of this target; each only builds its record and queues it.
    void wire(rororudu::RoRoruduApi& api, int target_id);
    void report_order(int target_id, const rororudu::OrderStatusInfo& report);
    void report_execution(int target_id, const rororudu::ExecutionInfo& report);
    void report_value(int target_id, const rororudu::AccountValue& value);
    void report_position(int target_id, const rororudu::PositionInfo& position);
    void report_error(int target_id, const rororudu::ErrorInfo& error);
    // The state is mapped here and delivered in poll only when it differs from the last one delivered.
    void report_state(int target_id, rororudu::CopierState state);
    // Each connection's own queued work, then the queued reports in order, each guarded: an exception is logged
    // with its kind and target and the next report runs.
    void poll();

    std::shared_ptr<rororudu::UidAllocator> uids;

    mutable std::shared_mutex apis_mutex;
    std::map<int, api_ptr> apis;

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
};

}  // namespace zorbex
