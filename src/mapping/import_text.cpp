/*
 * Writes one message into two strings, overwriting both; i18n::tr gets the unfilled template, so
 * values such as a path never affect the lookup.
 */
#include "src/mapping/import_text.h"

#include <vector>

#include "src/config/i18n.h"

namespace mapping::detail {

void say(std::string& english, std::string& translated, const char* templ, std::initializer_list<std::string> args) {
    const std::vector<std::string> values(args);
    const int count = static_cast<int>(values.size());
    english = i18n::fill(templ, values.data(), count);
    translated = i18n::fill(i18n::tr(templ), values.data(), count);
}

}  // namespace mapping::detail
