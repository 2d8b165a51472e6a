/*
 * Turns a pasted line of text into a checked key, and a key back into text. parse trims the text,
 * requires the prefix, decodes the rest, splits it at the separator byte and checks the fields one
 * after another; the caller's key is filled in after the last check. format joins the same fields
 * in the same order and encodes them, so field order, separator and alphabet must change in both
 * directions together. Nothing is kept between calls.
 */
#include "src/routing/signal_feed/access_key.h"

#include <string_view>
#include <vector>

namespace routing::access_key {

namespace {

constexpr std::string_view prefix = "VLX1-";
constexpr char separator = '\x1F';
constexpr char b64url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool is_trimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_trimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trimmed(s.back())) s.remove_suffix(1);
    return s;
}

// Must stay the inverse of b64url_alphabet: 'b' gives 27, '9' gives 61, and -1 marks a character
// outside it.
int b64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (is_digit(c)) return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Strict: only the URL-safe alphabet, no padding, no white space, and no length that no payload can have. Bits left
// over at the end (fewer than eight) are dropped unchecked, as every key handed out so far was read.
bool b64url_decode(std::string_view text, std::string& out) {
    // A single character left over after the groups of four holds just 6 bits, too few for a byte;
    // two or three left over give one or two bytes.
    if (text.size() % 4 == 1) return false;
    out.clear();
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int v = b64url_value(c);
        if (v < 0) return false;
        // At most 12 low bits still matter here; older ones were already written and may fall off
        // the top of the unsigned value.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            // "QUI" carries 16, 20, 8: after the second character 1044 >> 4 gives 65 ('A'), after
            // the third 66824 >> 2 gives 66 ('B') in its low byte, and two bits stay unused.
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return true;
}

// The fields are views into the payload, which must outlive them. Empty fields are kept, so four
// separators always give five fields and an empty payload gives one.
std::vector<std::string_view> split_fields(std::string_view payload) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = payload.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(payload.substr(start));
            return fields;
        }
        fields.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
}


// Plain decimal of at most `max_digits` digits (leading zeros allowed); max_digits keeps the value within 64 bits.
bool decimal(std::string_view text, size_t max_digits, uint64_t& value) {
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        // Use the value only when the answer is true: "12x" leaves 12 behind. At 19 digits the
        // largest value, 9999999999999999999, still fits in 64 unsigned bits.
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

bool secret_ok(std::string_view secret) {
    if (secret.size() != 64) return false;
    for (char c : secret)
        if (!is_hex(c)) return false;
    return true;
}

}  // namespace

bool host_ok(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        // Where char is signed, a byte of 0x80 or above would compare as negative and be refused
        // as below 0x21.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || c == '/' || c == '\\' || c == '@') return false;
    }
    return true;
}

int parse(std::string text, key& out) {
    // The text was taken by value, so this reset cannot disturb it even when the caller passed a
    // field of the same key.
    out = key{};
    const std::string_view trimmed = trim(text);
    if (trimmed.size() < prefix.size() || trimmed.substr(0, prefix.size()) != prefix) return result::not_a_key;
    std::string payload;
    if (!b64url_decode(trimmed.substr(prefix.size()), payload)) return result::not_a_key;
    const std::vector<std::string_view> fields = split_fields(payload);
    if (fields.size() != 5) return result::not_a_key;

    if (!host_ok(fields[0])) return result::bad_host;
    uint64_t port = 0;
    // Leading zeros pass ("00443" is 443), while 0 and 65536 to 99999 have a valid length but fail
    // the range.
    if (!decimal(fields[1], 5, port) || port < 1 || port > 65535) return result::bad_port;
    if (!detail::is_pin(std::string(fields[2]))) return result::bad_pin;
    uint64_t key_id = 0;
    if (!decimal(fields[3], 19, key_id) || key_id == 0) return result::bad_key_id;
    if (!secret_ok(fields[4])) return result::bad_secret;

    out.host = std::string(fields[0]);
    out.port = static_cast<int32_t>(port);
    out.pin = std::string(fields[2]);
    out.key_id = key_id;
    out.secret = std::string(fields[4]);
    return result::ok;
}

std::string format(const key& k) {
    std::string payload = k.host;
    payload += separator;
    payload += std::to_string(k.port);
    payload += separator;
    payload += k.pin;
    payload += separator;
    payload += std::to_string(k.key_id);
    payload += separator;
    payload += k.secret;
    return std::string(prefix) + detail::b64url_encode(payload);
}

namespace detail {

// 32 bytes are ten groups of three and two bytes more, hence 43 characters and one "=". This
// checks the form alone; nothing is decoded.
bool is_pin(const std::string& text) {
    if (text.size() != 44 || text.back() != '=') return false;
    for (size_t i = 0; i < 43; ++i) {
        const char c = text[i];
        if (!is_letter(c) && !is_digit(c) && c != '+' && c != '/') return false;
    }
    return true;
}

std::string b64url_encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Positions past the end read as 0, which fills the unused low bits of the last character with
    // zeros.
    auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
    for (; i < bytes.size(); i += 3) {
        const unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
        // One remaining byte makes two characters, two make three, and three or more make four:
        // the single byte 65 ('A') becomes "QQ".
        const size_t tail = bytes.size() - i;  // 1, 2, or 3 and more
        out.push_back(b64url_alphabet[b0 >> 2]);
        out.push_back(b64url_alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        if (tail >= 2) out.push_back(b64url_alphabet[((b1 & 15) << 2) | (b2 >> 6)]);
        if (tail >= 3) out.push_back(b64url_alphabet[b2 & 63]);
    }
    return out;
}

}  // namespace detail

}  // namespace routing::access_key
