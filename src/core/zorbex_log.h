#pragma once
// The printf-style log helper of every subsystem: formats a line once, writes it to a log at a level and shows it
// in the live view when it is an error or warning or when the caller asks.
#include <cstdarg>
#include <memory>
#include <string>
#include <type_traits>

#include "liball/std/gtstring.h"
#include "src/core/printf_check.h"

class qv_log;

namespace zorbex_log {

gtstring<char> printa_v(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));
// The same over an argument list, for helpers of their own that take printf arguments.
gtstring<char> vprinta(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                       const char* format, va_list ap) __attribute__((format(printf, 5, 0)));
gtstring<wchar_t> printw_v(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                           const wchar_t* format, ...);

namespace detail {
template <typename T>
decltype(auto) printf_arg(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (requires { v.c_str(); }) return v.c_str();
    else if constexpr (std::is_same_v<U, long>) return static_cast<long long>(v);
    else if constexpr (std::is_enum_v<U>) return static_cast<long long>(v);
    else return (v);
}
}  // namespace detail

// The form every caller uses; the format is checked against the argument types when the program is compiled.
template <typename... Args>
gtstring<char> printa(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                      vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return printa_v(std::move(log), level, function, show, format.text, detail::printf_arg(args)...);
#pragma GCC diagnostic pop
}

}  // namespace zorbex_log
