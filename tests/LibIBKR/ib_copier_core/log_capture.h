#pragma once
// A logger whose lines ("<level letter>|<function>|<message>") the test can read and wait for.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace ib_test {

class LogCapture {
public:
    explicit LogCapture(const std::string& name = "capture");
    std::shared_ptr<spdlog::logger> logger() const { return logger_; }

    std::vector<std::string> lines() const;
    // Lines that contain `text`.
    int count(const std::string& text) const;
    bool has(const std::string& text) const { return count(text) > 0; }
    // Waits until a line contains `text`; returns it, or "" after the time-out.
    std::string wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until `n` lines contain `text`.
    bool wait_count(const std::string& text, int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Index of the first line that contains `text` (from `from` on), or -1.
    int index_of(const std::string& text, int from = 0) const;
    void clear();

    void add(std::string line);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::shared_ptr<spdlog::logger> logger_;
};

// Puts a capture in place of the layer's core logger for the life of the object.
class CoreLogCapture : public LogCapture {
public:
    CoreLogCapture();
    ~CoreLogCapture();

private:
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace ib_test
