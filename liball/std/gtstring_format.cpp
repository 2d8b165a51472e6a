// printf-style formatting of the string class, and _vscwprintf.
#include "liball/std/gtstring.h"

#include "liball/std/gtstring_vformat.h"

#include <cstdio>
#include <cwchar>
#include <memory>

namespace {
// Formats printf-style arguments into narrow or wide strings. The variadic methods open the
// argument list and pass it to set_format or add_format, which have gt_append_vformat fill a
// temporary and touch the target only on success. A null format or a failed one therefore leaves
// the old content in place. A va_list can be read only once, so every attempt that may be followed
// by another works on a va_copy.
constexpr size_t wide_heap_first = 4096;
constexpr size_t wide_heap_last_doubling = 8388608;  // the last attempt uses twice this
}  // namespace

bool gt_append_vformat(std::string& out, const char* fmt, va_list ap) {
    char buf[1024];
    va_list cp;
    va_copy(cp, ap);
    // vsnprintf returns the full length even when the text was cut, so this one call both tries
    // the stack buffer and measures. A length of 1023 still fits with its null; 1024 does not.
    int n = vsnprintf(buf, sizeof buf, fmt, cp);
    va_end(cp);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return true;
    }
    // Too long for the stack: format once more straight into the string's new tail.
    size_t old = out.size();
    out.resize(old + static_cast<size_t>(n));
    // The size includes the closing null, which lands on the string's own terminator just behind
    // the new tail. This is the last reading of the arguments, so ap itself may be used up.
    vsnprintf(out.data() + old, static_cast<size_t>(n) + 1, fmt, ap);
    return true;
}

bool gt_append_vformat(std::wstring& out, const wchar_t* fmt, va_list ap) {
    wchar_t buf[512];
    va_list cp;
    va_copy(cp, ap);
    int n = vswprintf(buf, sizeof buf / sizeof buf[0], fmt, cp);
    va_end(cp);
    if (n >= 0) {
        out.append(buf, static_cast<size_t>(n));
        return true;
    }
    // vswprintf reports "does not fit" and a real error alike, so grow until the limit.
    for (size_t size = wide_heap_first;; size *= 2) {
        std::unique_ptr<wchar_t[]> heap(new wchar_t[size]());
        // Each attempt consumes its copy, so the next, larger one has to start again from the
        // unread ap.
        va_copy(cp, ap);
        n = vswprintf(heap.get(), size, fmt, cp);
        va_end(cp);
        if (n >= 0) {
            out.append(heap.get(), static_cast<size_t>(n));
            return true;
        }
        if (size > wide_heap_last_doubling) return false;
    }
}

namespace {

// Formats into a temporary first, so the string's own text may be one of the arguments.
template <typename Ch>
void set_format(std::basic_string<Ch>& target, const Ch* fmt, va_list ap) {
    if (!fmt) return;
    std::basic_string<Ch> t;
    if (gt_append_vformat(t, fmt, ap)) target.swap(t);
}

template <typename Ch>
void add_format(std::basic_string<Ch>& target, const Ch* fmt, va_list ap) {
    if (!fmt) return;
    // An argument may point into target, as in appending a string's own c_str(). Growing target
    // while formatting could move that text, so it grows only after the arguments have been read.
    std::basic_string<Ch> t;
    if (gt_append_vformat(t, fmt, ap)) target += t;
}

}  // namespace

template <typename C>
gtstring<C>& gtstring<C>::format_v(const char* fmt, ...) requires narrow {
    va_list ap;
    va_start(ap, fmt);
    set_format(s_, fmt, ap);
    va_end(ap);
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::format_v(const wchar_t* fmt, ...) requires wide {
    va_list ap;
    va_start(ap, fmt);
    set_format(s_, fmt, ap);
    va_end(ap);
    return *this;
}

// Starts from an empty string, so a null format or a failure returns an empty string.
template <typename C>
gtstring<C> gtstring<C>::format2_v(const char* fmt, ...) requires narrow {
    gtstring r;
    va_list ap;
    va_start(ap, fmt);
    add_format(r.s_, fmt, ap);
    va_end(ap);
    return r;
}

template <typename C>
gtstring<C> gtstring<C>::format2_v(const wchar_t* fmt, ...) requires wide {
    gtstring r;
    va_list ap;
    va_start(ap, fmt);
    add_format(r.s_, fmt, ap);
    va_end(ap);
    return r;
}

template <typename C>
gtstring<C>& gtstring<C>::append_format_v(const char* fmt, ...) requires narrow {
    va_list ap;
    va_start(ap, fmt);
    add_format(s_, fmt, ap);
    va_end(ap);
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::append_format_v(const wchar_t* fmt, ...) requires wide {
    va_list ap;
    va_start(ap, fmt);
    add_format(s_, fmt, ap);
    va_end(ap);
    return *this;
}

template gtstring<char>& gtstring<char>::format_v(const char*, ...);
template gtstring<wchar_t>& gtstring<wchar_t>::format_v(const wchar_t*, ...);
template gtstring<char> gtstring<char>::format2_v(const char*, ...);
template gtstring<wchar_t> gtstring<wchar_t>::format2_v(const wchar_t*, ...);
template gtstring<char>& gtstring<char>::append_format_v(const char*, ...);
template gtstring<wchar_t>& gtstring<wchar_t>::append_format_v(const wchar_t*, ...);

// Measures by really formatting, since vswprintf does not tell the length it would need. The
// result excludes the closing null; -1 means an error or a text that does not fit 16777216
// characters with its null. Only copies are read, so the caller can still format with args
// afterwards.
int _vscwprintf(const wchar_t* fmt, va_list args) {
    for (size_t size = 256; size <= 16777216; size *= 2) {
        std::unique_ptr<wchar_t[]> buf(new wchar_t[size]);
        va_list cp;
        va_copy(cp, args);
        int n = vswprintf(buf.get(), size, fmt, cp);
        va_end(cp);
        if (n >= 0) return n;
    }
    return -1;
}
