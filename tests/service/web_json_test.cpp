// The JSON member writers and readers of the web pages and actions, and the Base64 decoder of uploads.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "service/web_http.h"
#include "service/web_json.h"

namespace web_json_test {

namespace {

// Checks the JSON helpers in both directions, and the Base64 decoder. The reader tests parse the
// one text k_request through parsed() and read its members with different readers, so the same
// value is seen as an integer, as a double or as a bad number. The writer tests build an object in
// a StringBuffer and compare its text, also against json_escape. The Base64 test encodes with
// OpenSSL and must get the same bytes back.
constexpr int64_t k_max = std::numeric_limits<int64_t>::max();
constexpr int64_t k_min = std::numeric_limits<int64_t>::min();

const char* const k_request = R"({
    "blank42": " 42abc", "letters": "abc", "neg": "-17x", "plus": "+8", "sover": "99999999999999999999",
    "sunder": "-99999999999999999999", "smin": "-9223372036854775808",
    "f": 3.9, "nf": -3.9, "huge": 1e300, "nhuge": -1e300, "two63": 9223372036854775808.0,
    "umax": 18446744073709551615, "i7": 7,
    "inf": "inf", "nan": "nan", "s25": "2.5", "s25x": "2.5e1kg", "sinf": "1e400",
    "t": true, "f0": false, "z": 0, "n": null, "o": {}, "a": ["x", 1, "y", null, "z\u0000tail"],
    "zero": "ab\u0000cd", "dup": 1, "dup": 2
})";

rapidjson::Document parsed(const char* text) {
    rapidjson::Document d;
    d.Parse(text);
    return d;
}

TEST(WebJsonReaders, IntegersFromNumbersAndText) {
    const rapidjson::Document d = parsed(k_request);
    // A slip in the text would leave no members, and the rows that expect the default would then
    // pass for the wrong reason.
    ASSERT_FALSE(d.HasParseError());
    // The default 99 differs from each converted result, so "letters" giving 0 is a conversion and
    // not a fallback. Text is read up to the first foreign character, fractions are cut toward
    // zero (-3.9 to -3), and values past the range stop at its ends. 2^63, written as a double, is
    // one above k_max and stops there, while 2^64-1, written as a whole number, keeps its 64 bits
    // and reads as -1.
    const struct {
        const char* name;
        int64_t value;
    } rows[] = {
        {"blank42", 42},
        {"letters", 0},
        {"neg", -17},
        {"plus", 8},
        {"sover", k_max},
        {"sunder", k_min},
        {"smin", k_min},
        {"f", 3},
        {"nf", -3},
        {"huge", k_max},
        {"nhuge", k_min},
        {"two63", k_max},
        {"umax", -1},  // the unsigned 64 bits read as signed
        {"i7", 7},
        {"z", 0},
        {"dup", 1},
        // Types that give the default.
        {"t", 99},
        {"f0", 99},
        {"n", 99},
        {"o", 99},
        {"a", 99},
        {"missing", 99},
    };
    for (const auto& r : rows) EXPECT_EQ(web::json::jint(d, r.name, 99), r.value) << r.name;
}

TEST(WebJsonReaders, FloatsFromNumbersAndTextNeverNonFinite) {
    const rapidjson::Document d = parsed(k_request);
    // NaN as the default can't be mistaken for a number that was read. It doesn't equal itself
    // either, so those rows are tested with isnan.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double value;  // NaN: the default
    } rows[] = {
        {"s25", 2.5},      {"s25x", 25.0},   {"i7", 7.0},
        {"f", 3.9},        {"huge", 1e300},  {"umax", 18446744073709551615.0},
        {"blank42", 42.0}, {"letters", 0.0}, {"z", 0.0},
        {"inf", nan},      {"nan", nan},     {"sinf", nan},  // not finite: the default
        {"f0", nan},       {"t", nan},       {"n", nan},
        {"a", nan},        {"missing", nan},
    };
    for (const auto& r : rows) {
        const double got = web::json::jdbl(d, r.name, nan);
        if (std::isnan(r.value)) EXPECT_TRUE(std::isnan(got)) << r.name << " gave " << got;
        else EXPECT_EQ(got, r.value) << r.name;
    }
    EXPECT_EQ(web::json::jdbl(d, "inf", 1.5), 1.5);
}

// Tells a bad value from an absent one, which jdbl answers alike with its default. The whole text
// has to be a number: "2.5e1kg" is reported here although jdbl reads 25 from it. A missing or null
// member isn't reported; a boolean, object or list is.
TEST(WebJsonReaders, ANumberMemberThatIsNoWholeFiniteNumberIsToldApart) {
    const rapidjson::Document d = parsed(k_request);
    for (const char* fine : {"s25", "plus", "i7", "f", "huge", "umax", "z", "n", "missing"})
        EXPECT_FALSE(web::json::not_finite(d, fine)) << fine;
    for (const char* bad : {"inf", "nan", "sinf", "letters", "blank42", "s25x", "neg", "t", "f0", "o", "a"})
        EXPECT_TRUE(web::json::not_finite(d, bad)) << bad;
}

