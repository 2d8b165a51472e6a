/*
 * Passes a printf-style message on to the given log, or to the main log when the pointer is null.
 */
#include "src/mapping/mapping_log.h"

#include <cstdarg>

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace mapping {

void log_line(std::shared_ptr<qv_log> log, int level, const char* function, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    zorbex_log::vprinta(log ? std::move(log) : core::main_log(), level, gtstring<char>(function), true, format, ap);
    // The va_start above requires this before the function returns.
    va_end(ap);
}

}  // namespace mapping
