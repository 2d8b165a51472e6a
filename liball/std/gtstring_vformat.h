#pragma once
// The string module's one printf-style formatter, shared by gtstring and qv_mfc_str.
#include <cstdarg>
#include <string>

// Appends the formatted text to out and returns true; false, with out unchanged, when the platform
// reports a failure. Texts of up to 1023 bytes (511 wide characters) need no heap buffer of their own.
__attribute__((format(printf, 2, 0))) bool gt_append_vformat(std::string& out, const char* fmt, va_list ap);
bool gt_append_vformat(std::wstring& out, const wchar_t* fmt, va_list ap);
