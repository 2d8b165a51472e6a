#pragma once
// The conversions wherever narrow and wide text meet, shared by the string class and qvstr.
#include <cstddef>
#include <string>
#include <vector>

namespace gtstring_convert {

// Narrow to wide through mbstowcs in the process locale: always exactly n characters, positions the
// conversion does not reach stay spaces. `s` must be null-terminated (it is read as such).
std::wstring multibyte(const char* s, size_t n);

// Wide to narrow, one byte per character: its bits 0 to 7.
std::string low_bytes(const wchar_t* s, size_t n);

// The text of a byte vector: every byte, plus a closing null when the last byte is not one.
std::string bytes_text(const std::vector<unsigned char>& v);

// printf's %f text of the value with `digits` after the point.
std::string fixed_text(long double v, int digits);

}  // namespace gtstring_convert
