#pragma once
// A thread in place of the core thread: it polls a target manager each time the manager's queued hook fires (and
// every 10 ms besides), and records what the subscribers hear, with the thread they heard it on.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "LibIBKR/ib_copier_core/target_manager.h"

namespace ib_test {

struct TargetReports {
    mutable std::mutex mutex;
    std::vector<zorbex::order_event> orders;
    std::vector<zorbex::execution_event> executions;
    std::vector<zorbex::error_event> errors;
    std::vector<std::pair<int, zorbex::acct_value>> values;
    std::vector<std::pair<int, zorbex::position_row>> positions;
    std::vector<std::pair<int, zorbex::target_state>> states;
    std::vector<std::thread::id> threads;  // the thread of every call

    // Sets all six subscribers of the manager.
    void attach(zorbex::target_manager& manager);
    std::vector<zorbex::order_event> order_list() const;
    std::vector<zorbex::execution_event> execution_list() const;
    std::vector<std::pair<int, zorbex::target_state>> state_list() const;
    std::vector<std::thread::id> thread_list() const;
    bool has_state(int target_id, zorbex::target_state state) const;
};

// One at a time: the hook is a plain function, so it reaches the loop through a process-wide pointer.
class CoreLoop {
public:
    explicit CoreLoop(zorbex::target_manager& manager);
    ~CoreLoop();
    CoreLoop(const CoreLoop&) = delete;
    CoreLoop& operator=(const CoreLoop&) = delete;
    std::thread::id thread_id() const { return thread_.get_id(); }
    long polls() const { return polls_.load(); }

private:
    static void wake();
    void run();

    zorbex::target_manager& manager_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool stop_ = false;
    std::atomic<long> polls_{0};
    std::thread thread_;
};

}  // namespace ib_test
