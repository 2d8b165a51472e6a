/*
 * Renames a log folder or, when that fails, merges its regular files into an existing folder of
 * the new name. The merge lists the files first, drops or moves them one by one, with free_name
 * settling name clashes, and removes the old folder last. A file that cannot be handled is passed
 * over and stays where it is.
 */
#include "src/mtinstance/source_log_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace source_log_folder {

namespace {

// A free name in the folder for the file: ".previous", then ".previous2" to ".previous99"; empty when all are taken.
fs::path free_name(const fs::path& folder, const fs::path& file) {
    const std::string stem = file.stem().string();
    const std::string ext = file.extension().string();
    for (int attempt = 1; attempt <= 99; ++attempt) {
        // For "a.log" the names tried are "a.previous.log", "a.previous2.log" and so on.
        const std::string suffix = attempt == 1 ? ".previous" : ".previous" + std::to_string(attempt);
        fs::path candidate = folder / (stem + suffix + ext);
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // taken name.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    return {};
}

}  // namespace

move_result move(const std::string& old_folder, const std::string& new_folder) {
    move_result r;
    std::error_code ec;
    fs::rename(old_folder, new_folder, ec);
    if (!ec) {
        r.moved = true;
        return r;
    }
    // Stays set even if the merge below succeeds, so moved tells the outcome, not an empty error.
    r.error = ec.message();
    std::error_code dir_ec;
    if (!fs::is_directory(new_folder, dir_ec)) return r;

    // Collected before any move, because changing a folder while iterating over it leaves open
    // which entries are still seen.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(old_folder, dir_ec), end; !dir_ec && it != end; it.increment(dir_ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) files.push_back(it->path());
    }
    for (const auto& file : files) {
        std::error_code size_ec;
        const auto size = fs::file_size(file, size_ec);
        // A file whose size cannot be read is not taken for empty; it is moved, not deleted.
        if (!size_ec && size == 0) {
            std::error_code rm_ec;
            if (fs::remove(file, rm_ec)) ++r.dropped_files;
            continue;
        }
        fs::path target = fs::path(new_folder) / file.filename();
        bool renamed = false;
        std::error_code exists_ec;
        if (fs::exists(fs::symlink_status(target, exists_ec))) {
            target = free_name(new_folder, file.filename());
            if (target.empty()) continue;  // every name taken: the file stays, and so does its folder
            renamed = true;
        }
        std::error_code mv_ec;
        fs::rename(file, target, mv_ec);
        if (mv_ec) continue;
        ++r.merged_files;
        if (renamed) ++r.renamed_files;
    }
    std::error_code rmdir_ec;
    if (fs::is_empty(old_folder, rmdir_ec) && !rmdir_ec) fs::remove(old_folder, rmdir_ec);
    // When only empty files were dropped, moved stays false even though the old folder may be
    // gone.
    if (r.merged_files > 0) {
        r.moved = true;
        r.merged = true;
    }
    return r;
}

}  // namespace source_log_folder
