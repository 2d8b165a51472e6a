/*
 * Gives a client test its own small application: SetUp points the data root into a temporary
 * directory, opens a log there and installs a configuration handler, and TearDown takes these down
 * again. Tests change settings through set() and read the log back through log_text(). The handler
 * and the log sit in function-local statics because the log source is registered as a plain
 * function address, which carries no object.
 */
#pragma once
// A data folder of its own with an open configuration (config.json) that the mailer reads, and a main log whose text
// a test can read back. Restores the process-wide roots, the configuration source and the main log afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/config/running_config.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

class clients_fixture : public ::testing::Test {
protected:
    static std::shared_ptr<config_handler>& handler() {
        static std::shared_ptr<config_handler> h;
        return h;
    }
    static std::shared_ptr<qv_log>& log() {
        static std::shared_ptr<qv_log> l;
        return l;
    }
    static std::shared_ptr<qv_log> log_of_test() { return log(); }

    void SetUp() override {
        qvpaths::detail::reset_caches();
        ASSERT_TRUE(qvpaths::set_data_root((tmp / "root").string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        // The log comes before the handler, whose constructor takes it.
        log() = std::make_shared<qv_log>(gtstring<char>((tmp / "main.log").string()), false, 0, 0x14, 6);
        core::set_main_log_source(&log_of_test);
        handler() = std::make_shared<config_handler>(true, log(), gtstring<char>());
        running_config::install(handler());
    }
    void TearDown() override {
        running_config::install(nullptr);
        handler().reset();
        core::clear_main_log_source(&log_of_test);
        log().reset();
        qvpaths::set_data_root(gtstring<char>());
        qvpaths::detail::reset_caches();
    }

    zorb_local_config_json& cfg() { return *handler()->local(); }
    // ASSERT_TRUE returns from this helper only, so the test body goes on after a failed store.
    void set(const char* path, const std::string& value) { ASSERT_TRUE(cfg().set_str(path, value.c_str(), true)); }
    void set(const char* path, int value) { ASSERT_TRUE(cfg().set_int(path, value, true)); }
    std::string log_text() {
        // Closed first, so that the file is complete when it is read.
        log()->close_log();
        return slurp(tmp / "main.log");
    }

    // Destroyed after TearDown has run, so the folder outlives the log and the configuration in
    // it.
    temp_dir tmp;
};

// Records the operator messages (event kind 20) raised while it is installed.
class message_host : public core::ihost {
public:
    message_host() { core::set_host(this); }
    ~message_host() override { core::set_host(nullptr); }
    void notify(const core::event& e) override {
        // The kind is checked first because any_cast throws std::bad_any_cast on a payload of
        // another type.
        if (e.kind != 20) return;
        std::lock_guard<std::mutex> hold(mtx_);
        messages_.push_back(std::any_cast<core::html_message>(e.payload));
    }
    // Runs the function on the calling thread, so its effects are complete when post returns.
    void post(std::function<void()> fn) override { fn(); }
    std::vector<core::html_message> messages() {
        std::lock_guard<std::mutex> hold(mtx_);
        return messages_;
    }

private:
    std::mutex mtx_;
    std::vector<core::html_message> messages_;
};

}  // namespace vlx_test
