// Operations that change the file system: delete, copy, move, rename, create.
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <ctime>

#include "liball/std/file_qv.h"
#include "liball/std/file_qv_entries.h"
#include "liball/std/file_qv_filter.h"

namespace fs = boost::filesystem;

namespace {

// A folder entry through links; a link that cannot be resolved (dangling, looping) is no folder.
bool is_folder_through_links(const fs::path& p) {
    boost::system::error_code ec;
    return fs::is_directory(fs::status(p, ec)) && !ec;
}

// True when one path is the other or lies inside it, after resolving what exists of both.
bool nested(const fs::path& a, const fs::path& b) {
    boost::system::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
    if (ec1 || ec2) return false;
    auto inside = [](const fs::path& inner, const fs::path& outer) {
        auto i = inner.begin();
        for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
            if (o->string() == "." && std::next(o) == outer.end()) break;  // a trailing separator
            if (i == inner.end() || *i != *o) return false;
        }
        return true;
    };
    return inside(ca, cb) || inside(cb, ca);
}

// Copies a folder tree. Real subfolders are copied recursively; a link to anything but a regular file is
// recreated as the same link rather than followed, so a link back up the tree cannot make the copy loop.
// copied collects the source entries now present at the target; missed counts those that passed the
// filter but could not be placed (already there without overwrite, or an error).
bool copy_tree(const fs::path& src, const fs::path& tgt, bool overwrite, const std::string& filter,
               std::vector<fs::path>* copied, int& missed) {
    boost::system::error_code ec;
    if (fs::is_regular_file(fs::status(tgt, ec))) return false;
    if (fs::is_directory(fs::status(tgt, ec)) && overwrite) fs::remove_all(tgt, ec);
    ec.clear();
    if (!fs::exists(src, ec) || ec) return false;
    if (!fs::is_directory(fs::status(tgt, ec))) {
        ec.clear();
        if (!fs::create_directory(tgt, ec) || ec) return false;
    }
    fs::directory_iterator it(src, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& from = it->path();
        const fs::path to = tgt / from.filename();
        if (qv_file_entries::is_real_folder(from)) {
            if (!copy_tree(from, to, overwrite, filter, copied, missed)) return false;
            continue;
        }
        if (!qv_file_filter::passes(from.string(), filter, false)) continue;
        boost::system::error_code cec;
        boost::system::error_code lec;
        if (fs::is_symlink(fs::symlink_status(from, lec)) && !fs::is_regular_file(fs::status(from, lec)))
            fs::copy_symlink(from, to, cec);
        else fs::copy_file(from, to, fs::copy_options::none, cec);
        if (cec) ++missed;
        else if (copied) copied->push_back(from);
    }
    return !ec;
}

// The same link made under a hidden name beside the target, then renamed over it.
bool copy_link_replacing(const fs::path& source, const fs::path& target) {
    static std::atomic<unsigned> serial{0};
    const fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".link" +
                                                 std::to_string(::getpid()) + "." + std::to_string(serial++));
    boost::system::error_code ec;
    fs::copy_symlink(source, tmp, ec);
    if (ec) return false;
    fs::rename(tmp, target, ec);
    if (!ec) return true;
    fs::remove(tmp, ec);
    return false;
}

}  // namespace

int qv_file::del(const gtstring<char>& path, const gtstring<char>& filter) {
    if (path.empty()) return 0;  // nothing is named; never the current folder
    try {
        const fs::path p(path.str());
        // The start path's own status: a link is removed as a link, never walked.
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_directory(st) && !filter.empty()) {
            // Listed first, removed after: the walk never runs over entries it removed itself.
            int count = 0;
            std::vector<fs::path> doomed;
            for (fs::recursive_directory_iterator it(p), end; it != end; ++it) {
                if (is_folder_through_links(it->path())) continue;
                ++count;
                if (qv_file_filter::passes(it->path().string(), filter.str(), false)) doomed.push_back(it->path());
            }
            for (const fs::path& d : doomed) fs::remove(d);
            return count;
        }
        return fs::remove_all(p) > 0 ? 1 : 0;
    } catch (const std::exception&) {
        return -1;
    }
}

