/*
 * Keeps the run's order statistics behind separate locks: one for the seen execution ids, one for
 * the execution records, one for the order errors and the object's own mutex for the costs, so
 * these groups do not block each other. The newest object registers itself in the global pointer.
 * Old ids are forgotten during the next execution_detected() call, not by a timer.
 */
#include "src/globals/qv_global_order_statistics.h"

#include <chrono>

#include "src/core/zorbex_log.h"

qv_global_order_statistics* __global_order_statistics = nullptr;

namespace {

int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

qv_global_order_statistics::qv_global_order_statistics(std::shared_ptr<qv_log> log, std::function<int64_t()> now_ms)
    : qv_mutex(gtstring<char>("qv_global_order_statistics")),
      log_(std::move(log)),
      now_ms_(now_ms ? std::move(now_ms) : std::function<int64_t()>(steady_now_ms)) {
    __global_order_statistics = this;
}

qv_global_order_statistics::~qv_global_order_statistics() {
    {
        std::lock_guard<std::mutex> g(executions_lock_);
        executions_.clear();
    }
    // Clears the pointer only if it still names this object; a later one may have taken it over.
    if (__global_order_statistics == this) __global_order_statistics = nullptr;
}

bool qv_global_order_statistics::execution_detected(const text& id) {
    std::lock_guard<std::recursive_mutex> g(seen_lock_);
    const int64_t now = now_ms_();
    // Runs before the lookup, so an id that is a week old counts as new again. A repeated id keeps
    // its first time; seeing it again does not prolong it.
    forget_old_ids(now);
    if (seen_.count(id)) return true;
    seen_.emplace(id, now);
    seen_order_.emplace_back(now, id);
    return false;
}

void qv_global_order_statistics::forget_old_ids(int64_t now) {
    size_t forgotten = 0;
    // Entries are appended in time order, so the loop can stop at the first young one. An id seen
    // at 1000 ms is dropped once the clock reaches 604801000 ms.
    while (!seen_order_.empty() && now - seen_order_.front().first >= seen_id_keep_ms) {
        seen_.erase(seen_order_.front().second);
        seen_order_.pop_front();
        ++forgotten;
    }
    if (forgotten > 0)
        zorbex_log::printa(log_, 3, "execution_detected", false,
                           "[FILLS] %zu execution id(s) handled over a week ago are forgotten", forgotten);
}

void qv_global_order_statistics::add_execution(std::shared_ptr<qv_zorb_execution> record) {
    if (!record) return;
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> g(executions_lock_);
        executions_.push_back(std::move(record));
        // A tenth over the limit goes at once: one line now and then, not one per fill.
        if (executions_.size() > executions_kept + executions_kept / 10) {
            // At 11001 records the threshold of 11000 is passed and the oldest 1001 go, leaving
            // 10000.
            dropped = executions_.size() - executions_kept;
            executions_.erase(executions_.begin(), executions_.begin() + static_cast<long>(dropped));
        }
    }
    // Logged after the lock is released, so that writing the line does not hold up other threads'
    // fills.
    if (dropped > 0)
        zorbex_log::printa(
            log_, 3, "add_execution", false,
            "[FILLS] the %zu oldest execution record(s) of this run are let go - the newest %zu are kept", dropped,
            executions_kept);
}

std::vector<std::shared_ptr<qv_zorb_execution>> qv_global_order_statistics::executions() const {
    std::lock_guard<std::mutex> g(executions_lock_);
    // The list is copied under the lock, but the records in it are shared with the caller.
    return {executions_.begin(), executions_.end()};
}

void qv_global_order_statistics::add_costs_saved(double amount) {
    qv_lock g(*this);
    costs_saved_sum_ += amount;
    costs_saved_count_ += 1.0;
}

double qv_global_order_statistics::avg_costs_saved() {
    qv_lock g(*this);
    return costs_saved_count_ > 0 ? costs_saved_sum_ / costs_saved_count_ : 0.0;
}

void qv_global_order_statistics::add_order_error(const text& error) {
    std::lock_guard<std::recursive_mutex> g(order_error_lock_);
    order_errors_.push_back(error);
}

void qv_global_order_statistics::clear_order_error() {
    std::lock_guard<std::recursive_mutex> g(order_error_lock_);
    order_errors_.clear();
}

int qv_global_order_statistics::order_error_size() {
    std::lock_guard<std::recursive_mutex> g(order_error_lock_);
    return static_cast<int>(order_errors_.size());
}
