#pragma once
// A host for tests that records the log lines reaching the live view, from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "src/core/core_events.h"

namespace vlx_test {

struct view_host : core::ihost {
    std::vector<core::log_line> lines;
    std::mutex m;

    void notify(const core::event& e) override {
        if (auto* l = std::any_cast<core::log_line>(&e.payload)) {
            std::lock_guard<std::mutex> lk(m);
            lines.push_back(*l);
        }
    }
    void post(std::function<void()> fn) override { fn(); }

    // How many recorded lines read exactly text.
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lk(m);
        int n = 0;
        for (const auto& l : lines) n += l.text == text;
        return n;
    }
    // The first recorded line that contains part, or null.
    const core::log_line* find(const std::string& part) {
        std::lock_guard<std::mutex> lk(m);
        for (const auto& l : lines)
            if (l.text.find(part) != std::string::npos) return &l;
        return nullptr;
    }
};

}  // namespace vlx_test
