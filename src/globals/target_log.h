#pragma once
// A line about one target. Targets have no log of their own yet, so every line goes to the main log (errors and
// warnings also to the live view), as it would for a target without one.
#include <memory>

#include "src/core/zorbex_log.h"

template <typename... Args>
void log_target(const std::shared_ptr<qv_log>& log, int target_id, int level, const char* function,
                vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
    zorbex_log::printa<Args...>(log, level, gtstring<char>(function), false, format, args...);
}
