#include "liball/std/storage_interim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace storage_interim {

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }
}  // namespace

gtstring<char> append_to_dir(const gtstring<char>& folder, const gtstring<char>& name) {
    const std::string& f = folder.str();
    const std::string& n = name.str();
    if (f.empty()) return name;
    if (n.empty()) return folder;
    const bool fs_end = is_sep(f.back());
    const bool n_start = is_sep(n.front());
    if (fs_end && n_start) return gtstring<char>(f.substr(0, f.size() - 1) + n);
    if (fs_end || n_start) return gtstring<char>(f + n);
    return gtstring<char>(f + "/" + n);
}

bool append_checked(const gtstring<char>& folder, const gtstring<char>& name, gtstring<char>& out) {
    const std::string& n = name.str();
    if (n.empty() || is_sep(n.front())) return false;
    std::string joined = folder.str();
    size_t start = 0;
    while (start <= n.size()) {
        size_t end = start;
        while (end < n.size() && !is_sep(n[end])) ++end;
        const std::string part = n.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
        joined = append_to_dir(gtstring<char>(joined), gtstring<char>(part)).str();
        start = end + 1;
    }
    out = gtstring<char>(joined);
    return true;
}

gtstring<char> file_part(const gtstring<char>& path) {
    return gtstring<char>(fs::path(path.str()).filename().string());
}

int del(const gtstring<char>& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path.str(), ec);
    if (ec || !fs::exists(st)) return ec && ec != std::errc::no_such_file_or_directory ? -1 : 0;
    // remove_all removes links themselves and never follows them out of the folder.
    fs::remove_all(path.str(), ec);
    return ec ? -1 : 1;
}

bool rename(const gtstring<char>& from, const gtstring<char>& to) {
    if (from.empty() || to.empty()) return false;
    std::error_code ec;
    fs::rename(from.str(), to.str(), ec);
    return !ec;
}

bool create_directory(const gtstring<char>& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::create_directories(path.str(), ec) && !ec;
}

bool is_file(const gtstring<char>& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path.str(), ec);
}

long read(const gtstring<char>& path, gtstring<char>& out, const gtstring<char>& key) {
    if (!key.empty()) return -2000;  // the file cipher is not available yet; never hand back cipher text
    std::ifstream in(path.str(), std::ios::binary);
    if (!in) return -2000;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = gtstring<char>(ss.str());
    return static_cast<long>(out.size());
}

int write(const gtstring<char>& path, const gtstring<char>& text, const gtstring<char>& key) {
    if (!key.empty() || path.empty()) return -1;  // no cipher yet: refuse rather than store the clear text
    const std::string target = path.str();
    std::string body = text.str();
    body = body.substr(0, body.find('\0') == std::string::npos ? body.size() : body.find('\0'));
    static std::atomic<unsigned> counter{0};
    const std::string tmp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    size_t done = 0;
    bool ok = true;
    while (done < body.size()) {
        const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    struct stat st{};
    if (ok && ::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);  // keep the old file's rights
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

gtstring<char> log_time_text() {
    const auto now = std::chrono::system_clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const time_t secs = static_cast<time_t>(us / 1000000);
    tm local{};
    localtime_r(&secs, &local);
    char head[64];
    const size_t n = strftime(head, sizeof head, "%a %Y-%b-%d %H:%M:", &local);
    char tail[32];
    snprintf(tail, sizeof tail, "%02d.%06lld", local.tm_sec, static_cast<long long>(us % 1000000));
    return gtstring<char>(std::string(head, n) + tail);
}

std::string wide_to_utf8(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace storage_interim
