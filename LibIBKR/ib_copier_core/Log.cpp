/*
 * Builds the spdlog loggers of the layer: the core logger, kept in one static slot, and a logger
 * per gateway name, kept in spdlog's registry. Both kinds take the same path: make the folder, get
 * the file's sink, then assemble a logger around it. Sinks are shared by path and async loggers
 * share one thread pool. When a file cannot be opened, logging goes on through a logger that
 * already exists or through a console logger.
 */
#include "LibIBKR/ib_copier_core/Log.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace rororudu::logging {

namespace {

constexpr std::size_t kPoolQueue = 8192;
constexpr std::size_t kMiB = 1024 * 1024;

// The logger is not registered here, so the periodic flush does not reach it unless the caller
// registers it.
std::shared_ptr<spdlog::logger> console_logger(const std::string& name) {
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_pattern(kLinePattern);
    return logger;
}

// Made on first use, so a line logged before init already has a logger to go to.
std::shared_ptr<spdlog::logger>& core_slot() {
    static std::shared_ptr<spdlog::logger> core = console_logger("core-boot");
    return core;
}

// spdlog has one global pool, and async loggers hold it only weakly. Starting a second one would
// cut off the loggers already built, so a pool is made only when there is none, as at first use or
// after shutdown.
std::shared_ptr<spdlog::details::thread_pool> pool() {
    auto p = spdlog::thread_pool();
    if (!p) {
        spdlog::init_thread_pool(kPoolQueue, 1);
        p = spdlog::thread_pool();
    }
    return p;
}

// The file sink, or the exception's text in `error`. One file has one sink while any logger holds it: two loggers
// of one file (two targets of one master account) would otherwise rotate it apart, and the one that did not rotate
// would go on writing into a backup that is later deleted. A live sink keeps the sizes it was made with.
std::shared_ptr<spdlog::sinks::sink> file_sink(const std::filesystem::path& file, const LogOptions& o,
                                               std::string& error) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<spdlog::sinks::sink>> live;
    try {
        // "logs/a/../b.log" and "logs/b.log" become the same key. Symbolic links are not resolved.
        const std::string key = std::filesystem::absolute(file).lexically_normal().string();
        std::lock_guard<std::mutex> guard(lock);
        // The map holds weak pointers so that it does not keep a file open by itself; entries of
        // closed files are cleared out on the next call.
        std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
        // On a miss this leaves an empty entry, which counts as expired and is removed later if
        // the sink below cannot be made.
        if (auto sink = live[key].lock()) return sink;
        // 20 gives 20 * 1048576 = 20971520 bytes. Zero or less counts as 1 MiB, because the
        // rotating sink refuses a size of 0.
        const std::size_t bytes = static_cast<std::size_t>(o.max_file_mb > 0 ? o.max_file_mb : 1) * kMiB;
        const std::size_t files = static_cast<std::size_t>(o.max_files > 0 ? o.max_files : 0);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), bytes, files);
        live[key] = sink;
        return sink;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

// Puts the shared file sink first and, if wanted, a console sink of its own behind it. An async
// logger blocks its caller while the pool's queue is full, so lines are delayed and not lost.
std::shared_ptr<spdlog::logger> build(const std::string& name, std::shared_ptr<spdlog::sinks::sink> file,
                                      const LogOptions& o) {
    std::vector<spdlog::sink_ptr> sinks{std::move(file)};
    if (o.console)
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
    std::shared_ptr<spdlog::logger> logger;
    if (o.async)
        logger = std::make_shared<spdlog::async_logger>(name, sinks.begin(), sinks.end(), pool(),
                                                        spdlog::async_overflow_policy::block);
    else logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    // This also sets the pattern of the shared file sink, so a logger with a different pattern
    // would change the lines of every logger on that file.
    logger->set_pattern(kLinePattern);
    logger->set_level(level_from_name(o.level, spdlog::level::info));
    logger->flush_on(spdlog::level::warn);
    return logger;
}

void make_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows as the sink's failure
}

}  // namespace

spdlog::level::level_enum level_from_name(std::string_view name, spdlog::level::level_enum unknown) {
    using L = spdlog::level::level_enum;
    if (name == "trace") return L::trace;
    if (name == "debug") return L::debug;
    if (name == "info") return L::info;
    if (name == "warning" || name == "warn") return L::warn;
    if (name == "error" || name == "err") return L::err;
    if (name == "critical") return L::critical;
    if (name == "off") return L::off;
    return unknown;
}

// The sink is made before the slot is touched, so a failure leaves the earlier core logger in
// place.
bool init(const std::string& folder, const LogOptions& options) {
    std::filesystem::path file = kLogFileName;
    if (!folder.empty()) {
        make_folder(folder);
        file = std::filesystem::path(folder) / kLogFileName;
    }
    std::string error;
    auto sink = file_sink(file, options, error);
    auto& core = core_slot();
    if (!sink) {
        core->set_pattern(kLinePattern);
        RORO_LOG(core, spdlog::level::err, "log file sink could not be created at '{}'", file.string());
        return false;
    }
    auto logger = build("core", std::move(sink), options);
    // Also registers "core", which lets the periodic flush reach it; a repeated init replaces the
    // earlier entry.
    spdlog::set_default_logger(logger);
    // Lines below warning are not flushed at once and may take about two seconds to reach the
    // file.
    spdlog::flush_every(std::chrono::seconds(2));
    core = std::move(logger);
    return true;
}

std::shared_ptr<spdlog::logger>& get() { return core_slot(); }

// With folder "logs" and name "gw1" the file lies in logs/gw1; with an empty folder it lies in gw1
// under the working directory.
std::shared_ptr<spdlog::logger> create_gateway_logger(const std::string& name, const std::string& folder,
                                                      const LogOptions& options) {
    const std::filesystem::path dir =
        folder.empty() ? std::filesystem::path(name) : std::filesystem::path(folder) / name;
    make_folder(dir);
    const std::filesystem::path file = dir / kLogFileName;
    std::string error;
    auto sink = file_sink(file, options, error);
    if (!sink) {
        // spdlog refuses a second logger of one name, so the fallback of an earlier failure goes first.
        const std::string fallback_name = "gw-fallback-" + name;
        spdlog::drop(fallback_name);
        auto fallback = console_logger(fallback_name);
        RORO_LOG(fallback, spdlog::level::err, "gateway log sink failed for '{}': {}", file.string(), error);
        try {
            spdlog::register_logger(fallback);
        } catch (const spdlog::spdlog_ex&) {
            // registered meanwhile by another thread: this one still writes, it is only not flushed by the registry
        }
        return fallback;
    }
    auto logger = build(name, std::move(sink), options);
    // Only the registry lets go of the old logger. Code that still holds it goes on writing,
    // through the same sink, since file_sink found that one alive.
    spdlog::drop(name);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // Another thread took the name between the drop and the registration; its entry makes way
        // for this one.
        spdlog::drop(name);
        spdlog::register_logger(logger);
    }
    return logger;
}

void set_level(const std::string& level) { set_level(level_from_name(level, spdlog::level::off)); }

// Affects the core logger alone, gateway loggers keep their level. A later init sets the level
// from its options again.
void set_level(spdlog::level::level_enum level) {
    if (auto& core = core_slot()) core->set_level(level);
}

// The flush comes first because an async logger needs the pool for it. The core logger is replaced
// afterwards since, without the pool, an async one could write nothing.
void shutdown() {
    auto& core = core_slot();
    if (core) core->flush();
    spdlog::shutdown();
    core = console_logger("core-boot");
}

}  // namespace rororudu::logging
