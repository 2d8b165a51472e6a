/*
 * Packs a folder tree or one file into a zip archive through libzip, gathers attachments in a
 * folder to be packed the same way, and builds command lines for 7z. Both libzip paths drop the
 * old archive, open a new one, add entries through one helper and then close, which is when file
 * data is read and the archive written. The packers answer with the archive's path or an error
 * text, so a caller has to look at the text to learn the outcome.
 */
#include "liball/std/zip_qv.h"

#include <zip.h>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "liball/std/date_time_qv.h"
#include "liball/std/file_qv.h"
#include "liball/std/process_qv.h"

namespace fs = std::filesystem;

namespace {

// The early return matters: in a blank text the first search finds nothing, and substr from npos
// would throw.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Names keep the packed folder's own name in front, as base is its parent: for folder /var/logs
// the file /var/logs/a/b.txt becomes logs/a/b.txt. The bare file name stands in where no relative
// path can be formed.
std::string zip_entry_name(const fs::path& entry, const fs::path& base) {
    std::error_code ec;
    fs::path rel = entry.lexically_relative(base);
    if (rel.empty()) return entry.filename().generic_string();
    return rel.generic_string();
}

// libzip writes no file for an archive without entries; an empty archive is its end record alone.
bool write_empty_archive(const std::string& name) {
    static const char eocd[22] = {'P', 'K', 5, 6};
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(eocd, 1, sizeof eocd, f) == sizeof eocd;
    return (fclose(f) == 0) && ok;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Adds a file entry compressed at level 6; the data is read when the archive is closed.
bool add_file(zip_t* z, const fs::path& file, const std::string& name) {
    zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
    if (!src) return false;
    zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    // A successful add hands src over to the archive; after a failed one it still belongs to this
    // function and has to be freed here.
    if (idx < 0) {
        zip_source_free(src);
        return false;
    }
    return zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6) == 0;
}

}  // namespace

gtstring<char> qv_zip::zip_folder(const gtstring<char>& folder, const gtstring<char>& filter,
                                  const gtstring<char>& zip_name) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::path(folder.str()), ec)) return "#ERROR:no folder for zip";
    const fs::path root(folder.str());
    const fs::path base = root.parent_path();
    // A blank archive name falls back to the folder's: folder /var/logs then gives /var/logs.zip,
    // beside the folder.
    std::string name = trimmed(zip_name.str());
    if (name.empty()) name = folder.str();
    if (name.size() < 4 || name.find(".zip") == std::string::npos) name += ".zip";
    fs::remove(name, ec);

    int err = 0;
    zip_t* z = zip_open(name.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return "ERROR:CreateZip";
    // libzip writes the archive under a temporary name and renames it at close, so nothing of it exists inside the
    // folder while the walk runs; a leftover archive of the same name is skipped all the same.
    bool ok = true;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) ok = false;
    for (; ok && it != end; it.increment(ec)) {
        if (ec) {
            ok = false;
            break;
        }
        const fs::path& p = it->path();
        if (fs::is_directory(p, ec)) {
            // A link to a folder becomes an entry of its own but is not entered, so nothing outside is packed.
            if (it->is_symlink(ec)) it.disable_recursion_pending();
            if (zip_dir_add(z, (zip_entry_name(p, base) + "/").c_str(), ZIP_FL_ENC_UTF_8) < 0) ok = false;
            continue;
        }
        if (!fs::is_regular_file(p, ec)) continue;
        if (it->is_symlink(ec)) {
            // A file link counts only when it stays inside the folder.
            fs::path target = fs::weakly_canonical(p, ec);
            fs::path canon_root = fs::weakly_canonical(root, ec);
            // Compared by path component: for root /d/logs the target /d/logs2/x gives ../logs2/x
            // and is skipped, while /d/logs/x gives x and is packed under the link's own name.
            auto rel = target.lexically_relative(canon_root);
            if (rel.empty() || *rel.begin() == "..") continue;
        }
        if (same_file(p, name)) continue;
        // The filter is asked about files alone; folder entries are added above whatever it says,
        // so an archive can hold folders and no file.
        if (!filter.empty() && !qv_file::has_extension(gtstring<char>(p.string()), filter)) continue;
        if (!add_file(z, p, zip_entry_name(p, base))) ok = false;
    }
    // Counted before the close, because a successful zip_close frees z.
    const bool empty = zip_get_num_entries(z, 0) == 0;
    if (zip_close(z) != 0) {
        // A failed close leaves z allocated, for instance when a file vanished after it was added,
        // so it is discarded here.
        zip_discard(z);
        ok = false;
    }
    if (ok && empty) ok = write_empty_archive(name);
    return ok ? gtstring<char>(name) : gtstring<char>("#ERROR:ZipAddNoFile");
}

