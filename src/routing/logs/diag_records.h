#pragma once
// The records page's data: what the routing engine did not copy and what a broker refused, newest first, narrowed to
// one route (source and target) and a starting time when the page is scoped. Copies taken under the stores' own
// locks; nothing here keeps state.
#include <cstdint>
#include <vector>

#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"

namespace core::diagnosis {

struct record_scope {
    bool scoped = false;       // false: every record is in scope
    int64_t source = 0;        // the source's signed instance hash (the id given when the source is unknown)
    uint64_t source_hash = 0;  // the same hash unsigned; 0 for an unknown source
    int32_t target = 0;
    int64_t since_ms = 0;      // records last seen before it are out of scope
};

// Every record, most recently seen first (stable).
std::vector<routing::ignored_row> ignored_newest_first();
std::vector<routing::rejected_row> rejected_newest_first();

// An ignored record of the route's source, seen since the start, for every target (0) or the route's own.
bool in_scope(const routing::ignored_row& row, const record_scope& scope);
// A refusal carries the raw hash and always its own target: same hash, seen since the start, the route's target.
bool in_scope(const routing::rejected_row& row, const record_scope& scope);

}  // namespace core::diagnosis
