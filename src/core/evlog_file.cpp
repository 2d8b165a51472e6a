// The trail file main.csv: a rotating spdlog file behind a sink that counts its flushes, written (and its lines
// formatted) by the shared asynchronous log thread or at once, and the line format every reader of the trail parses.
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "liball/std/log_later.h"
#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/core/evlog_batch.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace evlog {

namespace {

constexpr const char* k_file = "main.csv";
// Every line carries its own stamp, "Tue 2026-12-15 03:17:12.123456|I|", written by stamp() when the line is emitted
// (the file's pattern adds nothing), so that a batch of lines is one message of the log thread.
constexpr const char* k_pattern = "%v";
constexpr const char* k_header = "func|thread|kind|source|target|ticket|posid|uid|orderid|text";

std::atomic<uint64_t> g_seq{0};

// Guards the folder and the limits; held only to read or replace them, never while a line is written.
std::mutex g_mtx;
std::string g_folder;
int g_max_mb = 0;
int g_backups = 0;

// The text between double quotes, kept on one line: CR and LF become blanks, a double quote two single quotes.
void append_quoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        if (ch == '\n' || ch == '\r') out += ' ';
        else if (ch == '"') out += "''";
        else out += ch;
    }
    out += '"';
}

// The local time of the moment to the microsecond with the level, as the file's first two fields:
// "Tue 2026-12-15 03:17:12.123456|I|". The part up to the second is kept per thread while the second lasts.
void append_stamp(std::string& out, std::chrono::system_clock::time_point at) {
    struct second_text {
        std::time_t second = -1;
        char text[32] = {};
        size_t size = 0;
    };
    thread_local second_text cached;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    std::time_t second = static_cast<std::time_t>(us / 1'000'000);
    int64_t micros = us % 1'000'000;
    if (micros < 0) micros += 1'000'000, --second;
    if (second != cached.second) {
        std::tm tm{};
        ::localtime_r(&second, &tm);
        // The weekday in English whatever the process's locale (the readers of the trail parse it so).
        static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        const auto r = fmt::format_to_n(cached.text, sizeof cached.text - 1, "{} {:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}",
                                        days[tm.tm_wday % 7], tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                        tm.tm_min, tm.tm_sec);
        cached.size = r.size < sizeof cached.text ? r.size : sizeof cached.text - 1;
        cached.second = second;
    }
    out.append(cached.text, cached.size);
    fmt::format_to(std::back_inserter(out), ".{:06d}|I|", micros);
}

// One line: the stamp, the level and the ten fields; only the text, the last one, may itself hold "|".
void append_message(std::string& m, unsigned long tid, std::chrono::system_clock::time_point at, kind k, const ctx& c,
                    const char* func, const std::string& text) {
    append_stamp(m, at);
    fmt::format_to(std::back_inserter(m), "{}|{}|{}|{}|{}|{}|{}|{}|{}|", func ? func : "-", tid, name(k),
                   c.source_name(), c.target, c.ticket, c.posid, c.uid, c.orderid);
    append_quoted(m, text);
}

// The lines of a batch as one message: joined by the line end the file's pattern puts after the last one.
std::string messages(unsigned long tid, const std::vector<held_line>& lines) {
    std::string m;
    size_t size = 0;
    for (const held_line& l : lines)
        size += (l.group ? 100 + l.group->size() * (130 + l.c.source_name().size()) : 130 + l.c.source_name().size()) +
                l.text.size();
    m.reserve(size);
    for (const held_line& l : lines)
        l.each([&](const ctx& c, const std::string& text) {
            if (!m.empty()) m += spdlog::details::os::default_eol;
            append_message(m, tid, l.at, l.k, c, l.func, text);
        });
    return m;
}

std::shared_ptr<spdlog::logger> open_file(const std::string& folder, int max_mb, int backups) {
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        folder + "/" + k_file, static_cast<size_t>(max_mb) * 1024 * 1024, static_cast<size_t>(backups), false);
    // Every flush is counted: a reader that remembers the count can tell whether anything was written since,
    // without touching the file. Batches come as markers (log_later): their lines are formatted here, on the log
    // thread, so that a thread on the copy path pays for the hand-off, not for the text.
    auto sink = log_later::sink_over(std::move(file), [] { g_seq.fetch_add(1, std::memory_order_relaxed); });
    const std::string logger_name = std::string("trail_") + k_file;
    std::shared_ptr<spdlog::logger> logger;
    if (auto pool = qv_log::async_pool())
        logger = std::make_shared<spdlog::async_logger>(logger_name, sink, std::move(pool),
                                                        spdlog::async_overflow_policy::block);
    else logger = std::make_shared<spdlog::logger>(logger_name, sink);
    logger->set_pattern(k_pattern, spdlog::pattern_time_type::local);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    std::string header;
    append_stamp(header, std::chrono::system_clock::now());
    header += k_header;
    logger->info(header);
    return logger;
}

}  // namespace

void init(const std::string& folder, int max_mb, int backups) {
    std::lock_guard<std::mutex> g(g_mtx);
    g_folder = folder;
    g_max_mb = std::max(1, std::min(max_mb, 1024));
    g_backups = backups < 1 ? 0 : std::min(backups, 20);
    set_writer(nullptr);
    if (g_folder.empty()) return;
    std::shared_ptr<spdlog::logger> logger;
    try {
        logger = open_file(g_folder, g_max_mb, g_backups);
    } catch (const std::exception& e) {
        // Without the trail nothing records what became of an order: the operator must hear that it is off.
        zorbex_log::printa(core::main_log(), 1, "evlog::init", true,
                           "[TRAIL] the order trail %s/%s could not be opened (%s) - no step of any order is recorded",
                           g_folder, k_file, e.what());
        return;
    }
    // Every line, a single one too, is handed on as a batch (evlog::emit makes a batch of one), as one message.
    set_writers(nullptr, [logger](std::vector<held_line>& lines, unsigned long tid) {
        logger->info(log_later::keep([tid, held = std::move(lines)](std::vector<std::string>& out) mutable {
            out.push_back(messages(tid, held));
            give_back(std::move(held));
        }));
    });
}

uint64_t sequence() { return g_seq.load(std::memory_order_relaxed); }

std::string trail_root() {
    std::lock_guard<std::mutex> g(g_mtx);
    return g_folder;
}

std::string trail_file(const std::string&, int) {
    std::lock_guard<std::mutex> g(g_mtx);
    return g_folder.empty() ? std::string() : g_folder + "/" + k_file;
}

}  // namespace evlog
