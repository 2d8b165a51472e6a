#pragma once
// The log lines of an IBKR source connection's TWS client, written into the source's own log. The sink holds the
// log weakly: once the source released it, the lines are dropped.
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

class qv_log;

namespace routing {

class source_log_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit source_log_sink(std::weak_ptr<qv_log> log) : log_(std::move(log)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::weak_ptr<qv_log> log_;
};

// "ibsrc_<log name>" at level trace, its one sink writing to `log`.
std::shared_ptr<spdlog::logger> make_source_connection_logger(const std::string& log_name,
                                                              const std::shared_ptr<qv_log>& log);

}  // namespace routing
