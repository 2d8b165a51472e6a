#pragma once
// Inside the setup page operations: the registry of sources they read, and every text they format, translated or not, goes through one printf-style
// formatter and is at most 4095 bytes long (longer output is cut there). The English format is checked against the
// arguments when the program is compiled; a translation is used only when it takes the same arguments.
#include <memory>
#include <string>
#include <type_traits>

#include "src/config/i18n_format.h"
#include "src/core/printf_check.h"
#include "src/core/zorbex_log.h"

class zorb_metatrader_map;

namespace core::setup::detail {

// The running session's registry of sources; none before the global state is made.
std::shared_ptr<zorb_metatrader_map> registry();

// The formatted text cut at 4095 bytes; empty when the format is broken.
std::string vtext(const char* format, ...);

template <typename... Args>
std::string text(vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
    return vtext(format.text, zorbex_log::detail::printf_arg(args)...);
}

template <typename... Args>
std::string tr_text(vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
    constexpr vlx_printf::kind kinds[sizeof...(Args) + 1] = {vlx_printf::kind_of<Args>()..., vlx_printf::kind::none};
    return vtext(i18n::tr_format(format.text, kinds, sizeof...(Args)), zorbex_log::detail::printf_arg(args)...);
}

// A fixed text in the caller's interface language.
std::string tr(const char* english);

}  // namespace core::setup::detail
