#pragma once
// The access key: the one line of text a publishing copier's operator hands to a customer, and which the customer
// pastes into the receiving copier. It carries where to reach the publisher (host and TLS port), the pin of the
// publisher's TLS public key, and the key's number and secret. Text form: "VLX1-" followed by URL-safe Base64
// without padding of the five fields joined by the byte 0x1F. No state; any thread may call these.
//
// The host is outside input: parse lets through every byte from 0x21 up except "/", "\" and "@" (quotes, ";", "<"
// and bytes of 0x80 and above among them), because keys already handed out must keep parsing. Whoever stores or
// shows it binds it in SQL and escapes it for the page it lands on.
#include <cstdint>
#include <string>
#include <string_view>

namespace routing::access_key {

struct key {
    std::string host;    // 1 to 253 bytes
    int32_t port = 0;    // 1 to 65535
    std::string pin;     // standard Base64 of a SHA-256 digest: 44 characters ending in "="
    uint64_t key_id = 0; // never 0
    std::string secret;  // 64 hexadecimal characters (issued in lower case)
};

// The results of parse; the first check that fails gives the result.
namespace result {
constexpr int ok = 0;
constexpr int not_a_key = 1;  // empty, no "VLX1-" prefix, malformed Base64 or not exactly five fields
constexpr int bad_host = 2;
constexpr int bad_port = 3;
constexpr int bad_pin = 4;
constexpr int bad_key_id = 5;
constexpr int bad_secret = 6;
}  // namespace result

// Reads a pasted key. Leading and trailing space, TAB, LF and CR are ignored; nothing else is. `out` is reset to
// the default key first and receives the fields only on `result::ok`. Never throws, logs nothing.
int parse(std::string text, key& out);

// The host rule of a key: 1 to 253 bytes, each from 0x21 up except "/", "\\" and "@". The settings page checks the
// public address with it before it goes into keys.
bool host_ok(std::string_view host);

// The text form of the key's fields as they are; it checks nothing, so a field holding 0x1F gives a text that parse
// refuses.
std::string format(const key& k);

namespace detail {
// Exactly 44 characters, the last "=", the others letters, digits, "+" or "/".
bool is_pin(const std::string& text);
// RFC 4648 URL and filename safe alphabet ("-" and "_"), no padding.
std::string b64url_encode(const std::string& bytes);
}  // namespace detail

}  // namespace routing::access_key
