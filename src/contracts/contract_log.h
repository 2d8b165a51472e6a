#pragma once
// Log lines of the contract model: written to the application's main log when one is installed, and shown in
// the live view (core event 21) for errors and warnings or when the caller asks for it.
#include <memory>

#include "liball/std/gtstring.h"

class qv_log;

namespace contract_log {

void install(std::shared_ptr<qv_log> main_log);
std::shared_ptr<qv_log> installed();

// Levels of qv_log: 1 error, 2 warning, 3 important, 4 msg. Returns the formatted text.
gtstring<char> printa(int level, const char* topic, bool mirror, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace contract_log
