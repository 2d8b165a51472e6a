/*
 * Lets a test see what a protection tells the host and what it asks the facade to close. SetUp
 * installs the host before the test body runs, and TearDown removes it before the member is
 * destroyed, so no pointer to a dead host stays behind. Tests hand facade and setup() to the
 * objects they build.
 */
#pragma once
// A recording host for core events and a fake IB facade that records every cancel-and-close call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/accountbuffer/acc_protection_facade.h"
#include "src/accountbuffer/acc_protection_setup.h"
#include "src/core/core_events.h"
#include "tests/support/temp_dir.h"

struct recording_host : core::ihost {
    std::vector<core::event> events;
    std::vector<core::log_line> lines;
    void notify(const core::event& e) override {
        // The pointer form of any_cast gives null for another type instead of throwing. Log lines
        // are kept apart, so logging does not disturb kinds().
        if (auto* l = std::any_cast<core::log_line>(&e.payload)) lines.push_back(*l);
        else events.push_back(e);
    }
    // Runs the function at once, so its effects are visible when post returns.
    void post(std::function<void()> fn) override { fn(); }
    bool has_line(const std::string& part) const {
        for (const auto& l : lines)
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
    std::string kinds() const {
        std::string s;
        // Kind 4 with a = 0 becomes "4:0 ", including the trailing space that exact comparisons
        // need.
        for (const auto& e : events) s += std::to_string(e.kind) + ":" + std::to_string(e.a) + " ";
        return s;
    }
};

struct fake_facade : acc_protection_facade {
    bool tradable = true;
    std::vector<std::string> calls;
    // Two cancelled orders and one close order, unless a test replaces the answer.
    cancel_close_result answer{2, {"SELL 100 AAPL"}};
    bool can_place_orders() const override { return tradable; }
    cancel_close_result CANCEL_AND_CLOSE(int n) override {
        calls.push_back("CANCEL_AND_CLOSE(" + std::to_string(n) + ")");
        return answer;
    }
    cancel_close_result CANCEL_AND_CLOSE_ACCOUNT(const qv_mfc_str& account, int n) override {
        calls.push_back("CANCEL_AND_CLOSE_ACCOUNT(" + account.str() + "," + std::to_string(n) + ")");
        return answer;
    }
    cancel_close_result CANCEL_AND_CLOSE_TARGET(int target, int n) override {
        calls.push_back("CANCEL_AND_CLOSE_TARGET(" + std::to_string(target) + "," + std::to_string(n) + ")");
        return answer;
    }
};

struct ProtectionTest : ::testing::Test {
    void SetUp() override { core::set_host(&host); }
    void TearDown() override { core::set_host(nullptr); }
    acc_protection_setup setup() const { return acc_protection_setup{nullptr, nullptr, gtstring<char>(tmp.str())}; }
    vlx_test::temp_dir tmp;
    recording_host host;
    std::shared_ptr<fake_facade> facade = std::make_shared<fake_facade>();
};
