#pragma once
// The IB connection layer's own logs: one core log ("zorb_copier_core.log" in the log folder) and one log of the
// same file name per IB target in a subfolder named after it. Every line carries the function that wrote it, so
// every call goes through RORO_LOG, which passes the caller's source location.
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace rororudu::logging {

struct LogOptions {
    std::string level = "info";  // trace, debug, info, warning/warn, error/err, critical, off
    bool console = true;         // also write to standard output (in colour on a terminal)
    bool async = true;           // write through spdlog's thread pool (8192 lines, one thread, blocking when full)
    int max_file_mb = 20;        // size of one file in MiB
    int max_files = 10;          // rotated files kept besides the current one
};

inline constexpr const char* kLogFileName = "zorb_copier_core.log";
inline constexpr const char* kLinePattern = "%a %Y-%m-%d %H:%M:%S.%f|%L|%!@%n|%t|%v";

// Builds the core logger "core" in `folder` (created when missing; empty: the working directory). False when the
// file cannot be opened: the previous core logger stays and carries the error line.
bool init(const std::string& folder, const LogOptions& options);
// The core logger; before init a colour console logger "core-boot".
std::shared_ptr<spdlog::logger>& get();
// A logger named `name` writing folder/name/zorb_copier_core.log; a logger of that name registered earlier is
// replaced. Loggers of one file while they live write through one file writer, so they rotate it together. When
// the file cannot be opened, a console logger "gw-fallback-<name>" that says why. Never empty and
// never throws.
std::shared_ptr<spdlog::logger> create_gateway_logger(const std::string& name, const std::string& folder,
                                                      const LogOptions& options);
// Sets the core logger's level; a name that is not a level switches it off.
void set_level(const std::string& level);
void set_level(spdlog::level::level_enum level);
// Flushes the core logger and ends spdlog's registry, periodic flusher and thread pool; the core logger is then a
// console logger again, so that a late line still has somewhere to go.
void shutdown();

// The level of a name; `unknown` for a name that is none of spdlog's (names are case-sensitive).
spdlog::level::level_enum level_from_name(std::string_view name, spdlog::level::level_enum unknown);

}  // namespace rororudu::logging

// Logs through `logger` with the calling function's name in the line.
#define RORO_LOG(logger, lvl, ...) \
    (logger)->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, (lvl), __VA_ARGS__)
