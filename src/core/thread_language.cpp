/*
 * Stores the process-wide language, initially 0, and each thread's override.
 */
#include "src/core/thread_language.h"

namespace i18n::detail {

thread_local int t_lang = -1;

int& current_storage() {
    static int lang = 0;
    return lang;
}

}  // namespace i18n::detail
