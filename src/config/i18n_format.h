#pragma once
// Translated printf formats: a translation is used only when it takes the same arguments as the English format, so
// a translator's slip can cost the language of one text, never a crash.
#include <cstddef>

#include "src/core/printf_check.h"

namespace i18n {

// The translation of the English format when its conversions match the argument kinds, else the English format.
const char* tr_format(const char* english, const vlx_printf::kind* kinds, size_t count);

}  // namespace i18n
