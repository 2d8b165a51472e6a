#pragma once
// The two conversions where narrow and wide text meet: the multibyte conversion (mbstowcs in the process locale,
// the result always as long as the narrow text in bytes) and narrowing by the low byte of each character.
#include <string>

#include "liball/std/gtstring.h"

gtstring<wchar_t> qv_widen_multibyte(const std::string& narrow);
std::string qv_narrow_low_byte(const std::wstring& wide);
