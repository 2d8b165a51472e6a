#pragma once
// Compile-time check of a printf format against the types of its arguments, for the variadic log helpers that
// cannot carry the compiler's format attribute.
#include <cstddef>
#include <type_traits>

namespace vlx_printf {

enum class kind { none, integer, floating, string, pointer };

template <typename T>
constexpr kind kind_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool> || std::is_integral_v<U> || std::is_enum_v<U>) return kind::integer;
    else if constexpr (std::is_floating_point_v<U>) return kind::floating;
    else if constexpr (std::is_convertible_v<const U&, const char*>) return kind::string;
    else if constexpr (requires(const U& u) { u.c_str(); }) return kind::string;
    else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) return kind::pointer;
    else return kind::none;
}

// Walks the conversions of fmt; false when they do not match the argument kinds in count or kind.
template <size_t N>
constexpr bool matches(const char* fmt, const kind (&args)[N], size_t count) {
    size_t next = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
        if (*p == '*') {
            if (next >= count || args[next++] != kind::integer) return false;
            ++p;
        }
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                if (next >= count || args[next++] != kind::integer) return false;
                ++p;
            }
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') p += 3;
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'q') ++p;
        kind want = kind::none;
        switch (*p) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'c': want = kind::integer; break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': want = kind::floating; break;
            case 's': want = kind::string; break;
            case 'p': want = kind::pointer; break;
            default: return false;
        }
        if (next >= count) return false;
        kind got = args[next++];
        if (got != want && !(want == kind::pointer && got == kind::string)) return false;
    }
    return next == count;
}

// A format whose construction fails to compile when it does not fit the argument types.
template <typename... Args>
struct format {
    const char* text;
    template <size_t N>
    consteval format(const char (&s)[N]) : text(s) {
        constexpr size_t n = sizeof...(Args);
        constexpr kind kinds[n + 1] = {kind_of<Args>()..., kind::none};
        if (!matches(s, kinds, n)) throw "printf format does not match its arguments";
    }
};

}  // namespace vlx_printf
