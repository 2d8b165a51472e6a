#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

#include "liball/std/file_qv.h"
#include "src/config/platform.h"

namespace platform {

// The secret is written to a 0600 temporary file beside the target and renamed over it, so a crash never leaves a
// half-written file and a symbolic link planted at the target is replaced, not followed.
bool write_private_file(const std::string& path, const std::string& content) {
    std::error_code ec;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::filesystem::path folder = path.substr(0, slash);
        if (!std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec) return false;
            if (chmod(folder.c_str(), 0700) != 0) return false;
        }
    }
    qv_file::replace_options options;
    options.new_mode = 0600;
    options.keep_mode = false;
    options.keep_owner = false;
    return qv_file::replace(path, content, options);
}

namespace {

// Takes every group and other right from the open file; closes it. True when none is left.
bool narrow_and_close(int fd) {
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && ((st.st_mode & 077) == 0 || fchmod(fd, st.st_mode & 0700) == 0);
    return close(fd) == 0 && ok;
}

}  // namespace

bool make_private_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = narrow_and_close(fd);
    for (const char* companion : {"-wal", "-shm"}) {
        const std::string other = path + companion;
        int cfd = open(other.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (cfd < 0) continue;  // not there: SQLite creates it with the rights of the main file
        ok = narrow_and_close(cfd) && ok;
    }
    return ok;
}

bool keep_private_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    return narrow_and_close(fd);
}

bool acquire_instance_lock(const std::string& folder) {
    std::string file = folder;
    if (file.empty() || file.back() != '/') file += '/';
    file += ".instance.lock";
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open for the life of the process; the kernel releases the lock at exit, also after a crash.
    return true;
}

}  // namespace platform
