#include "src/core/core_log.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "src/core/core_events.h"

namespace core {

void log_core(int level, const char* origin, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(size_t(n) + 1);
        vsnprintf(text.data(), text.size(), format, ap);
        text.resize(size_t(n));
    }
    va_end(ap);
    // The application has no main log yet at this stage; the view mirror still receives the line.
    notify_with(21, log_line{text, level, 0}, 0);
}

}  // namespace core
