#pragma once
// The log files of one source or one route, for the diagnosis pages: they open a source's or a route's log without
// the operator searching the log folder. The pages call these inside core::run_sync (the registry of sources is read
// there); the log tree itself (core::diagnosis in src/routing/logs) needs no session.
#include <cstdint>
#include <string>
#include <vector>

namespace core::diagnosis {

// The instance log of the source (its signed source id); empty when the registry, the source or its log is missing.
std::string source_log_file(int64_t source_id);
// The order trail file and the filter text that picks the lines of the route from the source to the target; false
// with both empty for a target below 1, an unknown source, or no trail file.
bool route_log(int64_t source_id, int target_id, std::string& file, std::string& filter);

// The source of a route for the records page: its id (the signed instance hash), its raw hash (what refusals carry)
// and its name (its label, else its source label); false, all untouched, for an unknown source.
bool source_identity(int64_t source_id, int64_t& id, uint64_t& hash, std::string& name);
// The target ids of the IB target facade's target manager; none without the facade.
std::vector<int> facade_target_ids();

}  // namespace core::diagnosis
