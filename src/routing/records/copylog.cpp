/*
 * Holds copy log rows in two bounded queues behind one mutex: the full history, and the rows not
 * yet handed to a reader. A new note enters both, draining empties only the second, and reading
 * everything empties it too, because that reader has then seen those rows. Seeding fills the
 * history alone, so entries from an earlier run are not delivered as new events.
 */
#include "src/routing/records/copylog.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "src/routing/records/ignored.h"
#include "src/routing/records/record_time.h"
#include "src/routing/records/rejected.h"

namespace routing {

namespace {

constexpr size_t copylog_limit = 5000;

struct copy_log {
    std::mutex m;
    std::deque<copylog_row> full;
    std::deque<copylog_row> undelivered;
};

copy_log& the_log() {
    static copy_log log;
    return log;
}

// Trims from the front, so the 5,001st row pushes out the oldest. The caller holds the log's
// mutex.
void append(std::deque<copylog_row>& q, const copylog_row& row) {
    q.push_back(row);
    while (q.size() > copylog_limit) q.pop_front();
}

std::string earlier_run_prefix(int64_t hits) {
    return "(on record from an earlier run, " + std::to_string(hits) + (hits == 1 ? " time) " : " times) ");
}

}  // namespace

void copylog_note(const copylog_row& row) {
    copylog_row copy = row;
    // Stamped before the row is added to the queues, so both copies carry the same time.
    if (copy.ms == 0) copy.ms = record_now_ms();
    copy_log& log = the_log();
    std::lock_guard<std::mutex> g(log.m);
    append(log.full, copy);
    append(log.undelivered, copy);
}

void copylog_all(std::vector<copylog_row>& out) {
    copy_log& log = the_log();
    std::lock_guard<std::mutex> g(log.m);
    out.assign(log.full.begin(), log.full.end());
    log.undelivered.clear();
}

// Runs before new events are noted if the history is to stay in time order: the seeded rows are
// sorted among themselves but appended behind whatever the log already holds.
void copylog_seed_from_records(const std::function<std::string(long long, bool)>& name_of) {
    std::vector<copylog_row> rows;
    std::vector<ignored_row> ignored;
    ignored_all(ignored);
    for (const auto& e : ignored) {
        copylog_row r = ignored_copylog_row(e);
        // The flag tells name_of how to read the id: false for ignored entries, true for refused
        // ones, which pass a hash.
        if (name_of)
            if (std::string name = name_of(e.source_id, false); !name.empty()) r.source = name;
        r.message = earlier_run_prefix(e.hits) + r.message;
        rows.push_back(std::move(r));
    }
    for (const auto& e : rejected_all()) {
        copylog_row r = rejected_copylog_row(e);
        if (name_of)
            if (std::string name = name_of(e.source_id, true); !name.empty()) r.source = name;
        r.message = earlier_run_prefix(e.hits) + r.message;
        rows.push_back(std::move(r));
    }
    // Merges the two record lists by time. The sort is stable, so at equal times ignored rows stay
    // ahead of refused ones.
    std::stable_sort(rows.begin(), rows.end(), [](const copylog_row& a, const copylog_row& b) { return a.ms < b.ms; });
    copy_log& log = the_log();
    std::lock_guard<std::mutex> g(log.m);
    for (const auto& r : rows) append(log.full, r);
}

void copylog_drain(std::vector<copylog_row>& out) {
    copy_log& log = the_log();
    std::lock_guard<std::mutex> g(log.m);
    out.assign(log.undelivered.begin(), log.undelivered.end());
    log.undelivered.clear();
}

void copylog_clear() {
    copy_log& log = the_log();
    std::lock_guard<std::mutex> g(log.m);
    log.full.clear();
    log.undelivered.clear();
}

// The tag must stand at the very start of the text; one further in does not count, and null claims
// nothing.
bool copylog_claims(const char* text) {
    if (!text) return false;
    for (const char* tag : {"[IGNORED]", "[REJECTED]", "[COPY]"})
        if (std::strncmp(text, tag, std::strlen(tag)) == 0) return true;
    return false;
}

}  // namespace routing
