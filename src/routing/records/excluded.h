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

}  // namespace routing
