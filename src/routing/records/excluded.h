#pragma once
// Two small persistent sets the routing run consults for every event at every target, kept in memory and mirrored
// in excluded.db:
// - excluded positions: a source position that was not placed at a target when it opened; nothing of it is sent
//   there, and that target's net bracket leaves it out, until the position leaves the source's book;
// - deferred orders: a source pending order that a positions-only connector did not copy; its fill is copied at
//   market.
// Reads never touch the file.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace routing {

bool excluded_open(const std::string& path);
// Empties both sets and closes the file.
void excluded_close();

// True when the position was not excluded at the target before.
bool excluded_add(int target_id, long long source_id, unsigned long position, const char* source, const char* symbol,
                  const char* why);
// The excluded positions of the source at the target, ascending.
void excluded_of(int target_id, long long source_id, std::vector<unsigned long>& out);
bool excluded_contains(int target_id, long long source_id, unsigned long position);
// Lifts the exclusions of a position at every target.
void excluded_remove_position(long long source_id, unsigned long position);
// Number of excluded positions (deferrals are not counted).
long excluded_count();

// True when the pending order was not deferred at the target before.
bool deferred_add(int target_id, long long source_id, unsigned long ticket, const char* source, const char* symbol);
void deferred_of(int target_id, long long source_id, std::vector<unsigned long>& out);
void deferred_remove(int target_id, long long source_id, unsigned long ticket);
// Removes the deferrals of a ticket at every target.
void deferred_remove_ticket(long long source_id, unsigned long ticket);

// Forgets every exclusion and deferral at the target (it is deleted): the next target created is given its id, and
// a deferral left over would have that target copy at market the fill of an order held back for another account.
void excluded_remove_target(int target_id);

// What both sets hold of one source, at every target: each (target, position or ticket), ascending. Read under one
// take of the sets' lock, where asking each target of an event took it three times a target.
struct source_records {
    std::vector<std::pair<int32_t, uint64_t>> excluded;
    std::vector<std::pair<int32_t, uint64_t>> deferred;

    // As excluded_contains, excluded_of and deferred_of answer, from what was read.
    bool excluded_contains(int target_id, uint64_t position) const;
    void excluded_of(int target_id, std::vector<uint64_t>& out) const;
    void deferred_of(int target_id, std::vector<uint64_t>& out) const;
};
// Replaces out with what the sets hold of the source now.
void records_of_source(long long source_id, source_records& out);

}  // namespace routing
