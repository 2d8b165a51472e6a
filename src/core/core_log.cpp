#include "src/core/core_log.h"

#include <cstdarg>
#include <string>

#include "src/core/app.h"
#include "src/core/zorbex_log.h"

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
    // The main log of the application, when there is one; the view mirror receives the line in any case.
    zorbex_log::printa(vlx_app::main(), level, origin, true, "%s", text);
}

}  // namespace core
