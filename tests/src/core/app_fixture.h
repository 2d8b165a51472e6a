#pragma once
// A main log in a temporary folder, installed as the program's main log, and a host that records the lines shown in
// the live view and counts the events of each kind: the fixture of tests that look at what the program logs and
// raises.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "tests/src/core/view_host.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

inline std::string read_text(const std::string& path) { return slurp(path); }

// A live view that also counts the events of each kind.
struct counting_host : view_host {
    std::map<int, int> kinds;
    void notify(const core::event& e) override {
        {
            std::lock_guard<std::mutex> lk(m);
            ++kinds[e.kind];
        }
        view_host::notify(e);
    }
    int events(int kind) {
        std::lock_guard<std::mutex> lk(m);
        return kinds[kind];
    }
};

// A temporary data folder with the program's main log and a live view.
class app_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        core::set_host(&view);
        log_map = std::make_shared<qv_log_map>(tmp.str().c_str(), 6, false, false, false, 0x34);
        main_log() = log_map->create_logger(qv_log_map::id_main, "main.log", "", -1, -1);
        core::set_main_log_source(&main_log_source);
    }
    void TearDown() override {
        core::clear_main_log_source(&main_log_source);
        main_log().reset();
        core::set_host(nullptr);
    }

    std::string file(const std::string& name) const { return (tmp / name).string(); }
    // The main log's text so far (the log is closed to flush it and reopens on the next line).
    std::string main_text() {
        main_log()->close_log();
        return read_text(file("main.log"));
    }
    // How many lines of the live view contain part.
    int shown(const std::string& part) {
        std::lock_guard<std::mutex> lk(view.m);
        int n = 0;
        for (const auto& l : view.lines) n += l.text.find(part) != std::string::npos;
        return n;
    }

    static std::shared_ptr<qv_log>& main_log() {
        static std::shared_ptr<qv_log> log;
        return log;
    }
    static std::shared_ptr<qv_log> main_log_source() { return main_log(); }

    temp_dir tmp;
    counting_host view;
    std::shared_ptr<qv_log_map> log_map;
};

}  // namespace vlx_test
