// Regular-expression replacement (ECMAScript), both widths.
#include "liball/std/gtstring.h"

#include <regex>

// Replaces the matches of a regular expression, with replace only turning its flag into a match
// flag for replace_regexp. Both arguments have regex meaning: in the pattern a literal point or
// backslash must be escaped, and in the replacement $& and $1 stand for matched text.
template <typename C>
gtstring<C>& gtstring<C>::replace(const string_type& what, const string_type& with, bool all) {
    return replace_regexp(what, with,
                          all ? std::regex_constants::match_default : std::regex_constants::format_first_only);
}

template <typename C>
gtstring<C>& gtstring<C>::replace_regexp(const string_type& pattern, const string_type& with,
                                         std::regex_constants::match_flag_type flags) {
    // An empty regex matches at every position and would insert the replacement there, so it
    // counts as nothing to do.
    if (pattern.empty()) return *this;
    // Compiled before anything changes: an invalid pattern throws with the content untouched.
    std::basic_regex<C> re(pattern, std::regex_constants::ECMAScript);
    // The result is built apart and then assigned, so an exception during matching leaves s_
    // unchanged.
    s_ = std::regex_replace(s_, re, with, flags);
    return *this;
}

#define VLX_GTSTRING_REGEX(C)                                                                                    \
    template gtstring<C>& gtstring<C>::replace(const gtstring<C>::string_type&, const gtstring<C>::string_type&, \
                                               bool);                                                            \
    template gtstring<C>& gtstring<C>::replace_regexp(                                                           \
        const gtstring<C>::string_type&, const gtstring<C>::string_type&, std::regex_constants::match_flag_type);
VLX_GTSTRING_REGEX(char)
VLX_GTSTRING_REGEX(wchar_t)
