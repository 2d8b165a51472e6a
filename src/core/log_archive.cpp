/*
 * Packs the log folder into one zip inside that same folder, and separately prunes the folder:
 * list_folder gathers the files, plan_prune picks the victims, and the deletion and its log line
 * happen here.
 */
#include "src/core/log_archive.h"

#include <filesystem>
#include <system_error>

#include "liball/std/zip_qv.h"
#include "src/core/log_prune.h"
#include "src/core/zorbex_log.h"

namespace core {

std::string archive_previous_session(const std::string& log_folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder that is empty by name or not a directory gives an empty answer, not an error text.
    if (log_folder.empty() || !fs::is_directory(log_folder, ec)) return {};
    const fs::path archive = fs::path(log_folder) / routing::prev_session_archive("");
    // The archive lies inside the folder about to be packed, so the old one is removed before
    // zip_folder runs. A failed removal is ignored and the packing goes ahead.
    fs::remove(archive, ec);
    fs::remove(fs::path(log_folder) / ".log.zip", ec);
    return qv_zip::zip_folder(log_folder.c_str(), "", archive.string().c_str()).str();
}

int prune_log_folder(const std::string& log_folder, int64_t budget_mb, std::shared_ptr<qv_log> main_log) {
    constexpr int64_t mib = 1048576;
    const int64_t budget = budget_mb * mib;
    const auto files = routing::logprune::list_folder(log_folder);
    const auto plan = routing::logprune::plan_prune(files, budget);
    int removed = 0;
    for (const auto& victim : plan.victims) {
        std::error_code ec;
        // remove answers false for a file that is already gone, so only files deleted by this call
        // are counted.
        if (std::filesystem::remove(victim, ec) && !ec) ++removed;
    }
    const char* over = plan.over ? " - STILL over budget: everything that may be removed is gone and the live files "
                                   "alone exceed it. Raise the budget or lower the trail rotation in the settings."
                                 : "";
    // The total is the size before any deletion, and the divisions round down to whole MB.
    zorbex_log::printa(main_log, 3, "open_core", true,
                       "[LOGSIZE] %lld MB in %d file(s), budget %lld MB - %d rotated file(s) removed, %lld MB freed%s",
                       static_cast<long long>(plan.total / mib), static_cast<int>(files.size()),
                       static_cast<long long>(budget_mb), removed, static_cast<long long>(plan.freed / mib), over);
    return removed;
}

}  // namespace core
