/*
 * Converts between narrow and wide gtstring: one way through gtstring's own to_w, the others
 * through Boost.Locale, whose skip mode drops what it cannot convert where its stop mode would
 * throw.
 */
#include "liball/std/qvstr.h"

#include <boost/locale/encoding_utf.hpp>

namespace qvstr {

gtstring<wchar_t> utf8_to_wstring(const gtstring<char>& text) { return gtstring<wchar_t>(text.to_w()); }

gtstring<wchar_t> utf8_to_wstring_b(const gtstring<char>& text) {
    return gtstring<wchar_t>(boost::locale::conv::utf_to_utf<wchar_t>(text.str(), boost::locale::conv::skip));
}

gtstring<char> wstring_to_utf8(const gtstring<wchar_t>& text) {
    return gtstring<char>(boost::locale::conv::utf_to_utf<char>(text.str(), boost::locale::conv::skip));
}

gtstring<char> wstring_to_utf8_b(const gtstring<wchar_t>& text) { return wstring_to_utf8(text); }

}  // namespace qvstr
