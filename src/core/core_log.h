#pragma once
// Log lines of the core thread: written to the application's main log and mirrored into the live view.

namespace core {

void log_core(int level, const char* origin, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace core
