/*
 * Writes a line about a target to that target's own spdlog logger, found through a map from id to
 * logger name, and to the main log when the level is 2 or lower or no logger was found. Both
 * public log calls format their arguments first and then share write_target_line; they differ only
 * in how they reach the main log. One mutex guards the name map.
 */
#include "src/core/target_log.h"

#include <spdlog/spdlog.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

#include "liball/std/log_qv.h"
#include "liball/std/slot.h"
#include "src/core/log_prune.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace routing {

namespace {

// Built on first use, so a call made while other static objects are being initialised finds it
// ready.
std::mutex& names_lock() {
    static std::mutex m;
    return m;
}

std::map<int, std::string>& names() {
    static std::map<int, std::string> n;
    return n;
}

// The first vsnprintf consumes the argument list, so a copy is kept for a second pass when the
// text outgrows the stack buffer. A null format or a formatting error gives an empty text.
std::string format_line(const char* format, va_list ap) {
    if (!format) return {};
    char small[512];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, format, ap);
    std::string text;
    // The count n leaves out the closing NUL: 511 characters still fit the buffer, 512 take the
    // second pass.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // One byte more for the NUL that vsnprintf writes; the resize after it drops that byte
        // again.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

// Levels 0 and 1 both become err, and everything from 4 up becomes debug.
spdlog::level::level_enum target_level(int level) {
    if (level <= 1) return spdlog::level::err;
    if (level == 2) return spdlog::level::warn;
    if (level == 3) return spdlog::level::info;
    return spdlog::level::debug;
}

slot<std::function<std::string(int)>>& tag_function() {
    static slot<std::function<std::string(int)>> fn;
    return fn;
}

}  // namespace

void set_target_tag_function(std::function<std::string(int)> tag_of) { tag_function().install(std::move(tag_of)); }

std::string target_tag(int target_id) {
    const auto fn = tag_function().get();
    return fn ? fn(target_id) : std::to_string(target_id);
}

// A usable account settles the name, and host and port are then ignored. Otherwise an empty kind,
// the host "my host" and port 5000 give "tws_my_host_5000"; a port of 0 or less is left off.
std::string target_log_name(const std::string& kind, const std::string& account, const std::string& host, int port) {
    std::string name = log_sane(kind, 16);
    if (name.empty()) name = "tws";
    if (const std::string a = log_sane(account, 64); !a.empty()) return name + "_" + a;
    const std::string h = log_sane(host, 40);
    name += "_" + (h.empty() ? std::string("unknown") : h);
    if (port > 0) name += "_" + std::to_string(port);
    return name;
}

void set_target_log_name(int target_id, const std::string& name) {
    std::lock_guard<std::mutex> g(names_lock());
    names()[target_id] = name;
}

std::string registered_target_log_name(int target_id) {
    std::lock_guard<std::mutex> g(names_lock());
    const auto it = names().find(target_id);
    return it == names().end() ? std::string() : it->second;
}

namespace {

void write_target_line(int target_id, int level, const char* function, const std::string& text, bool shown) {
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard<std::mutex> g(names_lock());
        // Looked up by name for every line, so a logger created after its name was registered is
        // picked up by the next line. The shared pointer keeps it alive for the write, which
        // happens outside the lock.
        if (auto it = names().find(target_id); it != names().end()) logger = spdlog::get(it->second);
    }
    // The text goes in as an argument, not as the format, so braces in it are not read as
    // placeholders.
    if (logger) logger->log(target_level(level), "{}|{}", function ? function : "", text);
    // With a logger of its own, a target's lines above level 2 end here; without one, every level
    // goes on to the main log.
    if (logger && level > 2) return;
    if (shown) {
        zorbex_log::printa(core::main_log(), level, "log_target_v", true, "%s", text);
    } else if (auto main = core::main_log()) {
        main->loga_v(level, "", "log_target_v", 0, "%s", text.c_str());
    }
}

}  // namespace

void log_target_v(int target_id, int level, const char* function, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = format_line(format, ap);
    va_end(ap);
    write_target_line(target_id, level, function, text, true);
}

void log_target_unshown_v(int target_id, int level, const char* function, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = format_line(format, ap);
    va_end(ap);
    write_target_line(target_id, level, function, text, false);
}

}  // namespace routing
