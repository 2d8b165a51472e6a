#pragma once
// The session opening's care of the log folder: the previous run's logs packed into one archive before the new
// logs open, and the folder pruned to its budget later in the same opening.
#include <cstdint>
#include <memory>
#include <string>

class qv_log;

namespace core {

// Packs the log folder into previous_session.zip inside it; answers the archive path or the zip error text.
std::string archive_previous_session(const std::string& log_folder);

// Deletes the oldest archives and rotated files until the folder fits budget_mb (0 or less: nothing deleted), and
// writes the "[LOGSIZE]" line; answers the number of files deleted.
int prune_log_folder(const std::string& log_folder, int64_t budget_mb, std::shared_ptr<qv_log> main_log);

}  // namespace core
