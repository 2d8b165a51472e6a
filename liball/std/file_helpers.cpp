// Path texts, folder creation with retries and whole-file reading and writing (see file_helpers.h).
#include "liball/std/file_helpers.h"

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "liball/std/file_qv.h"

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

void strip_trailing_blanks(std::string& s) {
    const size_t end = s.find_last_not_of(" \t\n\r");
    // Text of blanks alone has no last non-blank, so npos means erasing from 0 and the result is
    // empty.
    s.erase(end == std::string::npos ? 0 : end + 1);
}

std::string system_error_text(int err) { return std::strerror(err); }

// qv_file::read does the reading; it leaves errno from the failed open, but not when the path is a folder.
bool read_whole(const gtstring<char>& path, std::string& content, bool binary, int& err) {
    // Cleared first, or a value left by an earlier call would be reported as the reason when the
    // read fails without setting errno.
    errno = 0;
    gtstring<char> text;
    if (qv_file::read(path, text, gtstring<char>(), binary) < 0) {
        err = errno != 0 ? errno : EISDIR;
        return false;
    }
    content = std::move(text.str());
    return true;
}

}  // namespace

void TerminatePath(qv_mfc_str& path) {
    std::string& s = path.str();
    strip_trailing_blanks(s);
    // Only "/" counts as an ending here: "a\" becomes "a\/", and "a//" stays as it is.
    if (s.empty() || s.back() != '/') s += '/';
}

void UnterminatePath(qv_mfc_str& path) {
    std::string& s = path.str();
    strip_trailing_blanks(s);
    if (s.size() >= 2 && s.back() == '/') s.pop_back();
}

bool CreateFolder(const char* path, unsigned delay_ms, int retries) {
    if (!path || !*path || retries < 0) return false;
    // With retries 2 and delay_ms 100 there are up to three tries and two sleeps, 200 ms in all;
    // the last failed try returns without sleeping.
    for (int attempt = 0; attempt <= retries; ++attempt) {
        qv_file::create_directory(path);  // its answer is ignored: only the folder's presence counts
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return true;
        if (attempt < retries && delay_ms != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));  // resumes after a signal
    }
    return false;
}

bool ReadFileContent(qv_mfc_str& out, const qv_mfc_str& path, const qv_mfc_str&, bool binary) {
    std::string content;
    int err = 0;
    if (!read_whole(path, content, binary, err)) {
        out = qv_mfc_str("failed to open file <" + path.str() + "> : " + system_error_text(err));
        return false;
    }
    out = qv_mfc_str(content.c_str());
    return true;
}

qv_mfc_str qv_read_file_content(const qv_mfc_str& path, const qv_mfc_str& def, bool binary) {
    std::string content;
    int err = 0;
    // An empty file is no failure: it gives empty text, not def.
    if (!read_whole(path, content, binary, err)) return def;
    return qv_mfc_str(content.c_str());
}

bool WriteFileContent(const qv_mfc_str& path, const qv_mfc_str& text, const char* mode, bool) {
    if (!mode || !*mode) return false;
    // Only the first letter decides, so "wb" and "w+" also take the atomic replacement.
    if (mode[0] == 'w') return qv_file::replace(path.str(), text.str());
    const std::string m = std::string(mode) + "e";  // close-on-exec
    FILE* f = std::fopen(path.c_str(), m.c_str());
    if (!f) return false;
    // Needed for modes such as "r+", which open at the start and would overwrite the old bytes.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the stream is closed even after a failed write;
    // it also flushes the buffer, so its failure means bytes may not have reached the file.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

int writefile_bin(std::string& error, const std::string& path, const void* data, int length) {
    // Null data with length 0 is allowed and leaves an empty file.
    if (length < 0 || (length > 0 && !data)) {
        error = system_error_text(EINVAL);
        return 0;
    }
    if (!qv_file::replace(path, std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)))) {
        error = system_error_text(errno);
        return 0;
    }
    // Writing zero bytes also answers 0, so callers need error, untouched on success, to tell that
    // from a failure.
    return length;
}

size_t readefile_bin(std::string& error, std::string& content, const std::string& path) {
    std::string bytes;
    int err = 0;
    if (!read_whole(path, bytes, true, err)) {
        error = system_error_text(err);
        return 0;
    }
    content = std::move(bytes);
    return content.size();
}

qv_mfc_str AddFolderToPath(const qv_mfc_str& path, const qv_mfc_str& folder) {
    const std::string& p = path.str();
    if (p.empty() || is_sep(p.back())) return qv_mfc_str(p + folder.str());
    return qv_mfc_str(p + "/" + folder.str());
}

qv_mfc_str cwd() {
    try {
        return qv_file::cwd();
    } catch (...) {
        return qv_mfc_str();
    }
}

qv_mfc_str ExtractPath(const qv_mfc_str& path) {
    const size_t at = path.str().find_last_of("/\\");
    if (at == std::string::npos || at == 0) return qv_mfc_str();
    return qv_mfc_str(path.str().substr(0, at));
}

qv_mfc_str ExtractFile(const qv_mfc_str& path) {
    const std::string& p = path.str();
    size_t at = p.rfind('/');
    // The backslash is tried only when there is no "/", whereas ExtractPath cuts at whichever
    // comes last, so the two need not complement each other: "a/b\c" gives "b\c" here and "a/b"
    // there.
    if (at == std::string::npos) at = p.rfind('\\');
    return at == std::string::npos ? path : qv_mfc_str(p.substr(at + 1));
}
