/*
 * Lets a logging thread post a short marker while the text itself is built later, on the thread
 * that writes the log. keep() stores the maker under a fresh id in process-wide state and answers
 * the marker; the sink passes each message's payload to take(), which finds the id, removes the
 * entry and runs the maker. The mutex guards the counter and the map, while the random prefix is
 * fixed at construction and read without it.
 */
#include "liball/std/log_later.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <charconv>
#include <cstdint>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>

namespace log_later {

namespace {

// No line a log writes starts with it: text lines start with a printable character. The process's own random word
// follows, so that a logged text (a peer's, say) cannot pass for a marker and take another line's place.
constexpr std::string_view k_marker = "\x1elog-later:";

struct kept {
    kept() {
        std::random_device rd;
        const uint64_t word = (static_cast<uint64_t>(rd()) << 32) ^ rd();
        prefix = std::string(k_marker) + std::to_string(word) + ":";
    }
    std::string prefix;
    struct entry {
        maker make;
        std::string prefix;
    };
    std::mutex m;
    uint64_t next = 0;
    std::unordered_map<uint64_t, entry> makers;
};
// A function static: the language builds it once, even when two threads make the first call
// together.
kept& state() {
    static kept k;
    return k;
}

class marker_sink final : public spdlog::sinks::sink {
public:
    marker_sink(std::shared_ptr<spdlog::sinks::sink> inner, std::function<void()> flushed)
        : inner_(std::move(inner)), flushed_(std::move(flushed)) {
        set_level(spdlog::level::trace);
    }
    void log(const spdlog::details::log_msg& msg) override {
        std::vector<std::string> lines;
        if (!take(std::string_view(msg.payload.data(), msg.payload.size()), lines)) {
            inner_->log(msg);
            return;
        }
        for (const std::string& text : lines) {
            // The copy keeps the marker's time, level and logger name; only the payload changes,
            // to a view into `text`, which outlives the call.
            spdlog::details::log_msg line = msg;
            line.payload = spdlog::string_view_t(text.data(), text.size());
            inner_->log(line);
        }
    }
    void flush() override {
        inner_->flush();
        if (flushed_) flushed_();
    }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        inner_->set_formatter(std::move(formatter));
    }

private:
    std::shared_ptr<spdlog::sinks::sink> inner_;
    std::function<void()> flushed_;
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> sink_over(std::shared_ptr<spdlog::sinks::sink> inner,
                                               std::function<void()> flushed) {
    return std::make_shared<marker_sink>(std::move(inner), std::move(flushed));
}

std::string keep(maker make, std::string prefix) {
    kept& k = state();
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> g(k.m);
        id = k.next++;
        k.makers.emplace(id, kept::entry{std::move(make), std::move(prefix)});
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    std::string marker(k.prefix);
    marker.append(digits, end);
    return marker;
}

bool take(std::string_view payload, std::vector<std::string>& lines) {
    // Most lines are no marker: told apart by their first bytes, before the kept state is looked at.
    if (payload.size() <= k_marker.size() || payload.substr(0, k_marker.size()) != k_marker) return false;
    kept& k = state();
    if (payload.size() <= k.prefix.size() || payload.substr(0, k.prefix.size()) != k.prefix) return false;
    uint64_t id = 0;
    const auto digits = payload.substr(k.prefix.size());
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The rest must be digits to the very end: "12" is an id, while "12x" is ordinary text.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    kept::entry e;
    {
        std::lock_guard<std::mutex> g(k.m);
        const auto it = k.makers.find(id);
        if (it == k.makers.end()) return false;
        // Moved out and erased in one locked step, so a marker taken twice runs its maker once.
        // The maker then runs unlocked and may itself call keep().
        e = std::move(it->second);
        k.makers.erase(it);
    }
    // An empty maker still uses up its marker: true with no lines, so the sink writes nothing for
    // it.
    if (!e.make) return true;
    // The caller's list may already hold lines; those before `first` get no prefix.
    const size_t first = lines.size();
    e.make(lines);
    if (!e.prefix.empty())
        for (size_t i = first; i < lines.size(); ++i) lines[i].insert(0, e.prefix);
    return true;
}

}  // namespace log_later
