#include "src/core/core_log.h"

#include <cstdarg>

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace core {

// The main log of the application, when there is one; the view mirror receives the line in any case.
void log_core(int level, const char* origin, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    zorbex_log::vprinta(core::main_log(), level, origin, true, format, ap);
    va_end(ap);
}

}  // namespace core
