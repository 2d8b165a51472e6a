#pragma once
// Wide text to and from UTF-8.
#include "liball/std/gtstring.h"

namespace qvstr {

// The multibyte conversion of the process locale (as gtstring<char>::to_w); it does not decode UTF-8 itself.
gtstring<wchar_t> utf8_to_wstring(const gtstring<char>& text);
// Decodes UTF-8; invalid and incomplete sequences are dropped.
gtstring<wchar_t> utf8_to_wstring_b(const gtstring<char>& text);
// Encodes as UTF-8; characters above U+10FFFF (negative ones too) and surrogates are dropped.
gtstring<char> wstring_to_utf8(const gtstring<wchar_t>& text);
gtstring<char> wstring_to_utf8_b(const gtstring<wchar_t>& text);

}  // namespace qvstr
