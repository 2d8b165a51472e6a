/*
 * Hands spdlog records over to a qv_log. The factory at the end builds a logger around one sink,
 * and for each record the sink locks the log, translates the level and passes on a label and the
 * text.
 */
#include "src/sources/source_log_sink.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include "liball/std/log_qv.h"

namespace routing {

namespace {

// The scale runs opposite to spdlog's: critical is 0 and trace 6. Values without a case, such as
// off, count as info.
int log_level_of(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::trace: return 6;
        case spdlog::level::debug: return 4;
        case spdlog::level::info: return 3;
        case spdlog::level::warn: return 2;
        case spdlog::level::err: return 1;
        case spdlog::level::critical: return 0;
        default: return 3;
    }
}

}  // namespace

void source_log_sink::sink_it_(const spdlog::details::log_msg& msg) {
    const auto log = log_.lock();
    if (!log) return;
    // Names and payloads are views without a closing zero, so both are copied before c_str() is
    // taken.
    const std::string label = std::string(msg.logger_name.data(), msg.logger_name.size()) + "@ibkr";
    const std::string text(msg.payload.data(), msg.payload.size());
    log->loga_v(log_level_of(msg.level), "", label.c_str(), 0, "%s", text.c_str());
}

std::shared_ptr<spdlog::logger> make_source_connection_logger(const std::string& log_name,
                                                              const std::shared_ptr<qv_log>& log) {
    auto sink = std::make_shared<source_log_sink>(log);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n"));
    auto logger = std::make_shared<spdlog::logger>("ibsrc_" + log_name, std::move(sink));
    logger->set_level(spdlog::level::trace);
    return logger;
}

}  // namespace routing