gtstring<char> qv_zip::zip_file(const gtstring<char>& path) {
    std::string p = trimmed(path.str());
    if (p.empty()) return "ERROR:no file";
    std::string name = p + ".zip";
    std::error_code ec;
    fs::remove(name, ec);
    int err = 0;
    zip_t* z = zip_open(name.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return "ERROR:CreateZip";
    bool ok = add_file(z, p, fs::path(p).filename().generic_string());
    if (zip_close(z) != 0) {
        zip_discard(z);
        ok = false;
    }
    // A failure while adding or finishing is reported, not answered as success.
    return ok ? gtstring<char>(name) : gtstring<char>("ERROR:CreateZip");
}

qv_attachment::qv_attachment(const gtstring<char>& p)
    : path(p), file_part(qv_file::file_part(p, false)), is_folder(qv_file::is_dir(p)) {}

qv_attachment_list::qv_attachment_list(const gtstring<char>& f, bool fl)
    : qv_protected_ptr_vec<qv_attachment>("qv_attachment_list", true), folder(f), flag(fl) {}

qv_attachment_list::~qv_attachment_list() { cleanup(); }

void qv_attachment_list::cleanup() {
    qv_lock hold(*this);
    auto_clean();
    if (!folder.empty()) qv_file::del(folder, "");
}

// The text a.txt;;b.txt gives two attachments. Blanks are kept as part of a piece, and a path that
// itself contains a comma or semicolon is split.
qv_attachment_list& qv_attachment_list::operator<<(const gtstring<char>& text) {
    qv_lock hold(*this);
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) push_back(new qv_attachment(gtstring<char>(piece)));
        piece.clear();
    };
    for (char c : text.str()) {
        if (c == ',' || c == ';') flush();
        else piece += c;
    }
    flush();
    return *this;
}

// The folder goes through qv_file::del before it is filled, so it must not name one whose contents
// are still needed. A generated name stays in the member and is used again by the next call. False
// says that packing was tried; success or error shows in result.
bool qv_attachment_list::zip() {
    qv_lock hold(*this);
    if (folder.empty()) folder = gtstring<char>("attachments_") + qv_date_time::format_idx_a(nullptr, 2, true);
    gtstring<char> zip_name = folder + gtstring<char>(".zip");
    qv_file::del(folder, "");
    qv_file::del(zip_name, "");
    std::error_code ec;
    fs::create_directories(folder.str(), ec);
    // Cleared before the early return, so an empty list does not leave the path of an earlier
    // archive.
    result = gtstring<char>();
    if (!items || items->empty()) return true;
    for (qv_attachment* a : *items)
        qv_file::copy(a->path, gtstring<char>((fs::path(folder.str()) / a->file_part.str()).string()), true, "");
    result = qv_zip::zip_folder(folder, "", zip_name);
    return false;
}

bool qv_tip_folder(const gtstring<char>&, const gtstring<char>&) { return true; }

gtstring<char> qv_7zip::__7z_exe_path = "C:\\Program Files\\7-Zip";

gtstring<char> qv_7zip::get_exe_cmd() { return __7z_exe_path + gtstring<char>("\\7z.exe "); }

bool qv_7zip::is_archive_file(const gtstring<char>& name) {
    const std::string& s = name.str();
    if (s.empty()) return false;
    return s.find(".zip") != std::string::npos || s.find(".7z") != std::string::npos ||
           s.find(".rar") != std::string::npos;
}

bool qv_7zip::zip_folder(const gtstring<char>& folder, const gtstring<char>& archive, uint32_t flags, bool wait) {
    gtstring<char> cmd = get_exe_cmd() + gtstring<char>(" a ") + archive + gtstring<char>(" ") + folder;
    return qv_process::create_process(cmd, "", flags, wait) == 0;
}

bool qv_7zip::unzip_folder(const gtstring<char>& archive, const gtstring<char>& output, uint32_t flags, bool wait) {
    gtstring<char> cmd = get_exe_cmd() + gtstring<char>(" x ") + archive;
    // 7z wants the folder directly after -o, with no blank between; without the switch it unpacks
    // into the current folder.
    if (!output.empty()) cmd = cmd + gtstring<char>(" -o") + output;
    return qv_process::create_process(cmd, "", flags, wait) == 0;
}
