// Whole-file save and load of the string class, and writing it to the console.
#include "liball/std/gtstring.h"

#include <cstdio>
#include <stdexcept>

#include "liball/std/file_qv.h"
#include "liball/std/gtstring_convert.h"
#include "liball/std/qvstr.h"
#include "liball/std/text_cp.h"

namespace {

gtstring<char> narrow_path(const std::string& path) { return gtstring<char>(path); }
gtstring<char> narrow_path(const std::wstring& path) {
    return gtstring<char>(gtstring_convert::low_bytes(path.data(), path.size()));
}

// The bytes that go to a file or the console: the narrow text as it is, the wide text as UTF-8 (the
// encoding the wide file_to_str reads back); both end at their first null, as a C text does.
gtstring<char> outward_text(const gtstring<char>& s) { return gtstring<char>(s.c_str()); }
gtstring<char> outward_text(const gtstring<wchar_t>& s) { return gtstring<char>(qvstr::wstring_to_utf8(s).c_str()); }

}  // namespace

// A replacing save goes through a temporary file, fsync and rename (the old file survives a failure);
// an appending save is synced too. Either reports a failed write, a full disk included.
template <typename C>
bool gtstring<C>::str_to_file(const string_type& path, bool append, int encoding) const {
    return qv_file::write(narrow_path(path), outward_text(*this), append) == 0;
}

template <typename C>
bool gtstring<C>::file_to_str(const string_type& path, bool append) {
    gtstring<char> raw;
    if (qv_file::read(narrow_path(path), raw) < 0) return false;
    string_type text;
    if constexpr (narrow) {
        text.swap(raw.str());
    } else {
        // Invalid or truncated UTF-8 is refused as a whole, before self changes.
        if (!text_cp::is_utf8(raw.str())) throw std::range_error("file_to_str: the file is not valid UTF-8");
        text = qvstr::utf8_to_wstring_b(raw).str();
    }
    if (append) s_ += text;
    else s_.swap(text);
    return true;
}

template <typename C>
const gtstring<C>& gtstring<C>::cout(bool newline_first) const {
    // The wide text goes out as UTF-8 on the narrow stream: switching stdout to wide orientation
    // would silently swallow every later narrow write of the process.
    if (newline_first) fputs("\n", stdout);
    fputs(outward_text(*this).c_str(), stdout);
    fflush(stdout);
    return *this;
}

#define VLX_GTSTRING_FILE(C)                                                                  \
    template bool gtstring<C>::str_to_file(const gtstring<C>::string_type&, bool, int) const; \
    template bool gtstring<C>::file_to_str(const gtstring<C>::string_type&, bool);            \
    template const gtstring<C>& gtstring<C>::cout(bool) const;
VLX_GTSTRING_FILE(char)
VLX_GTSTRING_FILE(wchar_t)
