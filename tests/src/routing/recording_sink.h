/*
 * Stores copies of the orders, fills, account values and positions a backend reports, each kind in
 * its own list in order of arrival. One mutex guards all the lists, since reports may come from a
 * thread other than the test's.
 */
#pragma once
// What an external target's backend reported, as the target manager's sink would receive it, recorded in order.
#include <mutex>
#include <vector>

#include "LibIBKR/ib_copier_core/ext_target.h"

namespace vlx_test {

struct recording_sink : zorbex::ext_sink {
    std::mutex m;
    std::vector<zorbex::order_event> orders;
    std::vector<zorbex::execution_event> fills;
    std::vector<zorbex::acct_value> values;
    std::vector<zorbex::position_row> rows;
    void order(const zorbex::order_event& e) override {
        std::lock_guard<std::mutex> g(m);
        orders.push_back(e);
    }
    void execution(const zorbex::execution_event& e) override {
        std::lock_guard<std::mutex> g(m);
        fills.push_back(e);
    }
    void account(const zorbex::acct_value& v) override {
        std::lock_guard<std::mutex> g(m);
        values.push_back(v);
    }
    void position(const zorbex::position_row& r) override {
        std::lock_guard<std::mutex> g(m);
        rows.push_back(r);
    }
    // Errors are dropped, so a test cannot learn of them from here.
    void error(const zorbex::error_event&) override {}
    // Takes the lock, so it can be polled while reports still arrive; reading the lists directly
    // then needs m held.
    size_t fill_count() {
        std::lock_guard<std::mutex> g(m);
        return fills.size();
    }
};

}  // namespace vlx_test
