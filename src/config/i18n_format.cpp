#include "src/config/i18n_format.h"

#include <cstring>

#include "src/config/i18n.h"

namespace i18n {

const char* tr_format(const char* english, const vlx_printf::kind* kinds, size_t count) {
    const char* translated = tr(english);
    if (translated == english || std::strcmp(translated, english) == 0) return english;
    // matches() takes an array by reference; the kinds are handed on through a copy of fixed size.
    constexpr size_t most = 16;
    if (count >= most) return english;
    vlx_printf::kind list[most] = {};
    for (size_t i = 0; i < count; ++i) list[i] = kinds[i];
    return vlx_printf::matches(translated, list, count) ? translated : english;
}

}  // namespace i18n
