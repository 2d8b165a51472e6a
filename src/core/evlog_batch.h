#pragma once
// Batches of order trail lines: a thread that emits many lines in one go (the routing run of one event: its
// arrival, a line per command and per queued command) holds them and hands them to the trail's writer in one piece,
// so that main.csv gets them with one wake of the log thread, one write and one flush instead of one each. Lines
// keep their order and the moment each was emitted; readers see the same lines as when they are written one by one.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/evlog.h"

namespace evlog {

// One line held by a `batch`, with the moment it was emitted. A line emitted with emit_later holds `later` in
// place of its text: the text is made where the line is formatted (for main.csv, on the log thread). One emitted
// with emit_group stands for every line of its `group`, each with its own identifiers and text.
struct held_line {
    kind k;
    ctx c;
    const char* func;
    std::string text;
    std::chrono::system_clock::time_point at;
    std::function<std::string()> later;
    std::shared_ptr<const line_group> group = nullptr;
    // A line of emit_later's small form: its text is made by `small` from `values`.
    small_maker small = nullptr;
    alignas(8) unsigned char values[k_small_values] = {};
    // Calls f(c, text) for each line this one stands for, in order: itself (its text made now when it holds
    // `later` or `small`), or each line of its group.
    template <typename F>
    void each(F&& f) const {
        if (small) {
            std::string made;
            small(values, made);
            f(c, static_cast<const std::string&>(made));
            return;
        }
        if (!group) {
            f(c, later ? later() : text);
            return;
        }
        ctx line_ctx = c;
        std::string line_text;
        for (size_t i = 0, n = group->size(); i < n; ++i) {
            line_text.clear();
            group->make(i, line_ctx, line_text);
            f(static_cast<const ctx&>(line_ctx), static_cast<const std::string&>(line_text));
        }
    }
};
// Writes the held lines of one batch, in order, each with its own moment; `thread` is the kernel's id of the thread
// that emitted them (not always the one that hands them on).
using batch_writer = std::function<void(std::vector<held_line>& lines, unsigned long thread)>;

// Installs the writer of the trail together with the writer of a batch's lines (none: a batch's lines go to `w`
// one by one). With a batch writer, `w` may be empty: a single line is then a batch of one. Both empty: no writer.
// Safe while other threads write; set_writer installs no batch writer.
void set_writers(writer w, batch_writer b);

class relay;
// Takes the lines this thread's batch holds so far into a relay (none: no batch, or nothing held).
std::shared_ptr<relay> relay_held();

// Holds the lines this thread emits while it lives and hands them on at flush() and at its end. A batch made while
// the thread holds one adds to the outer one.
class batch {
public:
    // An event routed to 20 targets holds about 45 lines (its arrival, a line per command and per queued command).
    static constexpr size_t k_room = 64;

    batch();
    ~batch();
    batch(const batch&) = delete;
    batch& operator=(const batch&) = delete;
    // Hands on what is held so far: before another thread may write lines that must follow these (a send thread
    // woken for the orders these lines queued).
    void flush();
    // emit's way in: keeps one line, made in its place (a held line is some two hundred bytes: made aside and moved
    // in, it cost the routing run a move and a destruction for each of its lines).
    void hold(kind k, ctx&& c, const char* func, std::string&& text, std::chrono::system_clock::time_point at,
              std::function<std::string()>&& later, std::shared_ptr<const line_group>&& group) {
        if (lines_.capacity() == 0) make_room();
        lines_.emplace_back(k, std::move(c), func, std::move(text), at, std::move(later), std::move(group));
    }

    // emit_small's way in: a line made in its place, its members at their defaults, for the caller to fill.
    held_line& add() {
        if (lines_.capacity() == 0) make_room();
        return lines_.emplace_back();
    }

private:
    friend std::shared_ptr<relay> relay_held();
    // Room for a routing run's lines at once (growing one line at a time moved every held line again at each
    // doubling), from the storage a writer gave back when there is some.
    void make_room();

    std::vector<held_line> lines_;
    batch* outer_;
};

// Flushes the batch this thread holds, if any.
void flush_held();

// The lines a routing run held so far, handed to the thread that next needs them written (the first send thread of
// the event's orders, before its own lines): the routing thread then does not wake the log thread itself. They are
// written once, by the first write(); else before any later line of the thread that held them (its next flush or
// relay), and at the latest when the last holder lets the relay go.
class relay {
public:
    ~relay();
    // Writes the lines unless written already; a caller that finds them being written returns once they are.
    void write();

private:
    friend std::shared_ptr<relay> relay_held();
    std::mutex mtx_;
    std::vector<held_line> lines_;
    unsigned long thread_ = 0;  // that emitted them
};

// A batch writer done with a batch's lines gives their storage back here for the next batch: a routing run's
// room for its lines is some 10 kB, and taking so much anew from the heap on the copy path made the C library
// tidy up every small block freed since (some 15 us on each event's arrival).
void give_back(std::vector<held_line>&& lines);

}  // namespace evlog
