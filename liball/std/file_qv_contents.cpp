// Whole-file read and write, optionally enciphered with the text cipher.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "liball/std/crypt_qv.h"
#include "liball/std/file_qv.h"

namespace {

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Appends, or writes straight into something that is not a regular file (a device, a pipe).
bool write_in_place(const std::string& path, const std::string& content, bool append, mode_t create_mode) {
    const int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND | O_CREAT : O_TRUNC);
    int fd = ::open(path.c_str(), flags, create_mode);
    if (fd < 0) return false;
    bool ok = write_all(fd, content.data(), content.size());
    struct stat st;
    if (ok && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

int64_t qv_file::read(const gtstring<char>& path, gtstring<char>& text, const gtstring<char>& key, bool binary) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -2000;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -2000;
    }
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (key.empty() || content.empty()) {
        text = std::move(content);
        return static_cast<int64_t>(text.size());
    }
    gtstring<char> plain;
    if (!qv_crypt_module(key).decrypt2(plain, content)) return -1;
    text = std::move(plain);
    return static_cast<int64_t>(text.size());
}

namespace {

// Writes content to path: appended, straight into a device or pipe (also one a link names), or else through the
// atomic writer, which replaces a link to a regular file rather than writing through it.
bool write_file(const std::string& path, const std::string& content, bool append, mode_t create_mode) {
    if (path.empty()) return false;
    if (append) return write_in_place(path, content, true, create_mode);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return write_in_place(path, content, false, create_mode);
    qv_file::replace_options options;
    options.new_mode = create_mode;
    return qv_file::replace(path, content, options);
}

}  // namespace

int qv_file::write(const gtstring<char>& path, const gtstring<char>& text, bool append, const gtstring<char>& key,
                   const gtstring<char>& unused, bool binary) {
    // The text is written as a character string; with a key the whole text is enciphered, and a new file
    // that holds such a secret is readable by its owner alone.
    if (key.empty()) return write_file(path.str(), std::string(text.c_str()), append, 0666) ? 0 : -1;
    return write_file(path.str(), qv_crypt_module(key).encrypt(text).str(), append, 0600) ? 0 : -1;
}

int64_t qv_file::encrypt_file(const gtstring<char>& path, const gtstring<char>& key, const gtstring<char>& suffix,
                              bool binary) {
    gtstring<char> content;
    int64_t r = read(path, content, gtstring<char>(), binary);
    if (r > 0 && write(path + suffix, content, false, key, gtstring<char>(), true) != 0)
        return -1;  // the bytes were read but the enciphered file is not there
    return r;
}

// The deciphered text is a secret in the clear: a new file for it is created 0600.
int64_t qv_file::decrypt_file(const gtstring<char>& path, const gtstring<char>& key, const gtstring<char>& suffix) {
    gtstring<char> content;
    int64_t r = read(path, content, key, true);
    if (r > 0) {
        std::string out = path.str();
        if (!suffix.empty() && out.size() >= suffix.size() &&
            out.compare(out.size() - suffix.size(), suffix.size(), suffix.str()) == 0)
            out.resize(out.size() - suffix.size());
        if (!write_file(out, std::string(content.c_str()), false, 0600))
            return -1;  // the bytes were read but the plain file is not there
    }
    return r;
}