TEST(WebJsonReaders, StringsBoolsListsAndPresence) {
    const rapidjson::Document d = parsed(k_request);
    EXPECT_EQ(web::json::jstr(d, "letters"), "abc");
    EXPECT_EQ(web::json::jstr(d, "zero"), "ab");  // up to the first zero byte
    EXPECT_EQ(web::json::jstr(d, "i7"), "");
    EXPECT_EQ(web::json::jstr(d, "missing"), "");
    // Elements that aren't strings are skipped, not turned into empty ones, and the last one ends
    // at its zero byte.
    EXPECT_EQ(web::json::jstrs(d, "a"), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_TRUE(web::json::jstrs(d, "letters").empty());
    EXPECT_TRUE(web::json::jbool(d, "t", false));
    EXPECT_FALSE(web::json::jbool(d, "f0", true));
    for (const char* name : {"letters", "z", "i7", "n", "missing"}) {
        EXPECT_TRUE(web::json::jbool(d, name, true)) << name;
        EXPECT_FALSE(web::json::jbool(d, name, false)) << name;
    }
    for (const char* name : {"f0", "z", "letters", "o", "a"}) EXPECT_TRUE(web::json::has(d, name)) << name;
    for (const char* name : {"n", "missing"}) EXPECT_FALSE(web::json::has(d, name)) << name;

    // A value that is no object gives every default.
    for (const char* text : {"[1]", "\"s\"", "3", "null"}) {
        const rapidjson::Document other = parsed(text);
        EXPECT_EQ(web::json::jint(other, "x", 5), 5);
        EXPECT_EQ(web::json::jdbl(other, "x", 5.5), 5.5);
        EXPECT_TRUE(web::json::jbool(other, "x", true));
        EXPECT_EQ(web::json::jstr(other, "x"), "");
        EXPECT_TRUE(web::json::jstrs(other, "x").empty());
        EXPECT_FALSE(web::json::has(other, "x"));
    }
}

TEST(WebJsonWriters, MembersAndTheirEscapes) {
    rapidjson::StringBuffer buf;
    web::json::writer w(buf);
    w.StartObject();
    web::json::str(w, "null", static_cast<const char*>(nullptr));
    web::json::str(w, "c", "a\"b");
    // The explicit length carries the zero byte into the string; a plain literal would end at "a".
    web::json::str(w, "zero", std::string("a\0b", 3));
    web::json::num(w, "num", -5);
    // Ids are written as text, which keeps all digits: as a double, k_max would round to
    // 9223372036854775808.
    web::json::id64(w, "id", -5);
    web::json::id64(w, "min", k_min);
    web::json::id64(w, "max", k_max);
    web::json::boo(w, "yes", true);
    web::json::boo(w, "k\"ey", false);
    w.EndObject();
    EXPECT_EQ(std::string(buf.GetString()),
              "{\"null\":\"\",\"c\":\"a\\\"b\",\"zero\":\"a\\u0000b\",\"num\":-5,\"id\":\"-5\","
              "\"min\":\"-9223372036854775808\",\"max\":\"9223372036854775807\",\"yes\":true,\"k\\\"ey\":false}");
    EXPECT_EQ(web::json::err("say \"no\"\nnow"), "{\"error\":\"say \\\"no\\\"\\nnow\"}");
}

// Every byte is written the same way by the member writers as by json_escape, which error answers use.
TEST(WebJsonWriters, AgreeWithJsonEscapeOnEveryByte) {
    // The counter is an int because an unsigned byte would wrap after 255 and the loop wouldn't
    // end. A byte from 0x80 standing alone isn't valid UTF-8, and both ways of writing must still
    // agree on it.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        rapidjson::StringBuffer buf;
        web::json::writer w(buf);
        w.StartObject();
        web::json::str(w, "k", one);
        w.EndObject();
        EXPECT_EQ(std::string(buf.GetString(), buf.GetSize()), "{\"k\":" + web::json_escape(one) + "}") << b;
    }
}

TEST(WebJsonBase64, DecodesStandardTextAndStopsAtForeignCharacters) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The 256 bytes in standard Base64, in lines of 76 characters as mail and PEM carry it.
    unsigned char block[400] = {};
    // 256 bytes are 85 groups of three and one byte over: 86 * 4 = 344 characters, the last two
    // "==". The closing zero also fits in the 400 and isn't counted in n.
    const int n = EVP_EncodeBlock(block, reinterpret_cast<const unsigned char*>(all.data()), 256);
    const std::string flat(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
    ASSERT_EQ(flat.substr(flat.size() - 2), "==");
    std::string encoded;
    // i runs in steps of 76, so i % 152 is 0 on every other line: lines end in CR LF and LF by
    // turns, and the decoder has to skip both.
    for (std::size_t i = 0; i < flat.size(); i += 76) encoded += flat.substr(i, 76) + (i % 152 ? "\n" : "\r\n");
    std::string out;
    EXPECT_TRUE(web::json::base64_decode(encoded, out));
    EXPECT_EQ(out, all);
    std::string unpadded = encoded;
    std::erase(unpadded, '=');
    EXPECT_TRUE(web::json::base64_decode(unpadded, out));
    EXPECT_EQ(out, all);
    const struct {
        std::string text;
        bool ok;
        std::string bytes;
    } rows[] = {
        {"", true, ""},
        {"TW=Fu", true, "Man"},  // "=" is skipped wherever it stands
        {" T W F u ", true, "Man"},
        {"TWE", true, "Ma"},       // leftover bits dropped
        {"TWFu-_", false, "Man"},  // the URL-safe alphabet stops it; what came before stays
        {"TWFu_w", false, "Man"},
        {"TWFu\tTWFu", false, "Man"},
        {std::string("TWFu\0TWFu", 9), false, "Man"},
        {"TWFu\xc3\xa4", false, "Man"},
    };
    for (const auto& r : rows) {
        // Old content must be gone in every row, even for empty text. After a failure out holds
        // the bytes decoded so far, so the return value is what tells success.
        out = "stale";
        EXPECT_EQ(web::json::base64_decode(r.text, out), r.ok) << r.text;
        EXPECT_EQ(out, r.bytes) << r.text;
    }
}

}  // namespace

}  // namespace web_json_test
