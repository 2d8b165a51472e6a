#pragma once
// The mapping's own lines: into the given log, else the application's main log, and always into the live view.
// The store itself writes no line for a failed statement; these are the sizing decisions and the bounded caches.
#include <memory>

class qv_log;

namespace mapping {

void log_line(std::shared_ptr<qv_log> log, int level, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace mapping
