#pragma once
// Two text helpers the logs need from subsystem 1 until its date-time format table and UTF-8 conversion land.
#include <string>

#include "liball/std/gtstring.h"

namespace storage_interim {

// Local time as "Tue 2024-Mar-05 14:07:09.250000" (the log time stamp format).
gtstring<char> log_time_text();
// UTF-8 of a wide text; code points above 0x10FFFF and surrogates are skipped.
std::string wide_to_utf8(const std::wstring& w);

}  // namespace storage_interim
