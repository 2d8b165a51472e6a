// The one-time move of the older folder layout (zorbex_app, zorbex_plugin and their logs) into the current
// one. It only copies: the old folders stay untouched, and a repeated move copies only what is missing.
#include <filesystem>
#include <string>

#include "liball/std/file_qv.h"
#include "src/config/qvpaths.h"

namespace fs = std::filesystem;

namespace qvpaths {

namespace {

using text = gtstring<char>;

const char flag_name[] = "migrated_layout.flag";

bool is_folder(const text& path) {
    std::error_code ec;
    return fs::is_directory(path.str(), ec);
}

// Anything under the name counts; a status that cannot be read counts as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::exists(st);
}

// Copies one file to a name that does not exist yet; false on any error, never overwriting.
bool copy_new(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (present(to)) return false;
    fs::copy(from, to, fs::copy_options::copy_symlinks, ec);
    return !ec;
}

void write_flag(const text& root, const char* content) {
    qv_file::write(qv_file::append_to_dir(root, flag_name), content);  // unwritable: the next start repeats
}

}  // namespace

int move_tree(const text& from, const text& to) {
    if (!is_folder(from)) return 0;
    std::error_code ec;
    fs::create_directories(to.str(), ec);
    int copied = 0;
    fs::directory_iterator it(from.str(), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path source = it->path();
        const fs::path target = fs::path(to.str()) / source.filename();
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (sec) break;
        if (fs::is_directory(st)) {
            copied += move_tree(source.string(), target.string());
            continue;
        }
        // A link (also one to a folder) is copied as the link itself, so the walk never leaves the tree.
        std::error_code tec;
        (void)fs::symlink_status(target, tec);
        if (tec && tec != std::errc::no_such_file_or_directory) break;
        if (copy_new(source, target)) ++copied;
    }
    return copied;
}

bool migrate_layout(text* message) {
    if (message) *message = text();
    const text root = data_root();
    if (!is_folder(root) || present(fs::path(qv_file::append_to_dir(root, flag_name).str()))) return true;

    struct old_folder {
        const char* from;
        const char* to;
    };
    const old_folder moves[] = {
        {"zorbex_app", "data"},
        {"zorbex_plugin", "plugin"},
        {"log/zorbex_app", "log/app"},
        {"log/zorbex_plugin", "log/plugin"},
    };
    bool any_old = false;
    for (const old_folder& m : moves) any_old = any_old || is_folder(data_root(m.from));
    if (!any_old) {
        write_flag(root, "nothing to move\n");
        return true;
    }

    int files = 0;
    for (const old_folder& m : moves) files += move_tree(data_root(m.from), data_root(m.to));

    const text config_folder = config_root();
    std::error_code ec;
    fs::create_directories(config_folder.str(), ec);
    int config_files = 0;
    for (const char* name : {"config.json", "settings.xml"}) {
        const fs::path from(data_root(qv_file::append_to_dir("data", name)).str());
        std::error_code fec;
        if (fs::is_regular_file(from, fec) && copy_new(from, fs::path(config_root(name).str()))) ++config_files;
    }
    write_flag(root, "layout moved\n");

    if (message)
        *message = text("folder layout moved: " + std::to_string(files) + " file(s) into data/plugin/log, " +
                        std::to_string(config_files) + " configuration file(s) into <" + config_folder.str() +
                        ">; the old zorbex_* folders are left untouched and can be deleted");

    // An empty leftover of an old installer; it never held anything worth copying.
    const fs::path stray(data_root("logzorbex_plugin").str());
    std::error_code sec;
    if (fs::is_directory(fs::symlink_status(stray, sec)) && fs::is_empty(stray, sec) && !sec) fs::remove(stray, sec);
    return true;
}

}  // namespace qvpaths
