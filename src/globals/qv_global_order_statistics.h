#pragma once
// The process-wide order statistics of the global state: the execution ids already handled, every execution record
// of the run, the costs saved against the source prices and the order errors. For a service that runs for months
// it is bounded: an execution id is remembered a week, and the newest 10,000 records are kept; one line says when
// entries fall off.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mutex.h"
#include "src/dbinterface/qv_zorb_execution.h"

class qv_log;

class qv_global_order_statistics : public qv_mutex {
public:
    using text = qv_mfc_str;
    static constexpr int64_t seen_id_keep_ms = 7LL * 24 * 3600 * 1000;
    static constexpr size_t executions_kept = 10000;

    // `now_ms` is the steady clock in milliseconds unless a test gives its own.
    explicit qv_global_order_statistics(std::shared_ptr<qv_log> log, std::function<int64_t()> now_ms = {});
    ~qv_global_order_statistics() override;
    qv_global_order_statistics(const qv_global_order_statistics&) = delete;
    qv_global_order_statistics& operator=(const qv_global_order_statistics&) = delete;

    // True when the id was handled before; otherwise it is remembered and the answer is false.
    bool execution_detected(const text& id);
    // Appends the record; an empty pointer is ignored.
    void add_execution(std::shared_ptr<qv_zorb_execution> record);
    std::vector<std::shared_ptr<qv_zorb_execution>> executions() const;

    void add_costs_saved(double amount);
    double avg_costs_saved();
    void add_order_error(const text& error);
    void clear_order_error();
    int order_error_size();

private:
    void forget_old_ids(int64_t now);  // seen-id lock held

    std::shared_ptr<qv_log> log_;
    std::function<int64_t()> now_ms_;
    mutable std::mutex executions_lock_;
    std::deque<std::shared_ptr<qv_zorb_execution>> executions_;
    std::map<text, int64_t> seen_;
    std::deque<std::pair<int64_t, text>> seen_order_;
    std::vector<text> order_errors_;
    double costs_saved_sum_ = 0.0;
    double costs_saved_count_ = 0.0;
    std::recursive_mutex order_error_lock_;
    std::recursive_mutex seen_lock_;
};

// The global state's object while it lives, null otherwise.
extern qv_global_order_statistics* __global_order_statistics;
