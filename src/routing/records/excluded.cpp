/*
 * Remembers which source positions are kept out of a target and which pending orders were not
 * copied there, in two sorted sets mirrored to two SQLite tables. Opening loads the tables into
 * the sets; after that questions are answered from memory alone, and a change goes to the set
 * first and to the file if it is open. One mutex covers both sets and the file, so the writes
 * follow the order of the changes in memory. For repeated questions about one source,
 * records_of_source copies its keys into a source_records, which then answers without the lock.
 */
#include "src/routing/records/excluded.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <tuple>

#include "liball/std/sqlite_statement.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/records/record_file.h"
#include "src/routing/records/record_time.h"

namespace routing {

namespace {

constexpr const char* create_excluded_sql =
    "CREATE TABLE IF NOT EXISTS excluded ( target_id INTEGER NOT NULL, source_id INTEGER NOT NULL, position INTEGER "
    "NOT NULL, source TEXT, symbol TEXT, why TEXT, since_ms INTEGER, PRIMARY KEY(target_id,source_id,position));";
constexpr const char* create_deferred_sql =
    "CREATE TABLE IF NOT EXISTS deferred ( target_id INTEGER NOT NULL, source_id INTEGER NOT NULL, ticket INTEGER NOT "
    "NULL, source TEXT, symbol TEXT, since_ms INTEGER, PRIMARY KEY(target_id,source_id,ticket));";
// The primary key is the same triple the set uses, so a row already on disk under that key is
// replaced instead of failing the insert.
constexpr const char* add_excluded_sql =
    "INSERT OR REPLACE INTO excluded(target_id,source_id,position,source,symbol,why,since_ms) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7)";
// Names no target, so one statement deletes the position's rows at every target, matching what
// remove_everywhere does in memory.
constexpr const char* remove_position_sql = "DELETE FROM excluded WHERE source_id=?1 AND position=?2";
constexpr const char* add_deferred_sql =
    "INSERT OR REPLACE INTO deferred(target_id,source_id,ticket,source,symbol,since_ms) VALUES(?1,?2,?3,?4,?5,?6)";
constexpr const char* remove_deferral_sql = "DELETE FROM deferred WHERE target_id=?1 AND source_id=?2 AND ticket=?3";
constexpr const char* remove_ticket_sql = "DELETE FROM deferred WHERE source_id=?1 AND ticket=?2";
constexpr const char* remove_target_excluded_sql = "DELETE FROM excluded WHERE target_id=?1";
constexpr const char* remove_target_deferred_sql = "DELETE FROM deferred WHERE target_id=?1";

// (source, target, position or ticket), ordered in that order: a source's keys lie together.
using key = std::tuple<int64_t, int32_t, uint64_t>;

struct excluded_store {
    std::mutex m;
    record_file file{"[EXCLUDED]", "excluded.db"};
    std::set<key> excluded;
    std::set<key> deferred;
};

excluded_store& store() {
    static excluded_store s;
    return s;
}

std::string key_text(const char* what, int32_t target, int64_t source, uint64_t n) {
    return std::string(what) + " " + std::to_string(n) + " of source " + std::to_string(source) + " at target " +
           std::to_string(target);
}

std::string text_or_empty(const char* s) { return s ? s : ""; }

// The queries select target, source, number, while a key starts with the source, hence column 1
// before column 0. Step code 100 is SQLite's "row ready"; any other code ends the loop, and the
// keys read so far stay.
void load(qv_sqlite::db& db, const char* sql, std::set<key>& into) {
    auto st = db.select(gtstring<char>(sql));
    while (st && st->prepared() && st->step() == 100)
        into.emplace(st->int64(1), st->int32(0), static_cast<uint64_t>(st->int64(2)));
}

// The keys of one (target, source), ascending by their third part.
void keys_of(const std::set<key>& set, int target_id, long long source_id, std::vector<unsigned long>& out) {
    out.clear();
    // Number 0 is the lowest possible third part, so the search lands on the pair's first key, and
    // the loop ends at the first key of another target or source.
    for (auto it = set.lower_bound({source_id, target_id, 0});
         it != set.end() && std::get<0>(*it) == source_id && std::get<1>(*it) == target_id; ++it)
        out.push_back(std::get<2>(*it));
}

// Every key of the source, as (target, position or ticket), ascending.
void source_keys(const std::set<key>& set, long long source_id, std::vector<std::pair<int32_t, uint64_t>>& out) {
    out.clear();
    // INT32_MIN sorts before any target id, so the walk starts at the source's very first key. The
    // set's order carries over to the list, which the binary searches on it depend on.
    for (auto it = set.lower_bound({source_id, INT32_MIN, 0}); it != set.end() && std::get<0>(*it) == source_id; ++it)
        out.emplace_back(std::get<1>(*it), std::get<2>(*it));
}

// The third parts of one target's keys in a list source_keys made.
void keys_at(const std::vector<std::pair<int32_t, uint64_t>>& keys, int target_id, std::vector<uint64_t>& out) {
    out.clear();
    // Needs the ascending order source_keys gives. With (1,50), (2,40), (2,60) and target 2 the
    // search lands on (2,40), and the result is 40, 60.
    for (auto it = std::lower_bound(keys.begin(), keys.end(), std::pair<int32_t, uint64_t>(target_id, 0));
         it != keys.end() && it->first == target_id; ++it)
        out.push_back(it->second);
}

// Removes every key of the source and position or ticket, at any target; answers how many went.
size_t remove_everywhere(std::set<key>& set, long long source_id, unsigned long n) {
    // The number is the last part of the key and cannot be searched for without a target, so all
    // keys of the source are walked. Removing 50 of source 7 from (7,1,50), (7,2,50), (7,2,60)
    // answers 2 and leaves the last. erase gives the next iterator, so only the other branch
    // advances.
    size_t removed = 0;
    for (auto it = set.lower_bound({source_id, INT32_MIN, 0}); it != set.end() && std::get<0>(*it) == source_id;) {
        if (std::get<2>(*it) == n) {
            it = set.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

}  // namespace

bool excluded_open(const std::string& path) {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    // A second call while the file is open answers true without looking at the path or loading
    // again.
    if (s.file.is_open()) return true;
    if (!s.file.open(path, {create_excluded_sql, create_deferred_sql})) return false;
    // Loaded keys are added to whatever the sets already hold; a key present in both is kept once.
    load(s.file.db(), "SELECT target_id,source_id,ticket FROM deferred", s.deferred);
    load(s.file.db(), "SELECT target_id,source_id,position FROM excluded", s.excluded);
    return true;
}

void excluded_close() {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    // The sets are emptied along with closing the file, so until the next opening or adding
    // nothing counts as excluded or deferred. The rows on disk stay for that opening.
    s.excluded.clear();
    s.deferred.clear();
    s.file.close();
}

// Answers true only when the exclusion is new. A repeat answers false before the log line and the
// write, so the notice appears once and the stored reason and time stay those of the first call.
// Ids that cannot name a target, source or position are refused the same way.
bool excluded_add(int target_id, long long source_id, unsigned long position, const char* source, const char* symbol,
                  const char* why) {
    if (target_id <= 0 || source_id == 0 || position == 0) return false;
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (!s.excluded.emplace(source_id, target_id, position).second) return false;
    const std::string name = text_or_empty(source), sym = text_or_empty(symbol), reason = text_or_empty(why);
    log_target_v(target_id, 2, "excluded_add",
                 "[EXCLUDED] %s position %llu %s: NOT placed at target %s - %s. Nothing of this position is sent "
                 "there until it is closed, and that target's net bracket leaves it out.",
                 name.c_str(), static_cast<unsigned long long>(position), sym.c_str(), target_tag(target_id).c_str(),
                 reason.c_str());
    // Without an open file the exclusion still holds in memory, but is lost at the end of the run.
    if (s.file.is_open())
        s.file.write(key_text("position", target_id, source_id, position), add_excluded_sql,
                     {target_id, source_id, position, name, sym, reason, record_now_ms()});
    return true;
}

void excluded_of(int target_id, long long source_id, std::vector<unsigned long>& out) {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    keys_of(s.excluded, target_id, source_id, out);
}

bool excluded_contains(int target_id, long long source_id, unsigned long position) {
    if (position == 0) return false;
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    return s.excluded.count({source_id, target_id, position}) > 0;
}

// Meant for a position that has left the source's book. If no target had it excluded, it returns
// without a log line or a write, so it can be called for any closed position.
void excluded_remove_position(long long source_id, unsigned long position) {
    if (source_id == 0 || position == 0) return;
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (remove_everywhere(s.excluded, source_id, position) == 0) return;
    zorbex_log::printa(core::main_log(), 3, "excluded_remove_position", true,
                       "[EXCLUDED] position %llu left the source's book - its exclusion is removed at every target",
                       static_cast<unsigned long long>(position));
    // The 0 in the label stands for every target; the statement itself takes only the source and
    // the position.
    if (s.file.is_open())
        s.file.write(key_text("position", 0, source_id, position), remove_position_sql, {source_id, position});
}

long excluded_count() {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    return static_cast<long>(s.excluded.size());
}

// Works like excluded_add on the other set: only the first call for a pending order at a target
// logs, writes and answers true.
bool deferred_add(int target_id, long long source_id, unsigned long ticket, const char* source, const char* symbol) {
    if (target_id <= 0 || source_id == 0 || ticket == 0) return false;
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (!s.deferred.emplace(source_id, target_id, ticket).second) return false;
    const std::string name = text_or_empty(source), sym = text_or_empty(symbol);
    log_target_v(target_id, 3, "deferred_add",
                 "[POSITIONS ONLY] %s pending order %llu %s: not copied to target %s - the connector copies position "
                 "changes only; its fill will be copied at market",
                 name.c_str(), static_cast<unsigned long long>(ticket), sym.c_str(), target_tag(target_id).c_str());
    if (s.file.is_open())
        s.file.write(key_text("pending order", target_id, source_id, ticket), add_deferred_sql,
                     {target_id, source_id, ticket, name, sym, record_now_ms()});
    return true;
}

void deferred_of(int target_id, long long source_id, std::vector<unsigned long>& out) {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    keys_of(s.deferred, target_id, source_id, out);
}

void deferred_remove(int target_id, long long source_id, unsigned long ticket) {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    // The erase stands first so that the key leaves memory even when no file is open; swapping the
    // two tests would leave it in the set.
    if (s.deferred.erase({source_id, target_id, ticket}) == 0 || !s.file.is_open()) return;
    s.file.write(key_text("pending order", target_id, source_id, ticket), remove_deferral_sql,
                 {target_id, source_id, ticket});
}

// Drops the pending order at every target, where deferred_remove drops it at one.
void deferred_remove_ticket(long long source_id, unsigned long ticket) {
    if (source_id == 0 || ticket == 0) return;
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (remove_everywhere(s.deferred, source_id, ticket) == 0 || !s.file.is_open()) return;
    s.file.write(key_text("pending order", 0, source_id, ticket), remove_ticket_sql, {source_id, ticket});
}

void excluded_remove_target(int target_id) {
    if (target_id <= 0) return;
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    size_t removed = 0;
    for (std::set<key>* set : {&s.excluded, &s.deferred})
        removed += std::erase_if(*set, [target_id](const key& k) { return std::get<1>(k) == target_id; });
    if (removed == 0) return;
    zorbex_log::printa(core::main_log(), 3, "excluded_remove_target", true,
                       "[EXCLUDED] target %d deleted - its %zu exclusion(s) and deferral(s) are removed", target_id,
                       removed);
    if (!s.file.is_open()) return;
    // Both tables are cleared even if only one set held keys of the target; deleting no rows does
    // no harm.
    s.file.write("exclusions at target " + std::to_string(target_id), remove_target_excluded_sql, {target_id});
    s.file.write("deferrals at target " + std::to_string(target_id), remove_target_deferred_sql, {target_id});
}

// Both lists are taken under one lock, so they show the same moment. They are copies: an exclusion
// added or removed afterwards does not appear until the records are fetched again.
void records_of_source(long long source_id, source_records& out) {
    excluded_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    source_keys(s.excluded, source_id, out.excluded);
    source_keys(s.deferred, source_id, out.deferred);
}

bool source_records::excluded_contains(int target_id, uint64_t position) const {
    // Relies on the list being sorted by target, then position, as source_keys leaves it; a list
    // filled in another order would give wrong answers. Position 0 is never excluded, as in the
    // function of the same name that asks the store.
    return position != 0 && std::binary_search(excluded.begin(), excluded.end(),
                                               std::pair<int32_t, uint64_t>(target_id, position));
}

void source_records::excluded_of(int target_id, std::vector<uint64_t>& out) const {
    keys_at(excluded, target_id, out);
}

void source_records::deferred_of(int target_id, std::vector<uint64_t>& out) const {
    keys_at(deferred, target_id, out);
}

}  // namespace routing
