#pragma once
// The order trail: one line for every step of every source order (its arrival, the plan, the order going out, the
// broker's answers, fills, errors and refusals), written by every layer that takes such a step into one file,
// main.csv in the log folder. The journal, the diagnosis pages and the trace pages read that file back.
//
// Every line takes one path: emit hands it to the installed writer. init opens main.csv and installs its file
// writer; tests may install a recorder instead (set_writer). Until a writer is installed, and while the switch is
// off, the trail writes nothing, and writers, which ask enabled() before they assemble a line, format nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <fmt/format.h>

namespace evlog {

enum kind : int {
    MT_RECV = 0,
    MT_POP = 1,
    INGEST = 2,
    PLAN = 3,
    CMD_Q = 4,
    WIRE_OUT = 5,
    WIRE_IN = 6,
    FILL = 7,
    ERROR = 8,
    DROP = 9,
};

// The identifiers of a line; 0 or empty where the step has none. `source` is the source's log name (letters,
// digits, '-' and '_'), written unchanged as one field: never a label or a company name.
struct ctx {
    std::string source;
    int32_t target = 0;
    uint64_t ticket = 0;
    uint64_t posid = 0;
    int64_t uid = 0;
    int64_t orderid = 0;
    // The source's log name when set, in place of `source` (left empty): a caller that writes many lines of one
    // source (a line per queued command) names it once, and its lines share that text instead of copying it each.
    std::shared_ptr<const std::string> shared_source = nullptr;

    // The source's log name, whichever way it was given.
    const std::string& source_name() const { return shared_source ? *shared_source : source; }
};

// A writer of single lines gets `source` filled in: it reads no shared_source.
using writer = std::function<void(kind, const ctx&, const char* func, const std::string& text)>;

// Installs the writer of the trail (none: nothing is written). Safe while other threads write.
void set_writer(writer w);
// The switch of the trail, on at start. enabled() is true while the switch is on and a writer is installed: two
// flag loads, no lock, so a switched-off trail costs the copy path nothing more.
void set_enabled(bool on);
bool enabled();
// The kind's name ("MT_RECV" ... "DROP"), "?" for any other number, negative ones too.
const char* name(kind k);

// Writes one line when the trail is on. Taken by value: a caller's temporaries move into the line.
void emit(kind k, ctx c, const char* func, std::string text);

// Writes one line whose text `make` makes from the values it holds (copies, never references: it may run on another
// thread after the caller returned). Inside a `batch` the text is made when the batch's lines are formatted, off the
// emitting thread; outside one it is made at once. Makes nothing while the trail is off.
void emit_later(kind k, ctx c, const char* func, std::function<std::string()> make);
// The identifiers of a line other than its source (see ctx).
struct ids {
    int32_t target = 0;
    uint64_t ticket = 0;
    uint64_t posid = 0;
    int64_t uid = 0;
    int64_t orderid = 0;
};
// How many bytes of values a line of emit_later's small form holds.
constexpr size_t k_small_values = 16;
// What makes a small form's text: appends it to `out` from the values the line holds.
using small_maker = void (*)(const void* values, std::string& out);
// emit_later for one of many lines alike (a line per queued command): the line is made in its place in the thread's
// batch from the source (shared, as ctx::shared_source; may be null), the identifiers and a copy of `values` (trivially
// copyable, at most k_small_values bytes), with no ctx built and moved, no std::function and no heap block. `make`, a
// lambda without captures, appends the text from a copy of the values: `[](const V& v, std::string& out) {...}`.
// Inside a batch the text is made when the batch's lines are formatted, outside one at once, and the line is the
// same as emit_later's with ctx{{}, ...ids, source}. Makes nothing while the trail is off.
// emit_small reads k_small_values bytes of `values`.
void emit_small(kind k, const std::shared_ptr<const std::string>& source, const ids& id, const char* func,
                small_maker make, const void* values);
template <typename V, typename Make>
void emit_later(kind k, const std::shared_ptr<const std::string>& source, const ids& id, const char* func,
                const V& values, Make) {
    static_assert(std::is_trivially_copyable_v<V> && sizeof(V) <= k_small_values && alignof(V) <= 8);
    static_assert(std::is_empty_v<Make> && std::is_default_constructible_v<Make>, "make: a lambda without captures");
    alignas(8) unsigned char held[k_small_values] = {};
    std::memcpy(held, &values, sizeof(V));
    emit_small(
        k, source, id, func,
        [](const void* from, std::string& out) {
            V v;
            std::memcpy(&v, from, sizeof(V));
            Make{}(static_cast<const V&>(v), out);
        },
        held);
}
// Like emit_later, for a step taken at `at`, earlier: the line carries that moment (a writer that takes no moments,
// such as a test's recorder, gets the line at once).
void emit_at(kind k, ctx c, const char* func, std::chrono::system_clock::time_point at,
             std::function<std::string()> make);

// The lines of one step that writes many at once (a routing run's plan: a line per command), made where they are
// formatted from the values the group holds (copies, never references: they may be read on another thread after
// the caller returned). One allocation for all of them, where a line each made its own.
class line_group {
public:
    virtual ~line_group() = default;
    virtual size_t size() const = 0;
    // Line i's identifiers (target, ticket, posid, uid, orderid; the source is the group's, left as it is) and its
    // text, appended to `text`, which comes empty.
    virtual void make(size_t i, ctx& c, std::string& text) const = 0;
};
// Writes the group's lines in order, each of kind k from func, with the source of c (its other identifiers are
// each line's own) and the moment of the call; inside a `batch` they are made when the batch's lines are
// formatted, outside one at once. Makes nothing while the trail is off or for an empty group.
void emit_group(kind k, ctx c, const char* func, std::shared_ptr<const line_group> lines);

// Formats the "{}"-style text and writes it; formats nothing while the trail is off.
template <typename... Args>
void ev(kind k, ctx c, const char* func, const char* format, Args&&... args) {
    if (!enabled()) return;
    emit(k, std::move(c), func, fmt::format(fmt::runtime(format), std::forward<Args>(args)...));
}

// Opens main.csv in `folder` (appending to an existing file, one header line per opening) as a rotating file of
// `max_mb` MiB (limited to 1..1024) with `backups` older files main.1.csv ... (limited to 0..20), and installs its
// writer. Lines go through the shared asynchronous log thread, which also formats them (a full queue makes the
// writer wait: no line is dropped), or are formatted and written at once when asynchronous logging is off. Throws
// nothing: with an empty folder the trail writes nothing; when the file cannot be opened it writes nothing either,
// and the main log says so in one line.
void init(const std::string& folder, int max_mb, int backups);
// How often main.csv was flushed since start (once per message: a line, or a batch of lines handed on together;
// the header included); it never goes back, and stands still while nothing is written. With the asynchronous log
// thread it advances once the message is on disk.
uint64_t sequence();
// The folder given to the last init, empty before.
std::string trail_root();
// The trail file, shared by every source and connector: trail_root() + "/main.csv", empty when there is no folder.
// The arguments are not read.
std::string trail_file(const std::string& name, int id);
// The text every line of the connector from `source` to `target` contains: "|source|" and, for a target above 0,
// "target|" after it; empty for an empty source.
std::string trail_filter(const std::string& source, int target);

}  // namespace evlog
