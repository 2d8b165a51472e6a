#pragma once
// Inside the mapping page operations: the translated texts with their numbers filled in, the outcomes they answer,
// and the small look-ups every operation shares.
#include <cstdio>
#include <string>
#include <type_traits>

#include "src/config/i18n_format.h"
#include "src/core/printf_check.h"
#include "src/core/zorbex_log.h"
#include "src/session/mapping_ops.h"

namespace core::mapping_ops {

// The English text in the caller's interface language.
std::string tr_text(const char* english);

// The translated format filled printf-style, cut at 4095 bytes. The English format is checked against the
// arguments when the program is compiled.
template <typename... Args>
std::string fmt(vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
    constexpr vlx_printf::kind kinds[sizeof...(Args) + 1] = {vlx_printf::kind_of<Args>()..., vlx_printf::kind::none};
    const char* text = i18n::tr_format(format.text, kinds, sizeof...(Args));
    char buffer[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(buffer, sizeof buffer, text, zorbex_log::detail::printf_arg(args)...);
#pragma GCC diagnostic pop
    return n < 0 ? std::string() : std::string(buffer);
}

// Code 1 or 2 with the translated title and message (the message used as it stands).
answer failed(const char* title, const char* message);
answer refused(const char* title, std::string message);
// Code 0 with the id when ok, else code 1 with the translated title and message.
answer outcome(bool ok, int64_t id, const char* title, const char* message);

// The set of that id; false when no set has it (or the list cannot be read).
bool find_set(int64_t set, mapping::set_row& out);
// "SYMBOL TYPE @EXCHANGE CURRENCY EXPIRY", the empty parts left out.
std::string short_desc(const mapping::contract_row& contract);
// Connectors of the running global state whose set this is; 0 without one.
int connectors_using(int64_t set);
// Empty or only blanks and tabs.
bool blank(const std::string& text);

}  // namespace core::mapping_ops
