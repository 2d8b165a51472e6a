// Small file reads and writes of the older routines, with their error texts.
#include <cstdio>
#include <fstream>
#include <memory>

#include "liball/std/file_qv.h"
#include "liball/std/legacy_routines.h"

namespace {

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

bool refuse_empty(qv_mfc_str& error, const qv_mfc_str& path) {
    if (!path.empty()) return false;
    error = "missing filename";
    return true;
}

void cannot_open(qv_mfc_str& error, const qv_mfc_str& path) { error.FormatV("couldn't open file <%s>", path.c_str()); }

// The in-place modes: 0 appends, 1 writes over the start of an existing file (a missing one is created first).
file_ptr open_in_place(const qv_mfc_str& path, int mode) {
    if (mode == 0) return file_ptr(std::fopen(path.c_str(), "abe"));
    file_ptr f(std::fopen(path.c_str(), "r+be"));
    if (!f) f.reset(std::fopen(path.c_str(), "w+be"));
    return f;
}

}  // namespace

int WriteToFile(qv_mfc_str& error, const qv_mfc_str& path, const qv_mfc_str& content, int mode) {
    if (refuse_empty(error, path)) return -1;
    if (mode != 0 && mode != 1) {
        // A whole-file replacement: temporary file, fsync, rename, so a failed write keeps the old file.
        if (qv_file::write(path, content, false, gtstring<char>(), gtstring<char>(), true) == 0) return 1;
        error.FormatV("couldn't write file <%s>", path.c_str());
        return -1;
    }
    file_ptr f = open_in_place(path, mode);
    if (!f) {
        cannot_open(error, path);
        return -1;
    }
    const size_t n = content.size();
    const bool written = std::fwrite(content.data(), 1, n, f.get()) == n;
    const bool flushed = std::fflush(f.get()) == 0;
    if (written && flushed && !std::ferror(f.get())) return 1;
    error.FormatV("couldn't write file <%s>", path.c_str());
    return -1;
}

int ReadFromFile(qv_mfc_str& content, qv_mfc_str& error, const qv_mfc_str& path) {
    if (refuse_empty(error, path)) return 0;
    file_ptr f(std::fopen(path.c_str(), "rbe"));
    if (!f) {
        cannot_open(error, path);
        return 0;
    }
    char block[4096];
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block - 1, f.get());
        if (n == 0) break;
        block[n] = '\0';
        content += block;  // a zero byte inside the block ends what is taken of it
    }
    return 1;
}

int OpenFile(std::fstream& stream, qv_mfc_str& error, const qv_mfc_str& path, int mode) {
    if (refuse_empty(error, path)) return -1;
    const auto binary = std::ios::binary;
    if (mode == 0) {
        stream.open(path.c_str(), std::ios::out | std::ios::app | binary);
    } else if (mode == 1) {
        stream.open(path.c_str(), std::ios::in | std::ios::out | binary);
        if (!stream.is_open()) {
            stream.clear();
            stream.open(path.c_str(), std::ios::out | std::ios::trunc | binary);
        }
    } else {
        stream.open(path.c_str(), std::ios::out | std::ios::trunc | binary);
    }
    if (stream.is_open()) return 1;
    cannot_open(error, path);
    return -1;
}
