// The one atomic file writer: every whole-file write of the program ends here.
#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "liball/std/file_qv.h"

namespace {

// Calls step with the count done so far until total bytes are through; EINTR is retried, a failed step or one that
// makes no progress ends it (errno tells why).
template <typename Step>
bool transfer(size_t total, Step&& step) {
    size_t done = 0;
    while (done < total) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside the target that no other writer picks: ".<name>.tmp<16 hex digits>".
int open_temp_beside(const std::string& target, mode_t mode, std::string& tmp) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tail[24];
        std::snprintf(tail, sizeof tail, ".tmp%016llx", static_cast<unsigned long long>(rng()));
        tmp = folder + "." + name + tail;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

namespace {

// Temporary file beside path, filled, synced and renamed over path, then the folder synced; errno tells why a step
// failed, and the old file then stays as it was with no temporary file left.
qv_file::replace_step put_in_place(const std::string& path, const std::function<bool(int fd)>& fill,
                                   const qv_replace_options& options) {
    using step = qv_file::replace_step;
    if (path.empty() || path.back() == '/') {
        errno = path.empty() ? ENOENT : EISDIR;
        return step::write_failed;
    }
    // lstat, not stat: a link at the path lends the new file nothing and is replaced by it.
    struct stat old_st;
    const bool had_old = ::lstat(path.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode);
    std::string tmp;
    const int fd = open_temp_beside(path, options.keep_mode ? options.new_mode : 0600, tmp);
    if (fd < 0) return step::write_failed;
    bool ok = true;
    if (!options.keep_mode) ok = ::fchmod(fd, options.new_mode & 07777) == 0;
    else if (had_old) ok = ::fchmod(fd, old_st.st_mode & 07777) == 0;
    if (ok && had_old && options.keep_owner && ::fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
        // not permitted for an ordinary user on a file of another owner; the content matters more
    }
    ok = ok && fill(fd) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    step result = ok ? step::done : step::write_failed;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        result = step::rename_failed;
        err = errno;
    }
    if (result != step::done) {
        ::unlink(tmp.c_str());
        errno = err ? err : EIO;
        return result;
    }
    const int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // makes the rename itself durable; a folder that cannot be synced is not a failed write
        ::close(dfd);
    }
    return step::done;
}

bool write_bytes(int fd, std::string_view bytes) {
    return transfer(bytes.size(), [&](size_t done) { return ::write(fd, bytes.data() + done, bytes.size() - done); });
}

}  // namespace

bool qv_file::replace(const std::string& path, std::string_view bytes, const replace_options& options) {
    return replace_with(
        path, [&](int fd) { return write_bytes(fd, bytes); }, options);
}

bool qv_file::replace_by_copy(const std::string& path, const std::string& source) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    replace_options options;
    options.new_mode = st.st_mode & 07777;
    options.keep_mode = false;
    options.keep_owner = false;
    const size_t total = static_cast<size_t>(st.st_size);
    const bool ok = replace_with(
        path,
        [&](int out) {
            return transfer(total, [&](size_t done) {
                off_t at = static_cast<off_t>(done);
                return ::sendfile(out, in, &at, total - done);
            });
        },
        options);
    ::close(in);
    return ok;
}

bool qv_file::replace_with(const std::string& path, const std::function<bool(int fd)>& fill,
                           const replace_options& options) {
    return put_in_place(path, fill, options) == replace_step::done;
}

qv_file::replace_step qv_file::replace(const gtstring<char>& path, const std::string& content, std::string* why) {
    const replace_step step = put_in_place(path.str(), [&](int fd) { return write_bytes(fd, content); }, {});
    if (step == replace_step::rename_failed && why) *why = std::strerror(errno);
    return step;
}
