#pragma once
// The log folder as the diagnosis pages browse it. Every path here comes from a browser, so each is confined to the
// log tree: absolute paths and ".." components are refused, and no symbolic link inside the tree is listed, resolved
// or passed through (a link would hand the browser any file the service can read). Containment compares resolved
// paths, the root's text as an exact prefix followed by "/". Nothing here throws: refusals are false or empty.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace core::diagnosis {

struct log_entry {
    std::string path;
    std::string name;
    int role = 5;  // routing::logread::role_of(path)
    int64_t bytes = 0;
    std::string modified;  // local "YYYY-MM-DD hh:mm"; "-" when unreadable; empty for a folder
    bool dir = false;
};

// The configured log folder, lexically normal; empty when none is configured (then everything below refuses).
std::filesystem::path log_root();
// A browser's path relative to the root: true with out the absolute path, or false with out empty.
bool resolve_in_log_tree(const std::string& text, std::filesystem::path& out);
// The path relative to the root with forward slashes and no leading separator; empty for the root itself, a path
// outside the tree or no root.
std::string relative_to_root(const std::filesystem::path& path);
// Whether a file of this name is one the tree offers: it ends in .log, .csv or .txt, in any case (a rotated
// "main.1.log" is one; an archive of the folder is not, as its compressed bytes cannot be masked for a viewer).
bool listed_file_name(const std::string& name);
// The direct folders and .log/.csv/.txt files of one folder of the tree (relative to the root; a path the tree does
// not accept lists the root): folders by name, then files by role, newest first, then name. Links are left out.
std::vector<log_entry> list_folder(const std::string& relative);
// The connection log of a target: <log folder>/<the name its logger was registered under>/zorb_copier_core.log, or
// before it has one, <log folder>/target/<target log name>/zorb_copier_core.log; empty, with an error line, for an
// id the target list does not hold.
std::string target_log_file(int target_id);
// Containment tests for a caller that holds a file path: strictly below the root, and the file's folder relative to
// the root (empty when outside).
bool in_log_tree(const std::string& text);
std::string dir_of_file(const std::string& text);

}  // namespace core::diagnosis
