/*
 * Reads one flat JSON object in a single pass from left to right. parse points the cursor pos_ and
 * end_ into the caller's text, and str, value and number each consume what they accept and leave
 * the cursor behind it, so their order in parse is the grammar. They only answer true or false;
 * parse alone words the error and stores the pairs. The cursor borrows the text, so parse clears
 * it on the way out, on success and failure alike.
 */
#include "src/routing/signal_api/json_flat.h"

#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace routing::signal {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string quoted(const std::string& key) { return "\"" + key + "\""; }

// The C library's text-to-double conversion in the "C" locale, whatever the process locale is, so that an
// underflow gives a finite (zero or subnormal) value like strtod does and the decimal point is always ".".
bool to_double(const std::string& text, double& out) {
    // Created on the first call and kept for the life of the process, so later conversions share
    // it.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr)) return false;
    char* used = nullptr;
    const double v = strtod_l(text.c_str(), &used, c_locale);
    // The conversion must consume the whole text and give a finite value: "1.2.3" stops at the
    // second point and "1e999" becomes infinity, so both are refused and `out` stays unchanged.
    if (used != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

// The lead byte carries the top bits and each following byte six more: 0xE9 becomes C3 A9, and
// 0x20AC becomes E2 82 AC.
void json_flat::utf8(unsigned int code, std::string& out) {
    if (code <= 0x7F) {
        out += static_cast<char>(code);
    } else if (code <= 0x7FF) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

const json_value* json_flat::get(const std::string& key) const {
    const auto it = pairs_.find(key);
    return it == pairs_.end() ? nullptr : &it->second;
}

void json_flat::skip_blank() {
    while (pos_ < end_ && is_blank(*pos_)) ++pos_;
}

bool json_flat::str(std::string& out) {
    if (pos_ >= end_ || *pos_ != '"') return false;
    ++pos_;
    while (pos_ < end_) {
        const char c = *pos_++;
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos_ >= end_) return false;
        switch (*pos_++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // The length is checked before pos_[i] is read, which keeps the loop inside the
                // text; the cursor moves only once all four digits have proved valid.
                if (end_ - pos_ < 4) return false;
                unsigned int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hex_digit(pos_[i]);
                    if (d < 0) return false;
                    code = code * 16 + static_cast<unsigned int>(d);
                }
                pos_ += 4;
                utf8(code, out);
                break;
            }
            default: return false;
        }
    }
    return false;  // end of text before the closing quote
}

// Gathers a loose run of number characters and leaves the exact grammar to to_double. A sign
// inside the run counts only right after an exponent letter: "1e+5" is taken whole, while "1-2"
// gives 1 and leaves "-2", on which parse then fails for want of a comma or brace.
bool json_flat::number(json_value& out) {
    std::string digits;  // the sign (a plus sign dropped) and the run, as the conversion reads them
    if (pos_ < end_ && (*pos_ == '-' || *pos_ == '+')) {
        if (*pos_ == '-') digits += '-';
        ++pos_;
    }
    bool any_digit = false;
    while (pos_ < end_) {
        const char c = *pos_;
        const bool sign_after_exponent =
            (c == '+' || c == '-') && !digits.empty() && (digits.back() == 'e' || digits.back() == 'E');
        if (is_digit(c)) {
            any_digit = true;
        } else if (c != '.' && c != 'e' && c != 'E' && !sign_after_exponent) {
            break;
        }
        digits += c;
        ++pos_;
    }
    // The digit test must come first: an empty run, as left by an unknown word such as abc, would
    // pass to_double as 0, because converting nothing also ends at the end of the text.
    if (!any_digit || !to_double(digits, out.number)) return false;
    out.type = json_value::kind_number;
    return true;
}

bool json_flat::value(json_value& out) {
    // The reset makes the value a null one, so the null branch below only has to move the cursor.
    out = json_value{};
    if (pos_ >= end_) return false;
    if (*pos_ == '"') {
        if (!str(out.text)) return false;
        out.type = json_value::kind_string;
        return true;
    }
    // Each word is compared only when enough bytes are left, so the views never reach past the
    // end. What follows a word is not looked at here: in "nullx" the x is left for parse to
    // refuse.
    const auto left = end_ - pos_;
    if (left >= 4 && std::string_view(pos_, 4) == "null") {
        pos_ += 4;
        return true;
    }
    if (left >= 4 && std::string_view(pos_, 4) == "true") {
        pos_ += 4;
        out.type = json_value::kind_boolean;
        out.boolean = true;
        return true;
    }
    if (left >= 5 && std::string_view(pos_, 5) == "false") {
        pos_ += 5;
        out.type = json_value::kind_boolean;
        return true;
    }
    return number(out);
}

bool json_flat::parse(const std::string& text, std::string& error) {
    pairs_.clear();
    pos_ = text.data();
    end_ = text.data() + text.size();
    const auto fail = [&](std::string why) {
        error = std::move(why);
        pos_ = end_ = nullptr;
        return false;
    };

    skip_blank();
    if (pos_ >= end_ || *pos_ != '{') return fail("expected '{'");
    ++pos_;
    skip_blank();
    // The empty object is handled apart because the loop demands a key on every round, which is
    // also what refuses a comma before the closing brace, as in {"a":1,}.
    if (pos_ < end_ && *pos_ == '}') {
        ++pos_;
    } else {
        for (;;) {
            skip_blank();
            std::string key;
            if (!str(key)) return fail("expected a quoted key");
            skip_blank();
            if (pos_ >= end_ || *pos_ != ':') return fail("expected ':' after " + quoted(key));
            ++pos_;
            skip_blank();
            json_value v;
            if (!value(v)) return fail("bad value for " + quoted(key));
            // Tested after the value was read, so a repeated key with a malformed value is
            // reported as a bad value. The first value of the key stays stored.
            if (pairs_.count(key) != 0) return fail("duplicate key " + quoted(key));
            pairs_.emplace(std::move(key), std::move(v));
            skip_blank();
            if (pos_ >= end_) return fail("expected ',' or '}'");
            const char c = *pos_++;
            if (c == '}') break;
            if (c != ',') return fail("expected ',' or '}'");
        }
    }
    skip_blank();
    if (pos_ != end_) return fail("trailing characters after '}'");
    pos_ = end_ = nullptr;
    return true;
}

}  // namespace routing::signal
