#pragma once
// qv_file: the base library's path and file toolbox (static operations only).
// Paths follow Boost.Filesystem's version 3 rules on POSIX; nothing is normalised.
#include <cstdint>
#include <functional>
#include <locale>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "liball/std/gtstring.h"

namespace boost::filesystem {
class path;
}

// How the atomic file writer (qv_file::replace) treats permissions and owner.
struct qv_replace_options {
    // Permissions of a file the write creates, less the umask.
    unsigned new_mode = 0666;
    // True: a regular file that was there keeps its permissions. False: the file gets new_mode exactly, whatever
    // it had and whatever the umask says (files that hold secrets).
    bool keep_mode = true;
    // A regular file that was there keeps its owner and group, where the process may set them.
    bool keep_owner = true;
};

class qv_file {
public:
    qv_file() = delete;

    // ---- paths: pure text operations and questions about what a path names ----
    static gtstring<char> path_to_str(const boost::filesystem::path& p);
    static gtstring<char> cwd();
    static void cwd(const gtstring<char>& path);
    static gtstring<char> parent(const gtstring<char>& path, int count = 1);
    static gtstring<char> parent_str(const boost::filesystem::path& path, int count = 1);
    static gtstring<char> root_name(const gtstring<char>& path);
    static gtstring<char> root_dir(const gtstring<char>& path);
    static gtstring<char> root_path(const gtstring<char>& path);
    static gtstring<char> relative_path(const gtstring<char>& path);
    static bool is_absolute(const gtstring<char>& path);
    static bool is_relative(const gtstring<char>& path);
    static bool is_path(const gtstring<char>& path);
    static int level(const boost::filesystem::path& path);
    static gtstring<char> file_part(const gtstring<char>& path, bool strip = false);
    static gtstring<char> basename(const gtstring<char>& path);
    static gtstring<char> extension(const gtstring<char>& path);
    static bool has_extension(const gtstring<char>& path, const gtstring<char>& ext);
    static gtstring<char> path_part(const gtstring<char>& path);
    static gtstring<char> append_to_dir(const gtstring<char>& folder, const gtstring<char>& name);
    static std::wstring substract_parent_dir_w(boost::filesystem::path path, boost::filesystem::path parent);
    static std::string substract_parent_dir_a(boost::filesystem::path path, boost::filesystem::path parent);
    static bool find_file(const gtstring<char>& name, const gtstring<char>* folder = nullptr,
                          gtstring<char>* found = nullptr);
    static const std::locale* locale(const gtstring<char>& name);

    // ---- names from outside (an EA, a source, a peer, an operator) ----
    // True for a single plain file name: not empty, not "." or "..", no slash, backslash or NUL.
    static bool is_plain_name(const gtstring<char>& name);
    // Joins folder and name like append_to_dir, but only for a plain name; false (out untouched) otherwise.
    static bool join_checked(const gtstring<char>& folder, const gtstring<char>& name, gtstring<char>& out);

    // ---- the one atomic file writer ----
    using replace_options = qv_replace_options;
    // Puts bytes (zero bytes included) in place of the file: a temporary file in the same folder, written, fsynced,
    // renamed over the target, then the folder fsynced so the rename survives a power loss. A symbolic link at the
    // path is replaced by the file, never written through. False with errno set when the bytes are not in place; the
    // old file then stays as it was and no temporary file is left.
    static bool replace(const std::string& path, std::string_view bytes, const replace_options& options = {});
    // The same, telling which step failed: write_failed (the new content could not be created, written or synced
    // beside the file) or rename_failed (it could not take the file's place; why gets the system's reason).
    enum class replace_step { done, write_failed, rename_failed };
    static replace_step replace(const gtstring<char>& path, const std::string& content, std::string* why);
    // The same with a copy of the regular file source, which gives its permissions.
    static bool replace_by_copy(const std::string& path, const std::string& source);
    // The same with the temporary file filled by fill (false with errno set: nothing is replaced).
    static bool replace_with(const std::string& path, const std::function<bool(int fd)>& fill,
                             const replace_options& options = {});

    // ---- whole-file contents ----
    // -2000 when the file cannot be opened, -1 when it cannot be read or (with a key) deciphered,
    // else the length of the text given back; text is only changed on success.
    static int64_t read(const gtstring<char>& path, gtstring<char>& text, const gtstring<char>& key = gtstring<char>(),
                        bool binary = false);
    // 0 once the whole text is on disk, -1 otherwise. A replacing write is atomic (temporary file, fsync,
    // rename); on failure the old file stays as it was. unused is kept for the callers' argument order.
    static int write(const gtstring<char>& path, const gtstring<char>& text, bool append = false,
                     const gtstring<char>& key = gtstring<char>(), const gtstring<char>& unused = gtstring<char>(),
                     bool binary = false);
    // The number of bytes read from path once the enciphered (deciphered) copy is in place at path+suffix (path
    // less suffix); -2000 or -1 as read gives, and -1 when the copy could not be written.
    static int64_t encrypt_file(const gtstring<char>& path, const gtstring<char>& key, const gtstring<char>& suffix,
                                bool binary = true);
    static int64_t decrypt_file(const gtstring<char>& path, const gtstring<char>& key, const gtstring<char>& suffix);

    // ---- files and folders ----
    static bool is_file(const gtstring<char>& path);
    static bool is_dir(const gtstring<char>& path);
    static uint64_t size(const gtstring<char>& path, uint64_t divisor = 1,
                         const gtstring<char>& filter = gtstring<char>());
    static int pick_files(const gtstring<char>& folder, std::vector<gtstring<char>>& list,
                          const gtstring<char>& filter = gtstring<char>(), bool recursive = false);
    static int del(const gtstring<char>& path, const gtstring<char>& filter = gtstring<char>());
    static bool copy(const gtstring<char>& source, const gtstring<char>& target, bool overwrite = false,
                     const gtstring<char>& filter = gtstring<char>());
    static bool copy_dir(const gtstring<char>& source, const gtstring<char>& target, bool overwrite = false,
                         const gtstring<char>& filter = gtstring<char>());
    static bool move_dir(const gtstring<char>& source, const gtstring<char>& target, bool overwrite = false,
                         const gtstring<char>& filter = gtstring<char>());
    static bool rename(const gtstring<char>& old_path, const gtstring<char>& new_path);
    static bool create_directory(const gtstring<char>& path);
    static int file_list(std::vector<gtstring<char>>& list, const gtstring<char>& folder,
                         const gtstring<char>& filter = gtstring<char>(), bool names_only = false);
    static int folder_list(std::vector<gtstring<char>>& list, const gtstring<char>& folder,
                           const gtstring<char>& filter = gtstring<char>(), bool names_only = false);
    static unsigned delete_timeout_files(int age, const gtstring<char>& folder,
                                         const gtstring<char>& filter = gtstring<char>());

private:
    // Never destroyed: the locale objects stay valid for threads that still run while the process exits.
    static std::map<gtstring<char>, std::locale*>& __locale_map;
    static std::recursive_mutex __mutex_locale;
};

gtstring<char> substract_parent_dir(boost::filesystem::path path, boost::filesystem::path parent);
boost::filesystem::path relative_path(const gtstring<char>& from, const gtstring<char>& to);
int filter_txt_files(std::string folder, std::vector<std::string>& list);
