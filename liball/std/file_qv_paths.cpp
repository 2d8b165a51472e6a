// Path texts: joining, decomposition and the few questions a path can answer about itself.
#include <boost/filesystem.hpp>

#include "liball/std/file_qv.h"

namespace fs = boost::filesystem;

namespace {

template <typename C>
bool is_sep(C c) {
    // Both slash kinds count on every platform, although the path class splits on the backslash
    // only on Windows.
    return c == C('/') || c == C('\\');
}

// The rest of the path after the first occurrence of the parent text, without up to two leading separators;
// the whole path for an empty parent, an empty text when the parent does not occur.
template <typename S>
S rest_after(const S& path, const S& parent) {
    S r;
    if (parent.empty()) {
        r = path;
    } else {
        const size_t at = path.find(parent);
        if (at == S::npos) return S();
        r = path.substr(at + parent.size());
    }
    // With path "/a/b//c" and parent "/a/b" the rest is "//c", which becomes "c"; a third leading
    // separator would stay.
    for (int i = 0; i < 2 && !r.empty() && is_sep(r.front()); ++i) r.erase(0, 1);
    return r;
}

}  // namespace

gtstring<char> qv_file::path_to_str(const fs::path& p) { return gtstring<char>(p.string()); }

gtstring<char> qv_file::cwd() { return gtstring<char>(fs::current_path().string()); }

// Changes the folder for the whole process, so relative paths used by other threads shift too; a
// folder that cannot be entered raises an exception.
void qv_file::cwd(const gtstring<char>& path) { fs::current_path(fs::path(path.str())); }

gtstring<char> qv_file::parent(const gtstring<char>& path, int count) {
    return parent_str(fs::path(path.str()), count);
}

gtstring<char> qv_file::parent_str(const fs::path& path, int count) {
    fs::path p = path;
    // Stops early once nothing is left: "a/b" with count 5 goes to "a", then to an empty path. A
    // count of zero or less returns the path unchanged.
    for (int i = 0; i < count && !p.empty(); ++i) p = p.parent_path();
    return gtstring<char>(p.string());
}

gtstring<char> qv_file::root_name(const gtstring<char>& path) { return fs::path(path.str()).root_name().string(); }

gtstring<char> qv_file::root_dir(const gtstring<char>& path) { return fs::path(path.str()).root_directory().string(); }

gtstring<char> qv_file::root_path(const gtstring<char>& path) { return fs::path(path.str()).root_path().string(); }

gtstring<char> qv_file::relative_path(const gtstring<char>& path) {
    return fs::path(path.str()).relative_path().string();
}

// Judged from the text alone, without touching the disk; an empty path has no root directory and
// is therefore relative.
bool qv_file::is_absolute(const gtstring<char>& path) { return fs::path(path.str()).has_root_directory(); }

bool qv_file::is_relative(const gtstring<char>& path) { return !is_absolute(path); }

// A path that does not exist counts as a folder when it has no extension.
bool qv_file::is_path(const gtstring<char>& path) {
    boost::system::error_code ec;
    fs::file_status st = fs::status(fs::path(path.str()), ec);
    // A status error, such as a folder without search permission, falls back to the same guess as
    // a missing path instead of raising.
    if (ec || !fs::exists(st)) return extension(path).empty();
    return fs::is_directory(st);
}

// The answer depends on the disk: "/a/b.txt" gives "/a" when it is a file or missing, but is
// returned whole when a folder has that name.
gtstring<char> qv_file::path_part(const gtstring<char>& path) { return is_path(path) ? path : parent(path, 1); }

int qv_file::level(const fs::path& path) {
    int n = 0;
    // Counts separators rather than names, so "/a/b" is 2 and "/a/b/" is 3.
    for (char c : path.string()) n += is_sep(c) ? 1 : 0;
    return n;
}

gtstring<char> qv_file::file_part(const gtstring<char>& path, bool strip) {
    fs::path p(path.str());
    // Only the last extension is stripped: "x/a.tar.gz" gives "a.tar".
    return strip ? p.stem().string() : p.filename().string();
}

gtstring<char> qv_file::basename(const gtstring<char>& path) { return fs::path(path.str()).stem().string(); }

gtstring<char> qv_file::extension(const gtstring<char>& path) { return fs::path(path.str()).extension().string(); }

bool qv_file::has_extension(const gtstring<char>& path, const gtstring<char>& ext) {
    // ext must include its dot, since extension() returns ".txt" and not "txt"; an empty ext
    // accepts any path.
    return ext.empty() || extension(path) == ext;
}

gtstring<char> qv_file::append_to_dir(const gtstring<char>& folder, const gtstring<char>& name) {
    // These two returns also keep back() and front() below from being called on an empty string.
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    const std::string& f = folder.str();
    const std::string& n = name.str();
    const bool f_sep = is_sep(f.back());
    const bool n_sep = is_sep(n.front());
    // One of two meeting separators is dropped, so "a/" and "/b" join to "a/b".
    if (f_sep && n_sep) return f.substr(0, f.size() - 1) + n;
    if (f_sep || n_sep) return f + n;
    return f + "/" + n;
}

bool qv_file::is_plain_name(const gtstring<char>& name) {
    const std::string& n = name.str();
    // Neither dot name contains a separator, yet they would name the folder itself or its parent,
    // so they are refused by name.
    if (n.empty() || n == "." || n == "..") return false;
    // The explicit length 3 keeps the NUL in the set; without it the literal would end after the
    // backslash. A NUL in a name would cut the path short once passed on as a C string.
    return n.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool qv_file::join_checked(const gtstring<char>& folder, const gtstring<char>& name, gtstring<char>& out) {
    // A refused name leaves out untouched, so the result has to be checked before out is used.
    if (!is_plain_name(name)) return false;
    out = append_to_dir(folder, name);
    return true;
}

std::string qv_file::substract_parent_dir_a(fs::path path, fs::path parent) {
    return rest_after(path.string(), parent.string());
}

std::wstring qv_file::substract_parent_dir_w(fs::path path, fs::path parent) {
    return rest_after(path.wstring(), parent.wstring());
}

gtstring<char> substract_parent_dir(fs::path path, fs::path parent) {
    return qv_file::substract_parent_dir_a(std::move(path), std::move(parent));
}

fs::path relative_path(const gtstring<char>& from, const gtstring<char>& to) {
    const fs::path a(from.str()), b(to.str());
    auto ia = a.begin(), ib = b.begin();
    // Skips the leading elements both paths share, compared as text, so links and ".." are not
    // resolved.
    while (ia != a.end() && ib != b.end() && ia->string() == ib->string()) {
        ++ia;
        ++ib;
    }
    fs::path r;
    // Each element left in from costs one step up, from being taken as a folder: "/a/b/c" to
    // "/a/d" shares "/" and "a", giving "../../d". Equal paths give an empty result.
    for (; ia != a.end(); ++ia) r /= "..";
    for (; ib != b.end(); ++ib) r /= *ib;
    return r;
}

// Walks the folder's tree (links to folders are not entered); the first entry of that name wins.
bool qv_file::find_file(const gtstring<char>& name, const gtstring<char>* folder, gtstring<char>* found) {
    const fs::path start = folder ? fs::path(folder->str()) : fs::current_path();
    // A start folder that cannot be opened raises an exception rather than returning false; the
    // order of entries is whatever the file system delivers.
    for (fs::recursive_directory_iterator it(start), end; it != end; ++it) {
        // The whole file name must match, extension included, and a folder of that name counts as
        // a hit too.
        if (it->path().filename().string() == name.str()) {
            if (found) *found = it->path().string();
            return true;
        }
    }
    return false;
}
