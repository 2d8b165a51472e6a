#pragma once
// The UTF-8 conversion the wide log lines need, until the text conversions of the base library land.
#include <string>

#include "liball/std/gtstring.h"

namespace storage_interim {

// UTF-8 of a wide text; code points above 0x10FFFF and surrogates are skipped.
std::string wide_to_utf8(const std::wstring& w);

}  // namespace storage_interim
