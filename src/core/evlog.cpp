#include "src/core/evlog.h"
#include "src/core/evlog_batch.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "liball/std/slot.h"

namespace evlog {

namespace {

std::atomic<bool> g_enabled{true};
// Mirrors whether a writer is installed, so that enabled() on the copy path takes no lock.
std::atomic<bool> g_installed{false};
struct writers {
    writer line;
    batch_writer lines;
};
slot<std::shared_ptr<const writers>> g_writer;

std::shared_ptr<const writers> installed() { return g_writer.get(); }

// The batch the calling thread holds (the outermost), if any.
thread_local batch* t_batch = nullptr;
// The lines this thread handed to a relay last: written before any line it hands on later.
thread_local std::weak_ptr<relay> t_relayed;

// Storage of finished batches, for the next ones; a few suffice (one per routing thread at a time).
std::mutex g_spare_mtx;
std::vector<std::vector<held_line>> g_spares;
constexpr size_t k_max_spares = 8;

// The kernel's id of the calling thread, asked once per thread.
unsigned long own_thread() {
    thread_local const unsigned long tid = static_cast<unsigned long>(::gettid());
    return tid;
}

// Hands the line (each line of its group) to a writer of single lines, its source named in `source`.
void write_line(const writer& w, const held_line& l) {
    if (!l.c.shared_source) {
        l.each([&](const ctx& c, const std::string& text) { w(l.k, c, l.func, text); });
        return;
    }
    l.each([&](const ctx& c, const std::string& text) {
        ctx named = c;
        named.source = *c.shared_source;
        named.shared_source.reset();
        w(l.k, named, l.func, text);
    });
}

// Hands the lines `thread` emitted to the installed writer, in order.
void write_lines(std::vector<held_line>& lines, unsigned long thread) {
    const auto w = installed();
    if (!w) return;
    if (w->lines) {
        w->lines(lines, thread);
        return;
    }
    for (const held_line& l : lines) write_line(w->line, l);
}

// The lines this thread relayed go first.
void write_relayed() {
    if (const auto r = t_relayed.lock()) r->write();
    t_relayed.reset();
}

}  // namespace

void set_writer(writer w) { set_writers(std::move(w), nullptr); }

void set_writers(writer w, batch_writer b) {
    auto next = w || b ? std::make_shared<const writers>(writers{std::move(w), std::move(b)}) : nullptr;
    const bool on = next != nullptr;
    g_writer.install(std::move(next));
    g_installed.store(on, std::memory_order_relaxed);
}

batch::batch() : outer_(t_batch) {
    if (!outer_) t_batch = this;
}

batch::~batch() {
    if (outer_) return;
    flush();
    t_batch = nullptr;
}

void batch::flush() {
    if (outer_) {
        outer_->flush();
        return;
    }
    if (lines_.empty()) return;
    write_relayed();
    std::vector<held_line> lines;
    lines.swap(lines_);
    write_lines(lines, own_thread());
}

relay::~relay() {
    if (!lines_.empty()) write_lines(lines_, thread_);
}

void relay::write() {
    std::lock_guard<std::mutex> g(mtx_);
    if (lines_.empty()) return;
    std::vector<held_line> lines;
    lines.swap(lines_);
    write_lines(lines, thread_);
}

std::shared_ptr<relay> relay_held() {
    if (!t_batch || t_batch->lines_.empty()) return nullptr;
    write_relayed();
    auto r = std::make_shared<relay>();
    r->lines_.swap(t_batch->lines_);
    r->thread_ = own_thread();
    t_relayed = r;
    return r;
}

void batch::make_room() {
    {
        std::lock_guard<std::mutex> g(g_spare_mtx);
        if (!g_spares.empty()) {
            lines_.swap(g_spares.back());
            g_spares.pop_back();
        }
    }
    if (lines_.capacity() < k_room) lines_.reserve(k_room);
}

void give_back(std::vector<held_line>&& lines) {
    lines.clear();
    if (lines.capacity() < batch::k_room) return;
    std::lock_guard<std::mutex> g(g_spare_mtx);
    if (g_spares.size() < k_max_spares) g_spares.push_back(std::move(lines));
}

void flush_held() {
    if (t_batch) t_batch->flush();
}

void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool enabled() {
    return g_enabled.load(std::memory_order_relaxed) && g_installed.load(std::memory_order_relaxed);
}

const char* name(kind k) {
    static const char* const names[] = {"MT_RECV",  "MT_POP",  "INGEST", "PLAN",  "CMD_Q",
                                        "WIRE_OUT", "WIRE_IN", "FILL",   "ERROR", "DROP"};
    const auto i = static_cast<unsigned>(k);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

namespace {

// Holds the line in the thread's batch, or hands it to the installed writer: a line of its own is a batch of one
// (the writer of batches takes it without copying it); a writer of single lines gets its text at once.
void hand_on(kind k, ctx&& c, const char* func, std::string&& text, std::chrono::system_clock::time_point at,
             std::function<std::string()>&& later, std::shared_ptr<const line_group>&& group) {
    if (t_batch) {
        t_batch->hold(k, std::move(c), func, std::move(text), at, std::move(later), std::move(group));
        return;
    }
    write_relayed();
    const auto w = installed();
    if (!w) return;
    held_line line{k, std::move(c), func, std::move(text), at, std::move(later), std::move(group)};
    if (!w->lines) {
        write_line(w->line, line);
        return;
    }
    std::vector<held_line> one;
    one.push_back(std::move(line));
    w->lines(one, own_thread());
}

}  // namespace

void emit(kind k, ctx c, const char* func, std::string text) {
    if (!enabled()) return;
    hand_on(k, std::move(c), func, std::move(text), std::chrono::system_clock::now(), {}, nullptr);
}

void emit_later(kind k, ctx c, const char* func, std::function<std::string()> make) {
    if (!enabled() || !make) return;
    if (t_batch) {
        t_batch->hold(k, std::move(c), func, {}, std::chrono::system_clock::now(), std::move(make), nullptr);
        return;
    }
    emit(k, std::move(c), func, make());
}

void emit_small(kind k, const std::shared_ptr<const std::string>& source, const ids& id, const char* func,
                small_maker make, const void* values) {
    if (!enabled() || !make) return;
    if (!t_batch) {
        std::string text;
        make(values, text);
        hand_on(k, ctx{{}, id.target, id.ticket, id.posid, id.uid, id.orderid, source}, func, std::move(text),
                std::chrono::system_clock::now(), {}, nullptr);
        return;
    }
    held_line& l = t_batch->add();
    l.k = k;
    l.c.target = id.target;
    l.c.ticket = id.ticket;
    l.c.posid = id.posid;
    l.c.uid = id.uid;
    l.c.orderid = id.orderid;
    l.c.shared_source = source;
    l.func = func;
    l.at = std::chrono::system_clock::now();
    l.small = make;
    std::memcpy(l.values, values, k_small_values);
}

void emit_group(kind k, ctx c, const char* func, std::shared_ptr<const line_group> lines) {
    if (!enabled() || !lines || lines->size() == 0) return;
    hand_on(k, std::move(c), func, {}, std::chrono::system_clock::now(), {}, std::move(lines));
}

void emit_at(kind k, ctx c, const char* func, std::chrono::system_clock::time_point at,
             std::function<std::string()> make) {
    if (!enabled() || !make) return;
    hand_on(k, std::move(c), func, {}, at, std::move(make), nullptr);
}

std::string trail_filter(const std::string& source, int target) {
    if (source.empty()) return {};
    std::string f = "|" + source + "|";
    if (target > 0) f += std::to_string(target) + "|";
    return f;
}

}  // namespace evlog
