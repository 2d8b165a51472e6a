#pragma once
// Helpers the facade's files share: its log line, its clock and the MetaTrader backend factory.
#include <memory>
#include <string>
#include <type_traits>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "src/core/zorbex_log.h"

namespace ib_detail {

// One line of the facade into the main log, shown in the live view.
template <typename... Args>
void say(const std::shared_ptr<qv_log>& log, int level, const char* topic,
         vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
    zorbex_log::printa(log, level, topic, true, format, args...);
}

// Milliseconds of the steady clock.
long long steady_ms();

}  // namespace ib_detail
