/*
 * Collects formatted log lines in memory, so that tests can search them or block until one
 * appears. The logger formats a message in CaptureSink, which passes the line to add; add stores
 * it under the mutex and wakes the waiting readers. The sink refers back to its LogCapture, so
 * nothing may log through the logger once the capture is gone.
 */
#include "log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include "LibIBKR/ib_copier_core/Log.h"

namespace ib_test {

namespace {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(LogCapture& owner) : owner_(owner) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        owner_.add(std::move(line));
    }
    void flush_() override {}

private:
    LogCapture& owner_;
};

}  // namespace

LogCapture::LogCapture(const std::string& name) {
    logger_ = std::make_shared<spdlog::logger>(name, std::make_shared<CaptureSink>(*this));
    logger_->set_pattern("%L|%!|%v");
    logger_->set_level(spdlog::level::trace);
}

void LogCapture::add(std::string line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Wakes all waiters, since each may be looking for a different text.
    cv_.notify_all();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int LogCapture::count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
}

int LogCapture::index_of(const std::string& text, int from) const {
    std::lock_guard lock(mutex_);
    for (int i = from; i < static_cast<int>(lines_.size()); ++i)
        if (lines_[i].find(text) != std::string::npos) return i;
    return -1;
}

std::string LogCapture::wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::string found;
    // The search also covers lines stored before the call, so a line that came early ends the wait
    // at once.
    cv_.wait_for(lock, timeout, [&] {
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) {
                found = l;
                return true;
            }
        return false;
    });
    return found;
}

bool LogCapture::wait_count(const std::string& text, int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts afresh over all stored lines at each wake, so a clear during the wait takes earlier
    // matches away.
    return cv_.wait_for(lock, timeout, [&] {
        int k = 0;
        for (const auto& l : lines_) k += l.find(text) != std::string::npos;
        return k >= n;
    });
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

CoreLogCapture::CoreLogCapture() : LogCapture("core") {
    // get returns a reference, so the next line swaps the layer's logger itself; the old one is
    // kept here first.
    previous_ = rororudu::logging::get();
    rororudu::logging::get() = logger();
}

// Runs before the base class is destroyed, so the layer's logger is switched back while the lines
// and the mutex still exist.
CoreLogCapture::~CoreLogCapture() { rororudu::logging::get() = previous_; }

}  // namespace ib_test
