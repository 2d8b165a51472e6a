/*
 * Checks how an access key is written and read back: a "VLX1-" prefix followed by unpadded
 * URL-safe base64 of five fields with a separator byte between them. The tests build key texts by
 * hand from raw fields, so parse also meets values that format would not write, such as leading
 * zeros. One table varies a single field at a time, another damages the text around the fields,
 * and a seeded random loop sends whole keys through format and parse. Parse answers 0 for a good
 * key, 1 for a broken text and 2 to 6 for the first to fifth field.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/routing/signal_feed/access_key.h"

namespace {

namespace ak = routing::access_key;

// 44 characters in standard base64, with '+' and '/' near the front. The key's outer text uses the
// URL-safe alphabet instead, and the rows starting with '-' or '_' show that the pin does not
// accept it.
const std::string good_pin = std::string(43, 'A').replace(0, 4, "a+/9") + "=";
const std::string good_secret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The text of a key from its five fields as raw texts, joined as the key's payload is.
std::string key_text(const std::vector<std::string>& fields) {
    std::string payload;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The separator goes only between fields, so an empty sixth field still shows up as a
        // trailing separator and changes the field count.
        if (i) payload += '\x1F';
        payload += fields[i];
    }
    return "VLX1-" + ak::detail::b64url_encode(payload);
}

std::vector<std::string> good_fields() { return {"copier.example.net", "29497", good_pin, "1000", good_secret}; }

TEST(access_key, fields_at_their_limits) {
    struct row {
        int field;
        std::string value;
        int result;
    };
    const std::vector<row> rows = {
        {0, std::string(253, 'h'), 0},
        {0, std::string(254, 'h'), 2},
        {0, "", 2},
        {0, "user@host", 2},
        {0, "a/b", 2},
        {0, "a\\b", 2},
        {0, "a b", 2},
        {0, "a\tb", 2},
        {0, "[2001:db8::1]", 0},
        {0, "h\x7F\xC3\xA9'\";<", 0},  // passes as keys handed out do; consumers bind and escape it
        {1, "0", 3},
        {1, "65536", 3},
        {1, "123456", 3},
        {1, "", 3},
        {1, "-1", 3},
        {1, "8o", 3},
        {1, "080", 0},
        {1, "65535", 0},
        {2, good_pin.substr(1), 4},
        {2, "A" + good_pin, 4},
        {2, good_pin.substr(0, 43) + "A", 4},
        {2, "-" + good_pin.substr(1), 4},
        {2, "_" + good_pin.substr(1), 4},
        {3, "0", 5},
        {3, "00000", 5},
        {3, "12345678901234567890", 5},
        {3, "", 5},
        {3, "+1", 5},
        {3, "9999999999999999999", 0},
        {3, "0001000", 0},
        {4, good_secret.substr(1), 6},
        {4, good_secret + "0", 6},
        {4, good_secret.substr(1) + "g", 6},
        {4, std::string(64, 'F'), 0},
    };
    for (const row& r : rows) {
        std::vector<std::string> fields = good_fields();
        // Only one field differs from a good key, so the result code can be put down to that
        // field: field number plus 2.
        fields[r.field] = r.value;
        ak::key k;
        EXPECT_EQ(ak::parse(key_text(fields), k), r.result) << "field " << r.field << " = \"" << r.value << "\"";
        if (r.result != 0) {
            // A refused key must not leave half of its fields behind for the caller to use.
            EXPECT_EQ(k.host, "");
            EXPECT_EQ(k.key_id, 0u);
        }
    }

    // Leading zeros are accepted but not kept: "080" is read as 80, and format writes "80", so the
    // text written back differs from the one read.
    ak::key k;
    std::vector<std::string> fields = good_fields();
    fields[1] = "080";
    fields[3] = "0001000";
    ASSERT_EQ(ak::parse(key_text(fields), k), 0);
    EXPECT_EQ(k.port, 80);
    EXPECT_EQ(k.key_id, 1000u);
    EXPECT_EQ(ak::format(k), key_text({"copier.example.net", "80", good_pin, "1000", good_secret}));
}

TEST(access_key, texts_that_are_not_keys) {
    const std::string good = key_text(good_fields());
    // One base64 character left over after groups of four carries 6 bits, too few for a byte. The
    // good key has 139 payload bytes and so 186 characters, remainder 2; three more bring it to
    // 189, remainder 1.
    std::string odd_length = good;
    while ((odd_length.size() - 5) % 4 != 1) odd_length += 'A';
    struct row {
        const char* what;
        std::string text;
        int result;
    };
    std::vector<std::string> four = good_fields();
    four.pop_back();
    std::vector<std::string> six = good_fields();
    six.push_back("");
    const std::vector<row> rows = {
        {"white space around it", " \t\r\n" + good + "\r\n ", 0},
        {"a space inside", good.substr(0, 10) + " " + good.substr(10), 1},
        {"a line break inside", good.substr(0, 10) + "\n" + good.substr(10), 1},
        {"a vertical tab around it", "\v" + good, 1},
        {"lower-case prefix", "vlx1-" + good.substr(5), 1},
        {"no prefix", good.substr(5), 1},
        {"the bare prefix", "VLX1-", 1},
        {"empty", " \t ", 1},
        {"padding", good + "=", 1},
        {"length leaving remainder 1", odd_length, 1},
        {"standard alphabet", good.substr(0, 8) + "+" + good.substr(9), 1},
        {"four fields", key_text(four), 1},
        {"six fields, the last empty", key_text(six), 1},
    };
    for (const row& r : rows) {
        ak::key k;
        // A value from earlier use shows that parse clears the key even when it fails before
        // reaching any field.
        k.host = "stale";
        EXPECT_EQ(ak::parse(r.text, k), r.result) << r.what;
        if (r.result != 0) {
            EXPECT_EQ(k.host, "") << r.what;
        }
    }

    ak::key with_separator;
    // Format does not check the host, so the separator inside it yields six fields and parse
    // answers 1, not the host's 2. The literal is split because 'b' is a hex digit and would
    // otherwise join the escape.
    with_separator.host = "a\x1F" "b";
    with_separator.port = 1;
    with_separator.pin = good_pin;
    with_separator.key_id = 1;
    with_separator.secret = good_secret;
    ak::key k;
    EXPECT_EQ(ak::parse(ak::format(with_separator), k), 1);
}

TEST(access_key, parse_reads_back_what_format_wrote) {
    // The fixed seed makes a failing key come up again on the next run.
    std::mt19937_64 rng(75);
    auto pick = [&](uint64_t n) { return rng() % n; };
    const std::string pin_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string hex = "0123456789abcdefABCDEF";
    for (int i = 0; i < 500; ++i) {
        ak::key k;
        const size_t host_len = 1 + pick(i % 5 == 0 ? 253 : 30);
        for (size_t j = 0; j < host_len; ++j) {
            char c;
            do {
                // Bytes from 0x21 to 0xFF leave out the space and the control characters, the
                // field separator among them; the loop condition drops the other three characters
                // a host may not hold.
                c = static_cast<char>(0x21 + pick(0x100 - 0x21));
            } while (c == '/' || c == '\\' || c == '@');
            k.host += c;
        }
        k.port = static_cast<int32_t>(1 + pick(65535));
        for (int j = 0; j < 43; ++j) k.pin += pin_chars[pick(pin_chars.size())];
        k.pin += '=';
        // The largest id has 19 digits, which is beyond a signed 64-bit integer but fits an
        // unsigned one.
        k.key_id = 1 + pick(9999999999999999999ull);
        for (int j = 0; j < 64; ++j) k.secret += hex[pick(hex.size())];

        const std::string text = ak::format(k);
        ASSERT_EQ(text.find_first_of(" =+/"), std::string::npos) << text;
        ak::key back;
        ASSERT_EQ(ak::parse(text, back), 0) << text;
        EXPECT_EQ(back.host, k.host);
        EXPECT_EQ(back.port, k.port);
        EXPECT_EQ(back.pin, k.pin);
        EXPECT_EQ(back.key_id, k.key_id);
        EXPECT_EQ(back.secret, k.secret);
        EXPECT_EQ(ak::format(back), text);
    }
}

TEST(access_key, url_safe_base64_without_padding) {
    struct row {
        std::string in;
        std::string out;
    };
    // The bytes FB FF split into the 6-bit values 62, 63 and 60, which gives "-_8" and covers both
    // characters that differ from standard base64. The zero bytes need an explicit length, as the
    // literal would otherwise end at the first one.
    for (const row& r : std::vector<row>{{"", ""},
                                         {"f", "Zg"},
                                         {"fo", "Zm8"},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg"},
                                         {"fooba", "Zm9vYmE"},
                                         {"foobar", "Zm9vYmFy"},
                                         {"\xFB\xFF", "-_8"},
                                         {std::string("\x00\x00\x00", 3), "AAAA"}})
        EXPECT_EQ(ak::detail::b64url_encode(r.in), r.out) << r.out;
}

}  // namespace
