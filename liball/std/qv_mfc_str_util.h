#pragma once
// Small utilities around qv_mfc_str.
#include <cstdint>
#include <new>
#include <vector>

#include "liball/std/qv_mfc_str.h"

// Appends the tokens of text (as Tokenize yields them) to out; returns out's new size.
int cstring_split(const qv_mfc_str& text, const qv_mfc_str& separators, std::vector<qv_mfc_str>& out);
// The decimal value as stoull reads it ("-" negates modulo 2^64); 0 when there is none or it overflows.
uint64_t cs_to_ui64(const qv_mfc_str& text);
// Index of the first occurrence of pattern at or after start; -1 for a null pointer, a start outside
// the text or no occurrence; an empty pattern gives start.
int qv_str_find(const char* text, const char* pattern, int start);
// The printf-style formatting of the arguments; empty for an empty or a rejected format.
__attribute__((format(printf, 1, 2))) qv_mfc_str qv_format_func(const char* format, ...);
// text padded with fill to width (text at the start when left is true); a longer text stays as it is.
qv_mfc_str fill_string(const qv_mfc_str& text, int width, bool left, char fill);

class cstringhelper {
public:
    static bool is(const char* s) { return s && *s; }
    static bool isNull(const char* s) { return !s || !*s; }
};

extern std::bad_alloc cstrBadAlloc;
