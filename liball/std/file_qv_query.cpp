// Questions about files and folders: existence, size and the listings.
#include <boost/filesystem.hpp>

#include "liball/std/file_qv.h"
#include "liball/std/file_qv_entries.h"
#include "liball/std/file_qv_filter.h"

namespace fs = boost::filesystem;

// Both follow links; a missing path (or missing parent folder) is false, any other error is raised.
bool qv_file::is_file(const gtstring<char>& path) { return fs::is_regular_file(fs::status(fs::path(path.str()))); }

bool qv_file::is_dir(const gtstring<char>& path) { return fs::is_directory(fs::status(fs::path(path.str()))); }

uint64_t qv_file::size(const gtstring<char>& path, uint64_t divisor, const gtstring<char>& filter) {
    // Guards the division at the end; a divisor of 0 yields plain bytes.
    if (divisor == 0) divisor = 1;
    try {
        const fs::path p(path.str());
        uint64_t total = 0;
        if (fs::is_directory(p)) {
            for (fs::recursive_directory_iterator it(p), end; it != end; ++it) {
                // The status follows links, so a link to a folder is skipped here, and the
                // iterator does not descend into it by default.
                if (fs::is_directory(it->status())) continue;
                if (qv_file_filter::passes(it->path().string(), filter.str(), false))
                    total += fs::file_size(it->path());
            }
        } else {
            // A path that is not a folder is measured without consulting the filter.
            total = fs::file_size(p);
        }
        // Dividing the sum rather than each file rounds down only once: two files of 600 bytes
        // with divisor 1000 give 1, not 0.
        return total / divisor;
    } catch (const std::exception&) {
        // One failure anywhere in the walk discards the partial sum, so 0 can mean an error as
        // well as no bytes.
        return 0;
    }
}

int qv_file::pick_files(const gtstring<char>& folder, std::vector<gtstring<char>>& list, const gtstring<char>& filter,
                        bool recursive) {
    try {
        const fs::path p(folder.str());
        // Entries are appended to the caller's list and the result is its full size, so anything
        // it held before is counted too.
        if (!fs::is_directory(p)) return static_cast<int>(list.size());
        auto take = [&](const fs::directory_entry& e) {
            // Whatever is not a folder is taken, including devices, pipes and dangling links; the
            // extension match is case-sensitive here, unlike in file_list.
            if (!fs::is_directory(e.status()) && qv_file_filter::passes(e.path().string(), filter.str(), false))
                list.emplace_back(e.path().string());
        };
        if (recursive) {
            for (fs::recursive_directory_iterator it(p), end; it != end; ++it) take(*it);
        } else {
            for (fs::directory_iterator it(p), end; it != end; ++it) take(*it);
        }
        return static_cast<int>(list.size());
    } catch (const std::exception&) {
        // Entries added before the failure remain in the list.
        return -1;
    }
}

int qv_file::file_list(std::vector<gtstring<char>>& list, const gtstring<char>& folder, const gtstring<char>& filter,
                       bool names_only) {
    qv_file_entries::for_each(fs::path(folder.str()), [&](const fs::path& p, fs::file_status st) {
        // Only regular files, or links to them, are listed. An unreadable folder simply adds
        // nothing, so this never reports an error the way pick_files does with -1.
        if (fs::is_regular_file(st) && qv_file_filter::passes(p.string(), filter.str(), true))
            list.emplace_back(names_only ? p.filename().string() : p.string());
    });
    return static_cast<int>(list.size());
}

int qv_file::folder_list(std::vector<gtstring<char>>& list, const gtstring<char>& folder, const gtstring<char>& filter,
                         bool names_only) {
    qv_file_entries::for_each(fs::path(folder.str()), [&](const fs::path& p, fs::file_status st) {
        if (!fs::is_directory(st)) return;
        // The filter is searched for the folder's full path, even when only names are returned:
        // "/data/a;/data/b" lets "/data/a" through, while "a" alone does not.
        if (filter.empty() || qv_file_filter::contains_nocase(filter.str(), p.string()))
            list.emplace_back(names_only ? p.filename().string() : p.string());
    });
    return static_cast<int>(list.size());
}

// Descends only into real subfolders: a link back to a folder above cannot make it loop.
int filter_txt_files(std::string folder, std::vector<std::string>& list) {
    qv_file_entries::for_each(fs::path(folder), [&](const fs::path& p, fs::file_status st) {
        if (fs::is_directory(st)) {
            // st was taken through links and so cannot tell a link from a folder, hence the second
            // check. The recursive call appends to the same list, which is why its result is
            // ignored.
            if (qv_file_entries::is_real_folder(p)) filter_txt_files(p.string(), list);
        } else if (fs::is_regular_file(st) && p.extension().string() == ".txt") {
            list.push_back(p.string());
        }
    });
    return static_cast<int>(list.size());
}
