#pragma once
// The interface languages as the information page lists them: code, name as written in the language, and a flag
// drawn as SVG (view box 0 0 30 20).
#include <array>

namespace web::views {

struct language_row {
    const char* code;
    const char* name;
    const char* flag;
};

// en, de, fr, es, it, ru, nl, pt, zh-Hans, ja: the order of i18n::lang.
const std::array<language_row, 10>& languages();
// The code of an interface language; "en" for anything outside 1 to 9.
const char* language_code(int lang);

}  // namespace web::views
