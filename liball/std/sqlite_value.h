#pragma once
// One value handed to SQLite through a bound parameter, never spliced into a statement's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "liball/std/gtstring.h"

namespace qv_sqlite {

class sql_value {
public:
    enum class kind { null, integer, real, text, blob };
    using bytes = std::vector<unsigned char>;

    sql_value() = default;
    sql_value(std::nullptr_t) {}
    sql_value(bool v) : v_(int64_t(v ? 1 : 0)) {}
    // Unsigned 64-bit numbers keep their bit pattern: read back with int64 and cast, they come out unchanged.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) sql_value(T v) : v_(static_cast<int64_t>(v)) {}
    template <typename T>
    requires std::is_floating_point_v<T> sql_value(T v) : v_(static_cast<double>(v)) {}
    // A null character pointer is SQL NULL, not an empty text.
    sql_value(const char* s) {
        if (s) v_ = std::string(s);
    }
    sql_value(std::string_view s) : v_(std::string(s)) {}
    sql_value(const std::string& s) : v_(s) {}
    sql_value(std::string&& s) : v_(std::move(s)) {}
    sql_value(const gtstring<char>& s) : v_(s.str()) {}
    sql_value(const bytes& b) : v_(b) {}
    sql_value(bytes&& b) : v_(std::move(b)) {}
    static sql_value blob(const void* data, size_t size);

    kind type() const { return static_cast<kind>(v_.index()); }
    bool is_null() const { return type() == kind::null; }
    int64_t integer() const { return std::get<int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    const bytes& blob() const { return std::get<bytes>(v_); }

private:
    std::variant<std::monostate, int64_t, double, std::string, bytes> v_;
};

// Positional parameters: the first value binds to ?1 (or the first ?), and so on.
using sql_params = std::vector<sql_value>;

}  // namespace qv_sqlite

struct sqlite3_stmt;

namespace qv_sqlite {

// Binds one value to parameter `index` (from 1) of a prepared statement; answers SQLite's result code.
int bind_value(sqlite3_stmt* statement, int index, const sql_value& value);

// SQLite's UTC date and time with milliseconds ("YYYY-MM-DD HH:MM:SS.SSS"), evaluated when the statement runs: the
// one expression every store writes for "now".
inline constexpr const char* sql_now_ms = "strftime('%Y-%m-%d %H:%M:%f', 'now')";

}  // namespace qv_sqlite
