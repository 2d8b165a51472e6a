#pragma once
// The log files of one source or one route, for the diagnosis pages: they open a source's or a route's log without
// the operator searching the log folder. The pages call these inside core::run_sync (the registry of sources is read
// there); the log tree itself (core::diagnosis in src/routing/logs) needs no session.
#include <cstdint>
#include <string>

namespace core::diagnosis {

// The instance log of the source (its signed source id); empty when the registry, the source or its log is missing.
std::string source_log_file(int64_t source_id);
// The order trail file and the filter text that picks the lines of the route from the source to the target; false
// with both empty for a target below 1, an unknown source, or no trail file.
bool route_log(int64_t source_id, int target_id, std::string& file, std::string& filter);

}  // namespace core::diagnosis