bool qv_file::copy(const gtstring<char>& source, const gtstring<char>& target, bool overwrite,
                   const gtstring<char>& filter) {
    const fs::path s(source.str()), t(target.str());
    try {
        boost::system::error_code ec;
        const fs::file_status st = fs::status(s, ec);
        const bool link = fs::is_symlink(fs::symlink_status(s, ec));
        if (!fs::is_regular_file(st) && !link) {
            if (fs::is_directory(st)) return copy_dir(source, target, overwrite, filter);
            return false;
        }
        // Without overwrite a target that is there is kept, and the copy counts as done.
        if (!overwrite && fs::exists(fs::symlink_status(t, ec))) return true;
        // Either way the target is replaced only once the copy is complete: a failed copy keeps the old file.
        if (fs::is_regular_file(st)) return replace_by_copy(t.string(), s.string());
        return copy_link_replacing(s, t);
    } catch (const std::exception&) {
        return false;
    }
}

bool qv_file::copy_dir(const gtstring<char>& source, const gtstring<char>& target, bool overwrite,
                       const gtstring<char>& filter) {
    // A target inside the source would copy without end; a source inside the target would be removed by
    // the overwrite before it is copied.
    if (nested(source.str(), target.str())) return false;
    int missed = 0;
    try {
        return copy_tree(source.str(), target.str(), overwrite, filter.str(), nullptr, missed);
    } catch (const std::exception&) {
        return false;
    }
}

// Moves what the filter passes. Only entries that reached the target leave the source; the source folders
// go once they are empty. False when any entry the filter passes is still in the source.
bool qv_file::move_dir(const gtstring<char>& source, const gtstring<char>& target, bool overwrite,
                       const gtstring<char>& filter) {
    const fs::path src(source.str());
    if (nested(src, fs::path(target.str()))) return false;
    try {
        std::vector<fs::path> copied;
        int missed = 0;
        if (!copy_tree(src, fs::path(target.str()), overwrite, filter.str(), &copied, missed)) return false;
        bool ok = missed == 0;
        boost::system::error_code ec;
        for (const fs::path& p : copied) {
            fs::remove(p, ec);
            if (ec) ok = false;
        }
        std::vector<fs::path> folders;
        for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
            if (qv_file_entries::is_real_folder(it->path())) folders.push_back(it->path());
        std::sort(folders.begin(), folders.end(),
                  [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
        folders.push_back(src);
        for (const fs::path& f : folders) {
            boost::system::error_code rec;
            fs::remove(f, rec);  // fails for a folder that still holds entries the filter kept out
        }
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool qv_file::rename(const gtstring<char>& old_path, const gtstring<char>& new_path) {
    boost::system::error_code ec;
    fs::rename(fs::path(old_path.str()), fs::path(new_path.str()), ec);
    return !ec;
}

bool qv_file::create_directory(const gtstring<char>& path) {
    if (path.empty()) return false;
    boost::system::error_code ec;
    const bool made = fs::create_directories(fs::path(path.str()), ec);
    return made && !ec;
}

// A file counts as timed out when it was last written at least age seconds ago (age 0 or less: every file).
// Subfolders are handled first, and only real ones: a link back up the tree cannot make it loop.
unsigned qv_file::delete_timeout_files(int age, const gtstring<char>& folder, const gtstring<char>& filter) {
    unsigned count = 0;
    std::vector<fs::path> doomed;
    const std::time_t limit = std::time(nullptr) - age;
    qv_file_entries::for_each(fs::path(folder.str()), [&](const fs::path& p, fs::file_status st) {
        if (fs::is_directory(st)) {
            if (qv_file_entries::is_real_folder(p)) count += delete_timeout_files(age, p.string(), filter);
            return;
        }
        if (!fs::is_regular_file(st) || !qv_file_filter::passes(p.string(), filter.str(), true)) return;
        if (age <= 0) {
            doomed.push_back(p);  // no comparison: the clock behind time() may lag the file's own stamp
            return;
        }
        boost::system::error_code ec;
        const std::time_t written = fs::last_write_time(p, ec);
        if (!ec && written <= limit) doomed.push_back(p);
    });
    for (const fs::path& p : doomed) {
        boost::system::error_code ec;
        if (fs::remove(p, ec) && !ec) ++count;
    }
    return count;
}
