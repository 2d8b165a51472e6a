#pragma once
// One way for the web pages and actions to write a member of a JSON answer and to read a member of a JSON request.
// The writers work on the caller's compact RapidJSON writer (the caller opens and closes objects and arrays); the
// readers on a parsed value, giving their default when the value is no object, the member is missing or null, or
// of a type they do not read. Members are found by exact name; with duplicates the first counts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/fwd.h>

namespace web::json {

// rapidjson::Writer<rapidjson::StringBuffer>, spelled out because the forward declarations carry no defaults.
using writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<char>, rapidjson::UTF8<char>,
                                 rapidjson::CrtAllocator, 0>;

// The key and then the value. Strings are escaped as json_escape does (web_http.h).
void str(writer& w, std::string_view key, const char* text);         // null writes ""
void str(writer& w, std::string_view key, const std::string& text);  // every byte, a zero byte as \u0000
void num(writer& w, std::string_view key, int64_t value);
// A number; null when it is not finite (the writer has no text for NaN or infinity and would leave the key bare).
void dbl(writer& w, std::string_view key, double value);
// Identifiers (order numbers, uids, tickets) travel as decimal text, so that the browser keeps every digit.
void id64(writer& w, std::string_view key, int64_t value);
void boo(writer& w, std::string_view key, bool value);

// A string member up to its first zero byte; empty otherwise.
std::string jstr(const rapidjson::Value& v, const char* name);
// An integer; an unsigned one above the signed range wraps; a float truncates toward zero and saturates at the 64-bit
// limits; a string is read as decimal (leading white space, a sign, digits up to the first other character; no
// digits gives 0, out of range saturates).
int64_t jint(const rapidjson::Value& v, const char* name, int64_t def);
// A number, or a string's longest numeric prefix (0 when none). A result that is not finite ("inf", "nan", an
// overflowing string) gives the default: a caller that checks a range passes a NaN default and refuses a NaN.
double jdbl(const rapidjson::Value& v, const char* name, double def);
// true or false only; a string or number gives the default.
bool jbool(const rapidjson::Value& v, const char* name, bool def);
// The string elements of an array member in order, each up to its first zero byte; other elements skipped.
std::vector<std::string> jstrs(const rapidjson::Value& v, const char* name);
// Present and not null.
bool has(const rapidjson::Value& v, const char* name);
// Present but no finite number: neither a finite JSON number nor a text that is one whole (blanks after it aside):
// "nan", "inf", "12abc", a word, a boolean. A reader's default or a prefix would stand in for it, so an action
// refuses it instead.
bool not_finite(const rapidjson::Value& v, const char* name);

// {"error":<text>} compact.
std::string err(const std::string& text);

// Standard Base64 (RFC 4648 section 4). Line feeds, carriage returns, blanks and "=" are skipped wherever they
// stand; padding is neither needed nor checked. Any other character outside the alphabet stops the decoding:
// false, with out holding the bytes decoded so far. Leftover bits of fewer than 8 are dropped.
bool base64_decode(const std::string& text, std::string& out);

}  // namespace web::json
