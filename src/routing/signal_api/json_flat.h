#pragma once
// The strict reader of one flat JSON object: string, number, boolean and null values, nothing nested. Signal API
// messages, the lines of MetaTrader target terminals and Client Mode subscription requests are all of that shape.
//
// Contract: parse never throws for bad input; it answers false with one fixed error text. A plus sign in front of a
// number is accepted (unlike standard JSON), \u escapes are turned into UTF-8 one code unit at a time (no surrogate
// pairing), and string bytes of 0x80 and above pass unchecked.
#include <cstddef>
#include <map>
#include <string>

namespace routing::signal {

struct json_value {
    enum kind : int { kind_null = 0, kind_string = 1, kind_number = 2, kind_boolean = 3 };
    int type = kind_null;
    std::string text;      // string value, else empty
    double number = 0;     // number value (always finite), else 0
    bool boolean = false;  // boolean value, else false
};

class json_flat {
public:
    // Replaces the pairs with those of `text`. On failure answers false and sets `error` to one of: "expected '{'",
    // "expected a quoted key", "expected ':' after \"key\"", "bad value for \"key\"", "duplicate key \"key\"",
    // "expected ',' or '}'", "trailing characters after '}'"; the pairs read before the failure stay. On success
    // `error` is left as it was.
    bool parse(const std::string& text, std::string& error);

    // The value of the key (exact bytes), or nullptr.
    const json_value* get(const std::string& key) const;
    bool has(const std::string& key) const { return pairs_.count(key) != 0; }
    // Every pair, ordered byte-wise by key.
    const std::map<std::string, json_value>& pairs() const { return pairs_; }

    // Appends a code point up to 0xFFFF as UTF-8 (one, two or three bytes).
    static void utf8(unsigned int code, std::string& out);

private:
    void skip_blank();
    // One JSON string at the cursor, decoded and appended to `out`; false without moving when the cursor is not on
    // a double quote.
    bool str(std::string& out);
    // One value at the cursor.
    bool value(json_value& out);
    bool number(json_value& out);

    std::map<std::string, json_value> pairs_;
    // The parse cursor: meaningful only inside parse.
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
};

}  // namespace routing::signal
