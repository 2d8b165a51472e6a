// Whole-file read and write, optionally enciphered with the text cipher.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <cstring>
#include <random>

#include "liball/std/crypt_qv.h"
#include "liball/std/file_qv.h"

namespace fs = boost::filesystem;

namespace {

bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Appends, or writes straight into something that is not a regular file (a device, a pipe).
bool write_in_place(const std::string& path, const std::string& content, bool append, mode_t create_mode)
{
    const int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND | O_CREAT : O_TRUNC);
    int fd = ::open(path.c_str(), flags, create_mode);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, content.data(), content.size());
    struct stat st;
    if (ok && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

std::string temp_name_beside(const fs::path& target)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char tail[24];
    std::snprintf(tail, sizeof tail, ".tmp%016llx", static_cast<unsigned long long>(rng()));
    fs::path dir = target.parent_path();
    return (dir / ("." + target.filename().string() + tail)).string();
}

// Temporary file in the target's folder, flushed and synced, then renamed over the target, so a reader
// sees either the old or the new content and a failed write leaves the old file as it was. Answers which step
// failed (qv_file::replace_step) and, for a failed rename, the system's reason.
qv_file::replace_step write_replacing(const fs::path& target, const std::string& content, mode_t create_mode,
                                      std::string* why)
{
    struct stat old_st;
    const bool had_old = ::stat(target.c_str(), &old_st) == 0;
    int fd = -1;
    std::string tmp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = temp_name_beside(target);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
        if (fd < 0 && errno != EEXIST)
            return qv_file::replace_step::write_failed;
    }
    if (fd < 0)
        return qv_file::replace_step::write_failed;
    bool ok = true;
    if (had_old) {
        // The new file keeps the old one's permissions (a 0600 key store stays 0600) and, where allowed, owner.
        ok = ::fchmod(fd, old_st.st_mode & 07777) == 0;
        if (ok && ::fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
            // not permitted for an ordinary user on a file of another owner; the content matters more
        }
    }
    ok = ok && write_all(fd, content.data(), content.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return qv_file::replace_step::write_failed;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        if (why)
            *why = std::strerror(errno);
        ::unlink(tmp.c_str());
        return qv_file::replace_step::rename_failed;
    }
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // makes the rename itself durable; a folder that cannot be synced is not a failed write
        ::close(dfd);
    }
    return qv_file::replace_step::done;
}

}  // namespace

int64_t qv_file::read(const gtstring<char>& path, gtstring<char>& text, const gtstring<char>& key, bool binary)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -2000;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -2000;
    }
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (key.empty() || content.empty()) {
        text = std::move(content);
        return static_cast<int64_t>(text.size());
    }
    gtstring<char> plain;
    if (!qv_crypt_module(key).decrypt2(plain, content))
        return -1;
    text = std::move(plain);
    return static_cast<int64_t>(text.size());
}

namespace {

// Writes content to path: appended, straight into a device or pipe, or else atomically replacing the file.
// A file the path's link points to is written, not the link replaced.
qv_file::replace_step write_file(const std::string& path, const std::string& content, bool append,
                                 mode_t create_mode, std::string* why = nullptr)
{
    using step = qv_file::replace_step;
    if (path.empty())
        return step::write_failed;
    fs::path target(path);
    boost::system::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    if (append)
        return write_in_place(target.string(), content, true, create_mode) ? step::done : step::write_failed;
    fs::file_status st = fs::status(target, ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        return write_in_place(target.string(), content, false, create_mode) ? step::done : step::write_failed;
    return write_replacing(target, content, create_mode, why);
}

}  // namespace

int qv_file::write(const gtstring<char>& path, const gtstring<char>& text, bool append, const gtstring<char>& key,
                   const gtstring<char>& unused, bool binary)
{
    // The text is written as a character string; with a key the whole text is enciphered, and a new file
    // that holds such a secret is readable by its owner alone.
    const std::string content = key.empty() ? std::string(text.c_str()) : qv_crypt_module(key).encrypt(text).str();
    return write_file(path.str(), content, append, key.empty() ? 0666 : 0600) == replace_step::done ? 0 : -1;
}

qv_file::replace_step qv_file::replace(const gtstring<char>& path, const std::string& content, std::string* why)
{
    return write_file(path.str(), content, false, 0666, why);
}

int64_t qv_file::encrypt_file(const gtstring<char>& path, const gtstring<char>& key, const gtstring<char>& suffix,
                              bool binary)
{
    gtstring<char> content;
    int64_t r = read(path, content, gtstring<char>(), binary);
    if (r > 0)
        write(path + suffix, content, false, key, gtstring<char>(), true);
    return r;
}

// The deciphered text is a secret in the clear: a new file for it is created 0600.
int64_t qv_file::decrypt_file(const gtstring<char>& path, const gtstring<char>& key, const gtstring<char>& suffix)
{
    gtstring<char> content;
    int64_t r = read(path, content, key, true);
    if (r > 0) {
        std::string out = path.str();
        if (!suffix.empty() && out.size() >= suffix.size() &&
            out.compare(out.size() - suffix.size(), suffix.size(), suffix.str()) == 0)
            out.resize(out.size() - suffix.size());
        write_file(out, std::string(content.c_str()), false, 0600);
    }
    return r;
}
