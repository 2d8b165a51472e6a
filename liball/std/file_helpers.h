#pragma once
// Free helpers for path texts, folder creation with retries and whole-file reading and writing. They sit
// beside qv_file's static operations and use them where the two meet; none of them throws.
#include <string>

#include "liball/std/qv_mfc_str.h"

// Strips trailing blanks, tabs and line ends, then makes the path end in exactly one added "/" ("" gives "/").
void TerminatePath(qv_mfc_str& path);
// Strips trailing blanks, tabs and line ends, then drops one final "/" unless the path is "/" itself.
void UnterminatePath(qv_mfc_str& path);

// True once the path is a folder; tries retries + 1 times, sleeping delay_ms between failed tries.
bool CreateFolder(const char* path, unsigned delay_ms, int retries);

// The file's text up to its first NUL in out; false with "failed to open file <path> : reason" in out.
bool ReadFileContent(qv_mfc_str& out, const qv_mfc_str& path, const qv_mfc_str& unused, bool binary);
// The file's text up to its first NUL, or def when it cannot be read.
qv_mfc_str qv_read_file_content(const qv_mfc_str& path, const qv_mfc_str& def, bool binary);
// Writes every byte of text with the fopen mode: a "w" mode replaces the file atomically, any other mode
// writes at the end of the file. True when all bytes were written.
bool WriteFileContent(const qv_mfc_str& path, const qv_mfc_str& text, const char* mode, bool unused);

// Replaces the file with length bytes (atomically); the count written, or 0 with the system error in error.
int writefile_bin(std::string& error, const std::string& path, const void* data, int length);
// Every byte of the file in content; the count read, or 0 with the system error in error (content untouched).
size_t readefile_bin(std::string& error, std::string& content, const std::string& path);

// path, then "/" unless path is empty or ends in "/" or "\", then folder. Unlike qv_file::append_to_dir it
// never drops a separator and keeps the "/" before an empty folder name.
qv_mfc_str AddFolderToPath(const qv_mfc_str& path, const qv_mfc_str& folder);
// The process's current folder; empty when it cannot be read.
qv_mfc_str cwd();
// The text before the last "/" or "\"; empty when there is none or it is the first character.
qv_mfc_str ExtractPath(const qv_mfc_str& path);
// The text after the last "/", else after the last "\", else the whole path.
qv_mfc_str ExtractFile(const qv_mfc_str& path);
