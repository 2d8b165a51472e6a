// The JSON member writers and tolerant readers of the web pages and actions.
#include "service/web_json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "service/web_http.h"

namespace web::json {
namespace {

// Writes single members into a JSON object and reads them back leniently. Each writer emits the
// key through key() and then one value, so it must be called inside an open object. The readers
// that take a member name go through member(), which folds a missing member, a null and a
// non-object into one null pointer. Numbers that do not fit are saturated by the two helpers for
// doubles and decimal text.
constexpr int64_t k_max = std::numeric_limits<int64_t>::max();
constexpr int64_t k_min = std::numeric_limits<int64_t>::min();

void key(writer& w, std::string_view k) { w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); }

// The member's value, or null when v is no object, the member is missing or it holds null.
const rapidjson::Value* member(const rapidjson::Value& v, const char* name) {
    if (!v.IsObject()) return nullptr;
    const auto it = v.FindMember(name);
    if (it == v.MemberEnd() || it->value.IsNull()) return nullptr;
    return &it->value;
}

// 2^63 as a double: every double at or above it, or below -2^63, is outside the signed 64-bit range.
int64_t saturated(double d) {
    // The caller must rule out NaN: it fails both comparisons and would reach the cast, which is
    // undefined for it. The lower test is strict because -2^63 itself fits.
    if (d >= 9223372036854775808.0) return k_max;
    if (d < -9223372036854775808.0) return k_min;
    return static_cast<int64_t>(d);
}

int64_t decimal_prefix(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    // Steps over the sign in either case; only "-" sets the flag.
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // Accumulated toward the sign's side so that the most negative value is reached without overflow.
    int64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const int digit = *s - '0';
        if (!negative) {
            // Tests before multiplying, since signed overflow is undefined. With value
            // 922337203685477580 the digit 7 gives exactly the maximum, while for 8 the bound
            // drops to 922337203685477579 and the result saturates.
            if (value > (k_max - digit) / 10) return k_max;
            value = value * 10 + digit;
        } else {
            // The mirror case: from -922337203685477580 the digit 8 still fits and gives exactly
            // the minimum, while 9 saturates.
            if (value < (k_min + digit) / 10) return k_min;
            value = value * 10 - digit;
        }
    }
    return value;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void str(writer& w, std::string_view k, const char* text) {
    key(w, k);
    w.String(text ? text : "");
}

void str(writer& w, std::string_view k, const std::string& text) {
    key(w, k);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void num(writer& w, std::string_view k, int64_t value) {
    key(w, k);
    w.Int64(value);
}

void dbl(writer& w, std::string_view k, double value) {
    key(w, k);
    if (std::isfinite(value)) w.Double(value);
    else w.Null();
}

void id64(writer& w, std::string_view k, int64_t value) {
    key(w, k);
    const std::string digits = std::to_string(value);
    w.String(digits.data(), static_cast<rapidjson::SizeType>(digits.size()));
}

void boo(writer& w, std::string_view k, bool value) {
    key(w, k);
    w.Bool(value);
}

std::string jstr(const rapidjson::Value& v, const char* name) {
    const rapidjson::Value* m = member(v, name);
    return m && m->IsString() ? std::string(m->GetString()) : std::string();
}

int64_t jint(const rapidjson::Value& v, const char* name, int64_t def) {
    const rapidjson::Value* m = member(v, name);
    if (!m) return def;
    if (m->IsInt64()) return m->GetInt64();
    // Reached only by values above the signed maximum, since smaller ones pass IsInt64:
    // 18446744073709551615 becomes -1. One more is parsed as a double and saturates to the maximum
    // instead.
    if (m->IsUint64()) return static_cast<int64_t>(m->GetUint64());
    if (m->IsDouble()) return std::isfinite(m->GetDouble()) ? saturated(m->GetDouble()) : def;
    if (m->IsString()) return decimal_prefix(m->GetString());
    return def;
}

double jdbl(const rapidjson::Value& v, const char* name, double def) {
    const rapidjson::Value* m = member(v, name);
    if (!m) return def;
    if (m->IsNumber()) return m->GetDouble();
    if (!m->IsString()) return def;
    // strtod reads the longest numeric prefix; LC_NUMERIC stays "C" in the whole process, so the point is the point.
    const double d = std::strtod(m->GetString(), nullptr);
    // A string without a number makes strtod return 0, which is finite, so "abc" gives 0 and not
    // the default.
    return std::isfinite(d) ? d : def;
}

bool jbool(const rapidjson::Value& v, const char* name, bool def) {
    const rapidjson::Value* m = member(v, name);
    return m && m->IsBool() ? m->GetBool() : def;
}

std::vector<std::string> jstrs(const rapidjson::Value& v, const char* name) {
    std::vector<std::string> out;
    const rapidjson::Value* m = member(v, name);
    if (!m || !m->IsArray()) return out;
    for (const rapidjson::Value& e : m->GetArray())
        if (e.IsString()) out.emplace_back(e.GetString());
    return out;
}

bool has(const rapidjson::Value& v, const char* name) { return member(v, name) != nullptr; }

bool not_finite(const rapidjson::Value& v, const char* name) {
    const rapidjson::Value* m = member(v, name);
    if (!m) return false;
    if (m->IsNumber()) return !std::isfinite(m->GetDouble());
    if (!m->IsString()) return true;
    const char* text = m->GetString();
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    // No character was consumed, as with an empty text or a word; the 0 that strtod returns must
    // not pass for a number.
    if (end == text) return true;
    while (*end == ' ' || *end == '\t') ++end;
    // "1.5 " passes, "1.5x" leaves a character over, and "1e999" overflows to infinity; the last
    // two are reported.
    return *end != 0 || !std::isfinite(d);
}

// json_escape supplies the quotes around the text, so none are added here.
std::string err(const std::string& text) { return "{\"error\":" + json_escape(text) + "}"; }

bool base64_decode(const std::string& text, std::string& out) {
    // out must not be the same string as text, because clearing it would empty the input.
    out.clear();
    uint32_t bits = 0;
    int waiting = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '=') continue;
        const int value = base64_value(c);
        if (value < 0) return false;
        // At most 12 bits are pending here, so the mask drops only bits already written out.
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xffffff;
        waiting += 6;
        if (waiting >= 8) {
            waiting -= 8;
            // For "QUI=" the values are 16, 20 and 8: after two of them bits is 1044 and 1044 >> 4
            // is 65 (A); after the third it is 66824, and the low byte of 66824 >> 2 is 66 (B).
            // Two zero bits are left over.
            out += static_cast<char>((bits >> waiting) & 0xff);
        }
    }
    return true;
}

}  // namespace web::json
