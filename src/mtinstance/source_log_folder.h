#pragma once
// Moving a source's log folder when its name changes, and merging it into a folder of the new name that exists
// already (a source whose log was split in two by an earlier change becomes one again).
#include <string>

namespace source_log_folder {

struct move_result {
    bool moved = false;   // renamed, or merged with at least one file moved
    bool merged = false;  // the rename failed and files were merged into the existing folder
    int merged_files = 0;
    int renamed_files = 0;  // moved under a ".previous" name because the name was taken
    int dropped_files = 0;  // empty files removed
    std::string error;      // the rename's error when nothing was moved
};

// Renames old_folder to new_folder; when that fails and new_folder is a folder, moves every regular file of
// old_folder into it (empty files are dropped; a taken name becomes <stem>.previous<ext>, then .previous2 ...
// .previous99; a file for which all those names are taken stays where it is) and removes old_folder when it is
// empty afterwards.
move_result move(const std::string& old_folder, const std::string& new_folder);

}  // namespace source_log_folder
