#pragma once
// printf-style formatting shared by the log writers: the result is measured or grown until it fits.
#include <cstdarg>
#include <string>

namespace log_format {

// False on a format error (or a null format); `out` is then left unchanged.
bool narrow(std::string& out, const char* format, va_list ap);
// vswprintf answers "too small" and "bad format" alike, so the buffer grows from 256 characters up to a hard limit.
bool wide(std::wstring& out, const wchar_t* format, va_list ap);
// A narrow name in wide text through the multibyte conversion; null gives an empty text.
std::wstring widen(const char* s);

}  // namespace log_format
