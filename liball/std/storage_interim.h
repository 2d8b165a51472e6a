#pragma once
// File, time and thread helpers the logs and JSON documents need from the rest of the base library.
// They follow the interfaces of qv_file and qv_date_time; this file goes once those land.
#include <cstdint>
#include <string>
#include "liball/std/gtstring.h"

namespace storage_interim {

// folder and name joined by exactly one separator; empty sides give the other side unchanged.
gtstring<char> append_to_dir(const gtstring<char>& folder, const gtstring<char>& name);
// The checked join for names from outside: false when a component is empty, "." or "..", or holds NUL.
// Separators split the name into components, each checked on its own; an absolute name is refused.
bool append_checked(const gtstring<char>& folder, const gtstring<char>& name, gtstring<char>& out);
gtstring<char> file_part(const gtstring<char>& path);
// Removes the path with everything below it, without following links: 1 removed, 0 nothing there, -1 error.
int del(const gtstring<char>& path);
bool rename(const gtstring<char>& from, const gtstring<char>& to);
bool create_directory(const gtstring<char>& path);
bool is_file(const gtstring<char>& path);
// Whole-file read: length read, or -2000 when the file cannot be opened. A key cannot be honoured yet: -2000.
long read(const gtstring<char>& path, gtstring<char>& out, const gtstring<char>& key);
// Whole-file replacement through a temporary file in the same folder: 0 on success, -1 on failure.
// A key cannot be honoured yet: -1, nothing written.
int write(const gtstring<char>& path, const gtstring<char>& text, const gtstring<char>& key);
// Local time as "Tue 2024-Mar-05 14:07:09.250000".
gtstring<char> log_time_text();
// UTF-8 of a wide text; code points above 0x10FFFF and surrogates are skipped.
std::string wide_to_utf8(const std::wstring& w);

}  // namespace storage_interim
